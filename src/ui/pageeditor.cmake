# Graphics page editor: the preview control, the editing logic, the picture dialog, the BMP check and
# the program's resources (start pictures, pencil cursor, button glyphs).
qt_add_resources(dt_resources_sources ${CMAKE_CURRENT_LIST_DIR}/../../resources/resources.qrc)
# The resources as objects of every program that links the editor, so their registration is never
# dropped by the linker as it would be from a static library.
add_library(dt_resources OBJECT ${dt_resources_sources})
target_link_libraries(dt_resources PRIVATE Qt6::Core)

add_library(dt_pageeditor STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pageimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pageeditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picturedialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../content/bmpcheck.cpp)
target_include_directories(dt_pageeditor PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../content)
target_link_libraries(dt_pageeditor PUBLIC Qt6::Widgets)
target_sources(dt_pageeditor INTERFACE $<TARGET_OBJECTS:dt_resources>)

# The font dialog with a colour choice, when the widget library that holds it is there.
foreach(lib dt_widgets dt_chardef)
  if(TARGET ${lib})
    get_target_property(dt_lib_sources ${lib} SOURCES)
    if(dt_lib_sources MATCHES "fontdialog\\.cpp")
      target_link_libraries(dt_pageeditor PUBLIC ${lib})
      target_compile_definitions(dt_pageeditor PRIVATE DT_HAVE_FONTDIALOG)
      break()
    endif()
  endif()
endforeach()

# Generator of the pictures under resources/ (run by hand; its output is committed).
add_executable(dt_makeresources EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../../tools/makeresources.cpp)
target_link_libraries(dt_makeresources PRIVATE Qt6::Gui)
