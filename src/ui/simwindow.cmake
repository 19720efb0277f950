# The window of the virtual display.
add_library(dt_simwindow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/simwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/simwindow.ui)
target_include_directories(dt_simwindow PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dt_simwindow PUBLIC Qt6::Widgets dt_simulator)
