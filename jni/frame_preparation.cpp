#include "frame_pipeline.h"

#include <opencv2/imgproc.hpp>

#include <limits>

namespace vemra {

cv::Mat prepareFrame(const uint8_t* frameBytes, int32_t width, int32_t height,
                     int32_t rotation, uint8_t mirror) {
  // Negative sizes are refused before the view is laid over the bytes, so that no
  // later stage can read through a view of nonsense dimensions.
  CV_Assert(width >= 0 && height >= 0);
  const int64_t viewRows = (3 * int64_t{height}) / 2;
  CV_Assert(viewRows <= std::numeric_limits<int>::max());

  // Luma rows followed by the interleaved VU rows, read in place: no copy.
  const cv::Mat view(static_cast<int>(viewRows), width, CV_8UC1,
                     const_cast<uint8_t*>(frameBytes));

  cv::Mat image;
  image.create(height, width, CV_8UC3);
  cv::cvtColor(view, image, cv::COLOR_YUV2BGR_NV21, 0);

  // Only these exact values turn the image; anything else (360, -90, 45...) leaves
  // it as converted.
  if (rotation == 90) {
    cv::transpose(image, image);
    cv::flip(image, image, 0);
  } else if (rotation == 180) {
    cv::flip(image, image, -1);
  } else if (rotation == 270) {
    cv::transpose(image, image);
  }
  if (mirror == 1) cv::flip(image, image, 1);
  return image;
}

int32_t measureDarkFlag(const cv::Mat& oriented) {
  cv::Mat grey;
  cv::cvtColor(oriented, grey, cv::COLOR_BGR2GRAY, 0);
  return cv::mean(grey, cv::noArray())[0] < 60.0 ? -1 : 0;
}

}  // namespace vemra
