#include "frame_pipeline.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace vemra {
namespace {

constexpr int kNetInputSide = 300;
constexpr int kDetectionRowLength = 7;
constexpr float kConfidenceThreshold = 0.5f;

int32_t saturateToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t truncateToInt32(float value) {
  if (std::isnan(value)) return 0;
  // 2^31 is exactly representable; every float below it truncates into range.
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::optional<FaceBox> firstConfidentDetection(const cv::Mat& detections, int cols, int rows) {
  CV_Assert(detections.type() == CV_32F);
  CV_Assert(detections.rows == 0 || detections.cols >= kDetectionRowLength);
  // The products are single precision on purpose: in double, 0.7f * 640 would
  // truncate to 447 instead of 448.
  const float scaleX = static_cast<float>(cols);
  const float scaleY = static_cast<float>(rows);
  for (int i = 0; i < detections.rows; ++i) {
    const float* row = detections.ptr<float>(i);
    if (!(row[2] > kConfidenceThreshold)) continue;  // NaN fails too
    const int32_t left = truncateToInt32(scaleX * row[3]);
    const int32_t top = truncateToInt32(scaleY * row[4]);
    const int32_t right = truncateToInt32(scaleX * row[5]);
    const int32_t bottom = truncateToInt32(scaleY * row[6]);
    return FaceBox{left, top, saturateToInt32(std::llabs(int64_t{right} - left)),
                   saturateToInt32(std::llabs(int64_t{bottom} - top))};
  }
  return std::nullopt;
}

cv::Mat inputBlob(const cv::Mat& small, const cv::Scalar& meanValues) {
  CV_Assert(small.type() == CV_8UC3);
  // What blobFromImage gives with scale 1, no swap and no crop, written straight into
  // the planes: every value is a small integer, exact in float however it is formed,
  // and no float copy of the whole image is made on the way.
  const int shape[] = {1, 3, small.rows, small.cols};
  cv::Mat blob(4, shape, CV_32F);
  cv::Mat channel;
  for (int c = 0; c < 3; ++c) {
    cv::Mat plane(small.rows, small.cols, CV_32F, blob.ptr<float>(0, c));
    cv::extractChannel(small, channel, c);
    channel.convertTo(plane, CV_32F, 1.0, -meanValues[c]);
  }
  return blob;
}

std::optional<FaceBox> findFaceBox(cv::dnn::Net& net, const cv::Scalar& meanValues,
                                   const cv::Mat& oriented) {
  CV_Assert(oriented.type() == CV_8UC3);
  // Resized straight from the oriented image: a full-size copy of it would have the
  // same pixels, so the network would see the same input, at the cost of one more
  // full-size image per frame.
  cv::Mat small;
  cv::resize(oriented, small, cv::Size(kNetInputSide, kNetInputSide), 0, 0, cv::INTER_LINEAR);
  const cv::Mat blob = inputBlob(small, meanValues);
  net.setInput(blob, "data", 1.0, cv::Scalar(0, 0, 0, 0));
  const cv::Mat output = net.forward("detection_out");

  // Detection rows are [1, 1, N, 7]; anything else would be read out of bounds.
  if (output.dims != 4 || output.type() != CV_32F || output.size[3] < kDetectionRowLength) {
    CV_Error(cv::Error::StsUnmatchedSizes,
             "\"detection_out\" must give float rows of shape [1, 1, N, 7]");
  }
  const cv::Mat detections(output.size[2], output.size[3], CV_32F, output.data);
  return firstConfidentDetection(detections, oriented.cols, oriented.rows);
}

}  // namespace vemra
