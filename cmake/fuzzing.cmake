# libFuzzer targets (fuzz/), with clang only. Everything compiled here gets the
# fuzzer's coverage hooks and AddressSanitizer and UBSan, so that the library's
# own code is both explored and checked; only the fuzz executables link libFuzzer.
option(VEMRA_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(VEMRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VEMRA_FUZZ needs clang (configure with the preset \"fuzz\")")
  endif()
  set(VEMRA_FUZZ_SANITIZERS address,undefined)
  add_compile_options(-fsanitize=fuzzer-no-link,${VEMRA_FUZZ_SANITIZERS}
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VEMRA_FUZZ_SANITIZERS})
  include(${CMAKE_CURRENT_LIST_DIR}/fixtures.cmake)
  add_subdirectory(fuzz)
endif()
