# Control classes shared by every window (custom widgets of the .ui files), the cursor table and the
# font dialog with colour.
add_library(dt_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/widgets.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fontdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/fontdialog.cpp)
target_include_directories(dt_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dt_widgets PUBLIC Qt6::Widgets)
