add_executable(displaytest ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(displaytest PRIVATE Qt6::Widgets dt_driver)
