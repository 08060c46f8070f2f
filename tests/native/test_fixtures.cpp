/*
 * Looks up test files in a directory taken from the environment or a compiled-in default, and
 * reports absence as an empty string.
 */
#include "test_fixtures.h"

#include <cstdlib>
#include <fstream>

namespace vemra::test {

std::string fixtureDir(const char* envVar) {
  // Set but empty still overrides the default, so findFixture then finds nothing.
  if (const char* dir = std::getenv(envVar)) return dir;
  const std::string name(envVar);
  if (name == "VEMRA_MODEL_DIR") return VEMRA_DEFAULT_MODEL_DIR;
  if (name == "VEMRA_TESTDATA_DIR") return VEMRA_DEFAULT_TESTDATA_DIR;
  if (name == "VEMRA_FIXTURE_DIR") return VEMRA_DEFAULT_FIXTURE_DIR;
  return "";
}

std::string findFixture(const char* envVar, const std::string& name) {
  const std::string dir = fixtureDir(envVar);
  if (dir.empty()) return "";
  const std::string path = dir + "/" + name;
  return std::ifstream(path).good() ? path : "";
}

bool fixturesRequired() {
  const char* required = std::getenv("VEMRA_REQUIRE_FIXTURES");
  // Exactly "1" counts; "true" leaves missing fixtures as skips.
  return required && std::string(required) == "1";
}

}  // namespace vemra::test
