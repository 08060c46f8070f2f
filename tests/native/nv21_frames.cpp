/*
 * Supplies frames and reference images for checking NV21 orientation, plus page-guarded memory to
 * hold them. The geometry sits in orientationSource: orientByTable reads through it to build the
 * upright image, and unorientByTable writes through it to go back. orientCallByCall reaches the
 * same geometry with OpenCV transposes and flips, without the table. cameraFrame splits an image
 * into planes, sends each through unorientByTable and interleaves the results as NV21.
 */
#include "nv21_frames.h"

#include <opencv2/imgproc.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace vemra::test {

GuardedBuffer::GuardedBuffer(size_t size) : size_(size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 gives 8192, and 0 stays 0.
  const size_t usable = (size + page - 1) / page * page;
  // The extra page also keeps the length above zero for an empty buffer, since mmap rejects a
  // length of 0.
  mappingSize_ = usable + page;
  void* mapping = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::runtime_error("mmap failed");
  mapping_ = static_cast<uint8_t*>(mapping);
  if (mprotect(mapping_ + usable, page, PROT_NONE) != 0) {
    // The destructor does not run when this constructor throws, so the mapping is released here.
    munmap(mapping_, mappingSize_);
    throw std::runtime_error("mprotect failed");
  }
  // Shifts the start so that the end meets the protected page: 8192 - 5000 puts it at offset 3192.
  // Its alignment therefore depends on the size.
  data_ = mapping_ + usable - size;
}

GuardedBuffer::GuardedBuffer(const std::vector<uint8_t>& contents)
    : GuardedBuffer(contents.size()) {
  if (!contents.empty()) std::memcpy(data_, contents.data(), contents.size());
}

GuardedBuffer::~GuardedBuffer() { munmap(mapping_, mappingSize_); }

std::vector<uint8_t> randomBytes(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(byte(generator));
  return bytes;
}

cv::Mat convertNv21(const uint8_t* frame, int width, int height) {
  const cv::Mat view(height + height / 2, width, CV_8UC1, const_cast<uint8_t*>(frame));
  cv::Mat bgr;
  cv::cvtColor(view, bgr, cv::COLOR_YUV2BGR_NV21);
  return bgr;
}

namespace {

// Y, U and V planes of the I420 conversion of an even-sized BGR image.
void i420Planes(const cv::Mat& bgr, cv::Mat& y, cv::Mat& u, cv::Mat& v) {
  CV_Assert(bgr.type() == CV_8UC3 && bgr.cols % 2 == 0 && bgr.rows % 2 == 0);
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  // The planes below are found by plain offsets, which hold only if no padding lies between rows.
  CV_Assert(i420.isContinuous());
  uint8_t* base = i420.ptr<uint8_t>();
  const size_t lumaSize = static_cast<size_t>(bgr.cols) * bgr.rows;
  const cv::Size half(bgr.cols / 2, bgr.rows / 2);
  // The clones own their pixels; the headers alone would point into i420, which is freed on
  // return.
  y = cv::Mat(bgr.size(), CV_8UC1, base).clone();
  u = cv::Mat(half, CV_8UC1, base + lumaSize).clone();
  v = cv::Mat(half, CV_8UC1, base + lumaSize + lumaSize / 4).clone();
}

std::vector<uint8_t> interleave(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v) {
  const size_t lumaSize = y.total();
  std::vector<uint8_t> nv21(lumaSize + 2 * u.total());
  std::memcpy(nv21.data(), y.ptr(), lumaSize);
  const uint8_t* uData = u.ptr<uint8_t>();
  const uint8_t* vData = v.ptr<uint8_t>();
  for (size_t i = 0; i < u.total(); ++i) {
    nv21[lumaSize + 2 * i] = vData[i];
    nv21[lumaSize + 2 * i + 1] = uData[i];
  }
  return nv21;
}

}  // namespace

