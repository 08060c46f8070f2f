// The inference stage on real OpenCV networks: our weightless fixtures in
// tests/fixtures, whose detections follow the picture (see their comments).
#include "frame_pipeline.h"
#include "test_fixtures.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vemra {

// Lets gtest print a box in failure messages.
static void PrintTo(const FaceBox& box, std::ostream* os) {
  *os << "(" << box.x << ", " << box.y << ", " << box.width << ", " << box.height << ")";
}

namespace {

const cv::Scalar kMeanValues(104.0, 177.0, 123.0, 0.0);
const char* const kFixtureDir = "VEMRA_FIXTURE_DIR";

const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kBlack(0, 0, 0);

std::optional<FaceBox> box(int32_t x, int32_t y, int32_t width, int32_t height) {
  return FaceBox{x, y, width, height};
}

// A black BGR image with one filled rectangle (none when `patch` is empty).
cv::Mat imageWith(int cols, int rows, const cv::Rect& patch, const cv::Scalar& bgr) {
  cv::Mat image(rows, cols, CV_8UC3, kBlack);
  if (!patch.empty()) image(patch).setTo(bgr);
  return image;
}

// An NV21 frame that is black with a white rectangle: luma 0 and 255 under
// neutral chroma, which OpenCV converts to BGR 0 and 255 exactly.
std::vector<uint8_t> nv21With(int width, int height, const cv::Rect& patch) {
  std::vector<uint8_t> bytes(width * height * 3 / 2, 128);
  cv::Mat luma(height, width, CV_8UC1, bytes.data());
  luma.setTo(0);
  luma(patch).setTo(255);
  return bytes;
}

// The network's raw rows for an oriented image, the way the stage feeds it.
cv::Mat detectionRows(cv::dnn::Net& net, const cv::Mat& oriented) {
  cv::Mat small;
  cv::resize(oriented, small, cv::Size(300, 300), 0, 0, cv::INTER_LINEAR);
  net.setInput(cv::dnn::blobFromImage(small, 1.0, cv::Size(300, 300), kMeanValues, false, false,
                                      CV_32F),
               "data");
  const cv::Mat out = net.forward("detection_out");
  return cv::Mat(out.size[2], out.size[3], CV_32F, const_cast<uchar*>(out.data)).clone();
}

struct CellCase {
  const char* what;
  int cols, rows;  // of the oriented image
  cv::Rect patch;
  cv::Scalar bgr;
  std::optional<FaceBox> expected;
  bool checkerboard = false;  // patch pixels alternate between bgr and black
};

// bright_square.prototxt reports each cell of a 10x10 grid whose mean blue is
// above half of 255 (the blob is pixel - 104, so this also needs the mean
// subtracted and the channels left in BGR order) as a face covering that cell.
TEST(ModelFixture, BrightSquareFindsTheBrightCellInPixelsOfTheOrientedImage) {
  VEMRA_REQUIRE_FIXTURE(prototxt, kFixtureDir, "bright_square.prototxt");
  cv::dnn::Net net = cv::dnn::readNetFromCaffe(prototxt, "");
  ASSERT_FALSE(net.empty());

  const CellCase cases[] = {
      {"all black", 300, 300, {}, kWhite, std::nullopt},
      {"cell (4, 2)", 300, 300, {120, 60, 30, 30}, kWhite, box(120, 60, 30, 30)},
      {"first cell", 300, 300, {0, 0, 30, 30}, kWhite, box(0, 0, 30, 30)},
      {"last cell", 300, 300, {270, 270, 30, 30}, kWhite, box(270, 270, 30, 30)},
      {"cell (7, 1)", 300, 300, {210, 30, 30, 30}, kWhite, box(210, 30, 30, 30)},
      {"600x300: x scales by 600", 600, 300, {240, 60, 60, 30}, kWhite, box(240, 60, 60, 30)},
      {"640x480: resized unevenly", 640, 480, {256, 96, 64, 48}, kWhite, box(256, 96, 64, 48)},
      {"480x640, as turned by a quarter", 480, 640, {336, 320, 48, 64}, kWhite,
       box(336, 320, 48, 64)},
      // Only the blue channel counts: a red/blue swap would turn these round.
      {"pure blue", 300, 300, {120, 60, 30, 30}, {255, 0, 0}, box(120, 60, 30, 30)},
      {"pure red", 300, 300, {120, 60, 30, 30}, {0, 0, 255}, std::nullopt},
      // Confidence 140/255 = 0.55 and 115/255 = 0.45. The network keeps the
      // 0.45 row (its own threshold is 0.25); the stage must pass it over.
      // Without the mean subtracted, 115 would score 0.86.
      {"grey 140", 300, 300, {120, 60, 30, 30}, {140, 140, 140}, box(120, 60, 30, 30)},
      {"grey 115", 300, 300, {120, 60, 30, 30}, {115, 115, 115}, std::nullopt},
      // Halving both sides, the linear resize averages each 2x2 block to 100
      // (0.39); nearest neighbour would keep one diagonal, 200 (0.78).
      {"checkerboard 200 and 0, halved", 600, 600, {240, 120, 60, 60}, {200, 200, 200},
       std::nullopt, true},
  };
  for (const CellCase& tc : cases) {
    cv::Mat oriented = imageWith(tc.cols, tc.rows, tc.patch, tc.bgr);
    if (tc.checkerboard) {
      for (int r = tc.patch.y; r < tc.patch.br().y; ++r) {
        for (int c = tc.patch.x + (r + 1) % 2; c < tc.patch.br().x; c += 2) {
          oriented.at<cv::Vec3b>(r, c) = cv::Vec3b(0, 0, 0);
        }
      }
    }
    const cv::Mat before = oriented.clone();
    EXPECT_EQ(findFaceBox(net, kMeanValues, oriented), tc.expected) << tc.what;
    EXPECT_EQ(cv::norm(oriented, before, cv::NORM_INF), 0.0) << tc.what << ": image changed";
  }
}

// The rows below 0.5 that the grey-115 case relies on are really there.
TEST(ModelFixture, BrightSquareKeepsADimCellBelowHalf) {
  VEMRA_REQUIRE_FIXTURE(prototxt, kFixtureDir, "bright_square.prototxt");
  cv::dnn::Net net = cv::dnn::readNetFromCaffe(prototxt, "");

  const cv::Mat rows =
      detectionRows(net, imageWith(300, 300, {120, 60, 30, 30}, {115, 115, 115}));
  ASSERT_GE(rows.rows, 1);
  ASSERT_EQ(rows.cols, 7);
  EXPECT_NEAR(rows.at<float>(0, 2), 115.0 / 255.0, 1e-5);
  EXPECT_EQ(rows.at<float>(0, 1), 1.0f) << "label";
}

// A weightless network is deterministic: the same input gives the same rows bit
// for bit, after another input in between and in a second copy of the network.
TEST(ModelFixture, RepeatedForwardPassesGiveIdenticalRows) {
  VEMRA_REQUIRE_FIXTURE(prototxt, kFixtureDir, "bright_square.prototxt");
  cv::dnn::Net net = cv::dnn::readNetFromCaffe(prototxt, "");
  cv::dnn::Net second = cv::dnn::readNetFromCaffe(prototxt, "");

  const cv::Mat picture = imageWith(640, 480, {256, 96, 64, 48}, kWhite);
  const cv::Mat first = detectionRows(net, picture);
  detectionRows(net, imageWith(640, 480, {0, 0, 64, 48}, kWhite));
  const cv::Mat again = detectionRows(net, picture);
  const cv::Mat fromSecond = detectionRows(second, picture);

  ASSERT_EQ(first.size(), again.size());
  ASSERT_EQ(first.size(), fromSecond.size());
  const size_t bytes = first.total() * first.elemSize();
  EXPECT_EQ(std::memcmp(first.data, again.data, bytes), 0);
  EXPECT_EQ(std::memcmp(first.data, fromSecond.data, bytes), 0);
}

struct FrameCase {
  int rotation;
  uint8_t mirror;
  FaceBox raw;
  FaceBox squared;
};

// The stages of detectFace after the JNI layer, on a 640x480 NV21 frame with a
// white block at columns 256..319, rows 96..143 (grid cell (4, 2)). The block
// lands on a different cell of the oriented image for each orientation.
TEST(ModelFixture, Nv21FrameToSquaredBoxAtEachOrientation) {
  VEMRA_REQUIRE_FIXTURE(prototxt, kFixtureDir, "bright_square.prototxt");
  cv::dnn::Net net = cv::dnn::readNetFromCaffe(prototxt, "");
  const int width = 640, height = 480;
  const std::vector<uint8_t> frame = nv21With(width, height, {256, 96, 64, 48});

  const FrameCase cases[] = {
      {0, 0, {256, 96, 64, 48}, {256, 88, 64, 64}},
      {0, 1, {320, 96, 64, 48}, {320, 88, 64, 64}},
      {180, 0, {320, 336, 64, 48}, {320, 328, 64, 64}},
      {90, 0, {96, 320, 48, 64}, {88, 320, 64, 64}},
      {270, 1, {336, 256, 48, 64}, {328, 256, 64, 64}},
  };
  for (const FrameCase& tc : cases) {
    const std::string what =
        "rotation " + std::to_string(tc.rotation) + " mirror " + std::to_string(tc.mirror);
    const cv::Mat oriented = prepareFrame(frame.data(), width, height, tc.rotation, tc.mirror);
    const std::optional<FaceBox> raw = findFaceBox(net, kMeanValues, oriented);
    ASSERT_EQ(raw, tc.raw) << what;
    EXPECT_EQ(squareFaceBox(*raw, width, height, tc.rotation), tc.squared) << what;
  }
}

// whole_frame.prototxt answers a bright picture with a box of the whole image,
// which is as large as the frame limits and so never fits.
TEST(ModelFixture, WholeFrameBoxIsTheImageAndDoesNotFit) {
  VEMRA_REQUIRE_FIXTURE(prototxt, kFixtureDir, "whole_frame.prototxt");
  cv::dnn::Net net = cv::dnn::readNetFromCaffe(prototxt, "");
  ASSERT_FALSE(net.empty());

  struct Case {
    int cols, rows;  // of the oriented image
    cv::Scalar bgr;
    int32_t frameWidth, frameHeight, rotation;  // as the host passed them
    std::optional<FaceBox> expected;
  };
  const Case cases[] = {
      {640, 480, kWhite, 640, 480, 0, box(0, 0, 640, 480)},
      {480, 640, kWhite, 640, 480, 90, box(0, 0, 480, 640)},
      {300, 300, {140, 140, 140}, 300, 300, 0, box(0, 0, 300, 300)},
      {640, 480, {115, 115, 115}, 640, 480, 0, std::nullopt},
      {640, 480, kBlack, 640, 480, 0, std::nullopt},
  };
  for (const Case& tc : cases) {
    const std::string what = std::to_string(tc.cols) + "x" + std::to_string(tc.rows) + " grey " +
                             std::to_string(static_cast<int>(tc.bgr[0]));
    const std::optional<FaceBox> raw =
        findFaceBox(net, kMeanValues, cv::Mat(tc.rows, tc.cols, CV_8UC3, tc.bgr));
    ASSERT_EQ(raw, tc.expected) << what;
    if (raw) {
      EXPECT_EQ(squareFaceBox(*raw, tc.frameWidth, tc.frameHeight, tc.rotation), std::nullopt)
          << what;
    }
  }
}

TEST(ModelFixture, ModelWithoutDetectionOutThrows) {
  VEMRA_REQUIRE_FIXTURE(prototxt, kFixtureDir, "no_detection_out.prototxt");
  cv::dnn::Net net = cv::dnn::readNetFromCaffe(prototxt, "");
  ASSERT_FALSE(net.empty());
  EXPECT_THROW(findFaceBox(net, kMeanValues, imageWith(300, 300, {}, kWhite)), cv::Exception);
}

// The network itself works when fed through its own input name, so what fails
// is the name "data" alone.
TEST(ModelFixture, ModelWithoutDataInputThrows) {
  VEMRA_REQUIRE_FIXTURE(prototxt, kFixtureDir, "no_data_input.prototxt");
  cv::dnn::Net net = cv::dnn::readNetFromCaffe(prototxt, "");
  ASSERT_FALSE(net.empty());
  const cv::Mat bright(300, 300, CV_8UC3, kWhite);

  EXPECT_THROW(findFaceBox(net, kMeanValues, bright), cv::Exception);

  net.setInput(cv::dnn::blobFromImage(bright, 1.0, cv::Size(300, 300), kMeanValues), "image");
  const cv::Mat out = net.forward("detection_out");
  ASSERT_EQ(out.dims, 4);
  EXPECT_EQ(out.ptr<float>(0, 0, 0)[2], 1.0f);
}

TEST(ModelFixture, DescriptionWithOnlyTheInputGivesAnEmptyNet) {
  VEMRA_REQUIRE_FIXTURE(prototxt, kFixtureDir, "only_input.prototxt");
  EXPECT_TRUE(cv::dnn::readNetFromCaffe(prototxt, "").empty());
}

}  // namespace
}  // namespace vemra
