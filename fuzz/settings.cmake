# Any bytes as a settings file: read, write the port keys, write back. Plain C++, no Qt.
include(${CMAKE_CURRENT_LIST_DIR}/../src/ui/settings.cmake)
add_executable(fuzz_profile ${CMAKE_CURRENT_LIST_DIR}/fuzz_profile.cpp ${dt_settings_sources})
target_include_directories(fuzz_profile PRIVATE ${dt_settings_dir})
target_compile_options(fuzz_profile PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(fuzz_profile PRIVATE -fsanitize=fuzzer,address,undefined)
