# Where the tests find the face model and the photographs. They live outside the
# repository; an environment variable at configure time points elsewhere.
get_filename_component(VEMRA_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared" ABSOLUTE)
if(DEFINED ENV{VEMRA_MODEL_DIR})
  set(VEMRA_MODEL_DIR "$ENV{VEMRA_MODEL_DIR}")
else()
  set(VEMRA_MODEL_DIR "${VEMRA_SHARED_DIR}/models/face-ssd")
endif()
if(DEFINED ENV{VEMRA_TESTDATA_DIR})
  set(VEMRA_TESTDATA_DIR "$ENV{VEMRA_TESTDATA_DIR}")
else()
  set(VEMRA_TESTDATA_DIR "${VEMRA_SHARED_DIR}/testdata")
endif()
set(VEMRA_FIXTURE_DIR "${CMAKE_SOURCE_DIR}/tests/fixtures")

# Environment for every test that needs fixtures. A test that finds a fixture
# missing skips, unless VEMRA_REQUIRE_FIXTURES=1 (set by CI) makes it fail.
set(VEMRA_TEST_ENVIRONMENT
  "VEMRA_MODEL_DIR=${VEMRA_MODEL_DIR}"
  "VEMRA_TESTDATA_DIR=${VEMRA_TESTDATA_DIR}"
  "VEMRA_FIXTURE_DIR=${VEMRA_FIXTURE_DIR}")
