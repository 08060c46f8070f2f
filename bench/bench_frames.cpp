/*
 * Supplies the benchmarks with a face network and with camera frames made from a photograph,
 * looking for the files in a directory from the environment or else in the build's default. Both
 * are held in function-local statics, so later calls skip the disk once loading has worked. A file
 * that cannot be read leaves its reason in `missing`.
 */
#include "bench_frames.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace vemra::bench {
namespace {

// A variable that is set but empty counts as unset.
std::string directory(const char* envVar, const char* builtIn) {
  const char* value = std::getenv(envVar);
  return value != nullptr && *value != '\0' ? value : builtIn;
}

bool readable(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

cv::dnn::Net* faceNetwork(std::string& missing) {
  static std::unique_ptr<cv::dnn::Net> net;
  if (net) return net.get();
  const std::string dir = directory("VEMRA_MODEL_DIR", VEMRA_DEFAULT_MODEL_DIR);
  const std::string weights = dir + "/yufacedetectnet-open-v1.caffemodel";
  const std::string description = dir + "/yufacedetectnet-open-v1.prototxt";
  if (!readable(weights) || !readable(description)) {
    missing = "face model not found in $VEMRA_MODEL_DIR (" + dir + ")";
    return nullptr;
  }
  net = std::make_unique<cv::dnn::Net>(cv::dnn::readNetFromCaffe(description, weights));
  return net.get();
}

bool photographFrame(int width, int height, int rotation, uint8_t mirror, Nv21Frame& frame,
                     std::string& missing) {
  const std::string dir = directory("VEMRA_TESTDATA_DIR", VEMRA_DEFAULT_TESTDATA_DIR);
  // Decoded on the first call only; an empty result is kept too, so a failed read is not retried.
  static const cv::Mat photo = cv::imread(dir + "/astronaut.png", cv::IMREAD_COLOR);
  if (photo.empty()) {
    missing = "astronaut.png not found in $VEMRA_TESTDATA_DIR (" + dir + ")";
    return false;
  }
  const bool quarterTurn = rotation == 90 || rotation == 270;
  const cv::Size uprightSize = quarterTurn ? cv::Size(height, width) : cv::Size(width, height);
  // The smaller ratio lets the whole picture fit: 500x500 on 640x480 scales by 0.96 to 480x480,
  // placed at x = 80.
  const double scale = std::min(double(uprightSize.width) / photo.cols,
                                double(uprightSize.height) / photo.rows);
  cv::Mat scaled;
  cv::resize(photo, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
  cv::Mat upright(uprightSize, CV_8UC3, cv::Scalar::all(0));
  const cv::Rect place((uprightSize.width - scaled.cols) / 2, (uprightSize.height - scaled.rows) / 2,
                       std::min(scaled.cols, uprightSize.width),
                       std::min(scaled.rows, uprightSize.height));
  scaled(cv::Rect(0, 0, place.width, place.height)).copyTo(upright(place));
  frame = test::cameraFrame(upright, rotation, mirror);
  return true;
}

}  // namespace vemra::bench
