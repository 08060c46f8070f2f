// VEMRA_OPENCV_THREADS sets OpenCV's thread count for every test of this binary that
// runs a network: under qemu's user-mode emulator OpenCV's worker threads spin
// without end, so the AArch64 test run sets 0.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdlib>

namespace {

class OpenCvThreads : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* threads = std::getenv("VEMRA_OPENCV_THREADS")) {
      cv::setNumThreads(std::atoi(threads));
    }
  }
};

const auto* const kOpenCvThreads = ::testing::AddGlobalTestEnvironment(new OpenCvThreads);

}  // namespace
