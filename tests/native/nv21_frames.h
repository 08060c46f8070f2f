// Building NV21 frames for the native tests, the orientation table the frame
// pipeline must follow, and a buffer that ends at an unreadable page.
#ifndef VEMRA_NV21_FRAMES_H
#define VEMRA_NV21_FRAMES_H

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vemra::test {

// `size` bytes that end right where an inaccessible page begins, so reading or
// writing one byte past the end crashes the test instead of passing unnoticed.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size);
  GuardedBuffer(const std::vector<uint8_t>& contents);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Reproducible pseudo-random bytes.
std::vector<uint8_t> randomBytes(size_t count, unsigned seed);

// OpenCV's own NV21 -> BGR conversion of the frame: the image every orientation
// is checked against.
cv::Mat convertNv21(const uint8_t* frame, int width, int height);

// For the oriented image's pixel (row, col), the pixel of the converted frame
// (`rows` x `cols`) it comes from, as (x = column, y = row).
cv::Point orientationSource(int rotation, uint8_t mirror, int rows, int cols, int row, int col);

// Size of the oriented image of a `rows` x `cols` frame.
cv::Size orientedSize(int rotation, int rows, int cols);

// The oriented image, built pixel by pixel from the table (CV_8UC3).
// The conversion on the whole frame, then the turn and the mirror on the whole
// image, one OpenCV call each: the sequence the library's faster path must match.
cv::Mat orientCallByCall(const uint8_t* frame, int width, int height, int rotation,
                         uint8_t mirror);

cv::Mat orientByTable(const cv::Mat& converted, int rotation, uint8_t mirror);

// The inverse: the image whose oriented image is `upright` (any element type).
cv::Mat unorientByTable(const cv::Mat& upright, int rotation, uint8_t mirror);

struct Nv21Frame {
  std::vector<uint8_t> bytes;
  int width;
  int height;
};

// The NV21 frame a camera at `rotation` and `mirror` delivers for the even-sized
// BGR image `upright`: the samples of upright's own NV21 conversion,
// only rearranged, so every orientation leads back to the same oriented image.
Nv21Frame cameraFrame(const cv::Mat& upright, int rotation, uint8_t mirror);

}  // namespace vemra::test

#endif  // VEMRA_NV21_FRAMES_H
