# The character set editor dialog.
add_library(dt_chardef STATIC
  ${CMAKE_CURRENT_LIST_DIR}/chardef.h
  ${CMAKE_CURRENT_LIST_DIR}/chardef.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chardef.ui)
target_include_directories(dt_chardef PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dt_chardef PUBLIC Qt6::Widgets dt_widgets dt_content)
