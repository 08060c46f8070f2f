// Reading the photographs the end-to-end tests start from.
#ifndef VEMRA_TEST_PHOTOS_H
#define VEMRA_TEST_PHOTOS_H

#include <opencv2/core.hpp>

#include <string>

namespace vemra::test {

// The photograph at `path` as 8-bit BGR, as cv::imread(path, cv::IMREAD_COLOR)
// gives it; empty when it cannot be read.
cv::Mat readPhoto(const std::string& path);

}  // namespace vemra::test

#endif  // VEMRA_TEST_PHOTOS_H
