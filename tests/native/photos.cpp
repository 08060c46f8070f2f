#include "photos.h"

#ifdef VEMRA_HAVE_IMGCODECS
#include <opencv2/imgcodecs.hpp>
#else
// Where OpenCV's image codecs cannot be had (the arm64 build of Debian's cannot be
// installed beside the host's), a PNG decoder that needs no library: PNG is
// lossless, so both give the same samples.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include <opencv2/imgproc.hpp>
#endif

namespace vemra::test {

cv::Mat readPhoto(const std::string& path) {
#ifdef VEMRA_HAVE_IMGCODECS
  return cv::imread(path, cv::IMREAD_COLOR);
#else
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgb = stbi_load(path.c_str(), &width, &height, &channels, 3);
  if (!rgb) return cv::Mat();
  cv::Mat bgr;
  cv::cvtColor(cv::Mat(height, width, CV_8UC3, rgb), bgr, cv::COLOR_RGB2BGR);
  stbi_image_free(rgb);
  return bgr;
#endif
}

}  // namespace vemra::test
