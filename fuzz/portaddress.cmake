# Any text through the integer reading of the port dialog and the settings file.
include(${CMAKE_CURRENT_LIST_DIR}/../src/ui/settings.cmake)
add_executable(fuzz_portaddress ${CMAKE_CURRENT_LIST_DIR}/fuzz_portaddress.cpp
  ${dt_settings_dir}/parseinteger.cpp)
target_include_directories(fuzz_portaddress PRIVATE ${dt_settings_dir})
target_compile_options(fuzz_portaddress PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(fuzz_portaddress PRIVATE -fsanitize=fuzzer,address,undefined)
