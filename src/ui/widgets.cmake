# Control classes shared by every window (custom widgets of the .ui files) and the cursor table.
add_library(dt_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/widgets.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets.cpp)
target_include_directories(dt_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dt_widgets PUBLIC Qt6::Widgets)
