#include "frame_pipeline.h"
#include "nv21_frames.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <vector>

namespace vemra {
namespace {

struct PixelRun {
  cv::Vec3b bgr;
  int count;
};

struct DarkCase {
  const char* what;
  std::vector<PixelRun> pixels;  // filled in storage order into 8 columns
  int32_t flag;
};

cv::Mat imageOf(const std::vector<PixelRun>& runs) {
  int total = 0;
  for (const PixelRun& run : runs) total += run.count;
  cv::Mat image(total / 8, 8, CV_8UC3);
  auto it = image.begin<cv::Vec3b>();
  for (const PixelRun& run : runs) {
    for (int i = 0; i < run.count; ++i) *it++ = run.bgr;
  }
  return image;
}

TEST(MeasureDarkFlag, ComparesMeanGreyWithSixty) {
  const cv::Vec3b grey59(59, 59, 59), grey60(60, 60, 60), grey61(61, 61, 61);
  const DarkCase cases[] = {
      {"all 59", {{grey59, 64}}, -1},
      {"all 60", {{grey60, 64}}, 0},
      {"half 59, half 61: mean exactly 60", {{grey59, 32}, {grey61, 32}}, 0},
      {"one 59 more: mean just below 60", {{grey59, 33}, {grey61, 31}}, -1},
      // Blue 255 with red 100 is grey 59 in BGR order, 88 if read as RGB.
      {"blue-heavy pixels read as BGR", {{cv::Vec3b(255, 0, 100), 64}}, -1},
      {"red-heavy pixels read as BGR", {{cv::Vec3b(100, 0, 255), 64}}, 0},
  };
  for (const DarkCase& tc : cases) {
    const cv::Mat image = imageOf(tc.pixels);
    const cv::Mat before = image.clone();
    EXPECT_EQ(measureDarkFlag(image), tc.flag) << tc.what;
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0) << tc.what << ": the image was changed";
  }
}

// Luma 67 and 68 with neutral chroma convert to greys 59 and 61; a frame that is
// half of each sits exactly on the threshold, so a single lost or repeated pixel
// in any orientation would change its flag.
TEST(MeasureDarkFlag, SameFlagAtEveryRotationAndMirror) {
  const int width = 8, height = 6;
  const int pixels = width * height;
  struct Frame {
    int darkPixels;
    int32_t flag;
  };
  for (const Frame& f : {Frame{pixels / 2, 0}, Frame{pixels / 2 + 1, -1}}) {
    std::vector<uint8_t> bytes(pixels * 3 / 2, 128);
    for (int i = 0; i < pixels; ++i) bytes[i] = i < f.darkPixels ? 67 : 68;
    const cv::Mat converted = test::convertNv21(bytes.data(), width, height);
    ASSERT_EQ(converted.at<cv::Vec3b>(0, 0), cv::Vec3b(59, 59, 59));
    ASSERT_EQ(converted.at<cv::Vec3b>(height - 1, width - 1), cv::Vec3b(61, 61, 61));

    for (int rotation : {0, 90, 180, 270, 45}) {
      for (uint8_t mirror : {0, 1}) {
        const cv::Mat oriented = prepareFrame(bytes.data(), width, height, rotation, mirror);
        EXPECT_EQ(measureDarkFlag(oriented), f.flag)
            << f.darkPixels << " dark pixels, rotation " << rotation << " mirror " << int(mirror);
      }
    }
  }
}

}  // namespace
}  // namespace vemra