Nv21Frame cameraFrame(const cv::Mat& upright, int rotation, uint8_t mirror) {
  // OpenCV takes a 2x2 block's chroma from its top-left pixel alone, so
  // converting a turned image would change the chroma. Turning the planes keeps
  // it: on an even-sized image, blocks map onto blocks by the same table.
  cv::Mat y, u, v;
  i420Planes(upright, y, u, v);
  const cv::Mat frameY = unorientByTable(y, rotation, mirror);
  return {interleave(frameY, unorientByTable(u, rotation, mirror), unorientByTable(v, rotation, mirror)),
          frameY.cols, frameY.rows};
}

// Rotations other than 90, 180 and 270 count as no turn, and mirror values other than 1 as no
// mirror. For rotation 90 unmirrored on 2 rows by 3 columns, output (0, 0) comes from x = 3 - 1 -
// 0 = 2, y = 0, the top right pixel.
cv::Point orientationSource(int rotation, uint8_t mirror, int rows, int cols, int row, int col) {
  const bool mirrored = mirror == 1;
  switch (rotation) {
    case 90:
      return mirrored ? cv::Point(cols - 1 - row, rows - 1 - col) : cv::Point(cols - 1 - row, col);
    case 180:
      return mirrored ? cv::Point(col, rows - 1 - row) : cv::Point(cols - 1 - col, rows - 1 - row);
    case 270:
      return mirrored ? cv::Point(row, rows - 1 - col) : cv::Point(row, col);
    default:
      return mirrored ? cv::Point(cols - 1 - col, row) : cv::Point(col, row);
  }
}

cv::Size orientedSize(int rotation, int rows, int cols) {
  const bool turned = rotation == 90 || rotation == 270;
  return turned ? cv::Size(rows, cols) : cv::Size(cols, rows);
}

cv::Mat orientCallByCall(const uint8_t* frame, int width, int height, int rotation,
                         uint8_t mirror) {
  const cv::Mat view(height * 3 / 2, width, CV_8UC1, const_cast<uint8_t*>(frame));
  cv::Mat image;
  image.create(height, width, CV_8UC3);
  cv::cvtColor(view, image, cv::COLOR_YUV2BGR_NV21, 0);
  if (rotation == 90) {
    cv::transpose(image, image);
    cv::flip(image, image, 0);
  } else if (rotation == 180) {
    cv::flip(image, image, -1);
  } else if (rotation == 270) {
    cv::transpose(image, image);
  }
  // The mirror comes after the turn, so it swaps left and right of the upright image; before a
  // quarter turn it would end up swapping top and bottom.
  if (mirror == 1) cv::flip(image, image, 1);
  return image;
}

cv::Mat orientByTable(const cv::Mat& converted, int rotation, uint8_t mirror) {
  cv::Mat oriented(orientedSize(rotation, converted.rows, converted.cols), CV_8UC3);
  for (int r = 0; r < oriented.rows; ++r) {
    for (int c = 0; c < oriented.cols; ++c) {
      const cv::Point s = orientationSource(rotation, mirror, converted.rows, converted.cols, r, c);
      oriented.at<cv::Vec3b>(r, c) = converted.at<cv::Vec3b>(s);
    }
  }
  return oriented;
}

cv::Mat unorientByTable(const cv::Mat& upright, int rotation, uint8_t mirror) {
  const bool turned = rotation == 90 || rotation == 270;
  // A quarter turn swaps the sides, and the table expects the size of the frame, not of the
  // upright image.
  const int rows = turned ? upright.cols : upright.rows;
  const int cols = turned ? upright.rows : upright.cols;
  const size_t elemSize = upright.elemSize();
  cv::Mat converted(rows, cols, upright.type());
  for (int r = 0; r < upright.rows; ++r) {
    for (int c = 0; c < upright.cols; ++c) {
      const cv::Point s = orientationSource(rotation, mirror, rows, cols, r, c);
      // The table maps pixels one to one, so this writes each converted pixel exactly once and
      // leaves none uninitialised.
      std::memcpy(converted.ptr(s.y, s.x), upright.ptr(r, c), elemSize);
    }
  }
  return converted;
}

}  // namespace vemra::test
