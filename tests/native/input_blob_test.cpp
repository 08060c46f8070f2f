// inputBlob fills the network's input itself; it must match cv::dnn::blobFromImage
// byte for byte.
#include "frame_pipeline.h"
#include "nv21_frames.h"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include <cstring>
#include <vector>

namespace vemra {
namespace {

// Subtracted by channel position, so 104 belongs to blue in a BGR image.
const cv::Scalar kMeanValues(104.0, 177.0, 123.0, 0.0);

cv::Mat randomImage(int rows, int cols, unsigned seed) {
  std::vector<uint8_t> bytes = test::randomBytes(static_cast<size_t>(rows) * cols * 3, seed);
  // The Mat only wraps `bytes`, which is freed on return; clone gives the result its own pixels.
  return cv::Mat(rows, cols, CV_8UC3, bytes.data()).clone();
}

// Every value of every channel, the means themselves among them.
cv::Mat everyValue() {
  cv::Mat image(16, 16, CV_8UC3);
  for (int i = 0; i < 256; ++i) {
    // The offsets keep the channels different in every pixel, so swapped channels show: i = 19 is
    // row 1, column 3 with values 19, 104, 189.
    image.at<cv::Vec3b>(i / 16, i % 16) = cv::Vec3b(i, (i + 85) % 256, (i + 170) % 256);
  }
  return image;
}

// The region case has gaps between its rows: each holds 60 bytes, but the next starts 120 bytes
// on.
TEST(InputBlob, MatchesBlobFromImage) {
  const struct {
    const char* what;
    cv::Mat image;
  } cases[] = {
      {"random 300x300", randomImage(300, 300, 5)},
      {"random, not square", randomImage(30, 50, 6)},
      {"every value", everyValue()},
      {"a region of a larger image", randomImage(40, 40, 7)(cv::Rect(3, 5, 20, 30))},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // Scale 1, the image's own size and no swap or crop leave only the mean subtraction and the
    // channel layout to compare.
    const cv::Mat expected = cv::dnn::blobFromImage(tc.image, 1.0, tc.image.size(), kMeanValues,
                                                    false, false, CV_32F);
    const cv::Mat blob = inputBlob(tc.image, kMeanValues);
    ASSERT_EQ(blob.type(), CV_32F);
    ASSERT_EQ(blob.dims, 4);
    for (int d = 0; d < 4; ++d) ASSERT_EQ(blob.size[d], expected.size[d]) << "dimension " << d;
    // memcmp reads one unbroken run of floats, so the blob must have no gaps.
    ASSERT_TRUE(blob.isContinuous());
    EXPECT_EQ(std::memcmp(blob.data, expected.data, expected.total() * sizeof(float)), 0);
  }
}

TEST(InputBlob, RefusesOtherTypes) {
  EXPECT_THROW(inputBlob(cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), kMeanValues), cv::Exception);
  EXPECT_THROW(inputBlob(cv::Mat(4, 4, CV_8UC4, cv::Scalar(0)), kMeanValues), cv::Exception);
}

}  // namespace
}  // namespace vemra
