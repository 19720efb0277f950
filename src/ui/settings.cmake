# The settings file layer: plain C++, no Qt, so the fuzz build can use it without the UI.
# Included from src/ui, from tests/settings (for builds without the UI) and from fuzz/.
# The fuzz targets compile dt_settings_sources themselves, to carry the fuzzer's instrumentation.
set(dt_settings_dir ${CMAKE_CURRENT_LIST_DIR})
set(dt_settings_sources
  ${CMAKE_CURRENT_LIST_DIR}/parseinteger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profilefile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settingsfile.cpp)
if(NOT TARGET dt_settings)
  add_library(dt_settings STATIC ${dt_settings_sources}
    ${CMAKE_CURRENT_LIST_DIR}/parseinteger.h
    ${CMAKE_CURRENT_LIST_DIR}/profilefile.h
    ${CMAKE_CURRENT_LIST_DIR}/settingsfile.h)
  target_include_directories(dt_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  set_target_properties(dt_settings PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endif()
