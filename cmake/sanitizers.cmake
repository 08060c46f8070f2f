# AddressSanitizer and UndefinedBehaviorSanitizer over everything this project
# compiles (OpenCV comes prebuilt and stays uninstrumented). A finding aborts the
# process, so a test that triggers one fails.
option(VEMRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VEMRA_SANITIZE)
  set(VEMRA_SANITIZER_FLAGS
    -fsanitize=address,undefined
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${VEMRA_SANITIZER_FLAGS})
  add_link_options(${VEMRA_SANITIZER_FLAGS})
  # List the tests when ctest runs (with the sanitizer options of the test preset)
  # rather than right after linking, when no suppressions are set.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

