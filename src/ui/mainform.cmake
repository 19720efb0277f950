# The main window and the program.
add_library(dt_mainform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mainform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainform.h
  ${CMAKE_CURRENT_LIST_DIR}/mainform.ui)
# The generated ui_mainform.h is public: tests reach the controls by their names.
target_include_directories(dt_mainform PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  ${CMAKE_CURRENT_BINARY_DIR}/dt_mainform_autogen/include)
target_link_libraries(dt_mainform PUBLIC Qt6::Widgets dt_driver dt_content dt_widgets dt_pageeditor
  dt_settings dt_printerform dt_chardef)

add_executable(displaytest ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(displaytest PRIVATE dt_mainform dt_simulator dt_simwindow)
