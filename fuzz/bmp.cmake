# Any bytes through the BMP check that guards the picture loading. Plain C++, the check's source built in.
set(_content ${CMAKE_CURRENT_LIST_DIR}/../src/content)
add_executable(fuzz_bmp ${CMAKE_CURRENT_LIST_DIR}/fuzz_bmp.cpp ${_content}/bmpcheck.cpp)
target_include_directories(fuzz_bmp PRIVATE ${_content})
target_compile_options(fuzz_bmp PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(fuzz_bmp PRIVATE -fsanitize=fuzzer,address,undefined)
