// Finding the fixtures that live outside the repository (the face model and the
// photographs) and the small ones of our own in tests/fixtures.
#ifndef VEMRA_TEST_FIXTURES_H
#define VEMRA_TEST_FIXTURES_H

#include <gtest/gtest.h>

#include <string>

namespace vemra::test {

// Directory named by the environment variable, else the one the build found.
std::string fixtureDir(const char* envVar);

// Full path of `name` inside the directory of `envVar` (VEMRA_MODEL_DIR,
// VEMRA_TESTDATA_DIR or VEMRA_FIXTURE_DIR), or "" when the file is absent.
std::string findFixture(const char* envVar, const std::string& name);

// True when a missing fixture must fail the test instead of skipping it.
bool fixturesRequired();

}  // namespace vemra::test

// Resolves a fixture into `var`; skips the test (or fails it, when fixtures are
// required) with a message that names what is missing.
#define VEMRA_REQUIRE_FIXTURE(var, envVar, name)                                     \
  const std::string var = ::vemra::test::findFixture(envVar, name);                 \
  if (var.empty()) {                                                                \
    if (::vemra::test::fixturesRequired()) {                                        \
      FAIL() << "fixture " << (name) << " not found in $" << (envVar) << " ("       \
             << ::vemra::test::fixtureDir(envVar) << ")";                           \
    }                                                                               \
    GTEST_SKIP() << "fixture " << (name) << " not found in $" << (envVar) << " ("   \
                 << ::vemra::test::fixtureDir(envVar) << "); skipping";             \
  }

#endif  // VEMRA_TEST_FIXTURES_H
