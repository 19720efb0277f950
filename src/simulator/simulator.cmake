# The virtual display: a model of the LCD module on the port, and a VCD writer for the port lines. No Qt.
add_library(dt_simulator STATIC
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vcdwriter.cpp)
target_include_directories(dt_simulator PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dt_simulator PUBLIC dt_driver)
