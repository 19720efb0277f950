# Content encodings: text page, character patterns, graphics pages. Qt only for reading pictures.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_library(dt_content STATIC
  ${CMAKE_CURRENT_LIST_DIR}/charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textpage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphicpage.cpp)
target_include_directories(dt_content PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dt_content PUBLIC dt_driver Qt6::Gui)
