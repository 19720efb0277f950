# Any port traffic into the virtual display, then rendering. The model's sources are built into the target
# so that they carry the fuzzer's coverage instrumentation.
set(_sim ${CMAKE_CURRENT_LIST_DIR}/../src/simulator)
add_executable(fuzz_simulator ${CMAKE_CURRENT_LIST_DIR}/fuzz_simulator.cpp
  ${_sim}/module.cpp ${_sim}/render.cpp ${_sim}/font.cpp)
target_include_directories(fuzz_simulator PRIVATE ${_sim} ${CMAKE_CURRENT_LIST_DIR}/../src/driver)
target_compile_options(fuzz_simulator PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
target_link_options(fuzz_simulator PRIVATE -fsanitize=fuzzer,address,undefined)
