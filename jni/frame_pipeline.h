// The stages of one detectFace() call, from pinned NV21 bytes to a squared face
// box. Plain C++ on cv::Mat: nothing here knows about JNI or the global state.
#ifndef VEMRA_FRAME_PIPELINE_H
#define VEMRA_FRAME_PIPELINE_H

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstdint>
#include <optional>

namespace vemra {

// Left, top, width, height in pixels of the oriented image.
struct FaceBox {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  bool operator==(const FaceBox& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// Converts the NV21 frame to BGR and turns and mirrors it as the camera asks:
// rotation 90, 180 or 270 (exactly those values), then a left-right flip when
// mirror == 1. Reads width * ((3 * height) / 2) bytes. Throws cv::Exception for
// odd or negative sizes and null bytes with a non-empty size.
cv::Mat prepareFrame(const uint8_t* frameBytes, int32_t width, int32_t height,
                     int32_t rotation, uint8_t mirror);

// -1 when the mean grey level of the image is below 60, else 0.
int32_t measureDarkFlag(const cv::Mat& oriented);

// Runs the network on a 300x300 copy of the oriented image and returns the raw box
// of the first detection above 0.5. Throws cv::Exception when the model lacks the
// input "data" or the output "detection_out", or the output is not detection rows.
std::optional<FaceBox> findFaceBox(cv::dnn::Net& net, const cv::Scalar& meanValues,
                                   const cv::Mat& oriented);

// The network's input for the 8-bit BGR image `small`: a [1, 3, rows, cols] float
// blob of its blue, green and red planes with meanValues subtracted, value for value
// what cv::dnn::blobFromImage gives with scale 1.0, no swap and no crop.
cv::Mat inputBlob(const cv::Mat& small, const cv::Scalar& meanValues);

// The row scan of findFaceBox on its own: `detections` is an N x 7 (or wider)
// CV_32F matrix of detection rows, `cols` and `rows` the image size that the
// relative corners scale to.
std::optional<FaceBox> firstConfidentDetection(const cv::Mat& detections, int cols, int rows);

// A float truncated toward zero the way AArch64 converts it: NaN gives 0 and values
// beyond the int32 range saturate.
int32_t truncateToInt32(float value);

// Tests the raw box against the frame limits (width and height, exchanged when
// rotation % 180 != 0) and widens its shorter side towards a square within them.
// Empty when the box does not fit.
std::optional<FaceBox> squareFaceBox(const FaceBox& raw, int32_t width, int32_t height,
                                     int32_t rotation);

}  // namespace vemra

#endif  // VEMRA_FRAME_PIPELINE_H
