# The port settings dialog.
add_library(dt_printerform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/printerform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printerform.h
  ${CMAKE_CURRENT_LIST_DIR}/printerform.ui)
target_include_directories(dt_printerform PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dt_printerform PUBLIC Qt6::Widgets dt_settings)
