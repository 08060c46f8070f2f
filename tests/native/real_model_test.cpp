// The frame pipeline end to end on the real face model and photographs: each
// photograph is turned into the NV21 frame that a camera at a given rotation and
// mirror flag would deliver, so the oriented image is the upright photograph again.
#include "frame_pipeline.h"
#include "nv21_frames.h"
#include "photos.h"
#include "test_fixtures.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <optional>
#include <ostream>
#include <vector>

namespace vemra {

static void PrintTo(const FaceBox& b, std::ostream* os) {
  *os << "(" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << ")";
}

namespace {

const cv::Scalar kMeanValues(104.0, 177.0, 123.0, 0.0);

struct Detection {
  std::optional<FaceBox> raw;
  std::optional<FaceBox> squared;
};

class RealModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string prototxt =
        test::findFixture("VEMRA_MODEL_DIR", "yufacedetectnet-open-v1.prototxt");
    const std::string weights =
        test::findFixture("VEMRA_MODEL_DIR", "yufacedetectnet-open-v1.caffemodel");
    if (!prototxt.empty() && !weights.empty()) {
      net_ = new cv::dnn::Net(cv::dnn::readNetFromCaffe(prototxt, weights));
    }
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }

  // The frame pipeline on the NV21 frame whose oriented image is `upright`.
  static Detection detect(const cv::Mat& upright, int rotation, uint8_t mirror) {
    const test::Nv21Frame frame = test::cameraFrame(upright, rotation, mirror);
    const cv::Mat oriented =
        prepareFrame(frame.bytes.data(), frame.width, frame.height, rotation, mirror);
    Detection d;
    d.raw = findFaceBox(*net_, kMeanValues, oriented);
    if (d.raw) d.squared = squareFaceBox(*d.raw, frame.width, frame.height, rotation);
    return d;
  }

  static cv::dnn::Net* net_;
};

cv::dnn::Net* RealModel::net_ = nullptr;

#define VEMRA_REQUIRE_MODEL()                                                               \
  VEMRA_REQUIRE_FIXTURE(prototxtPath, "VEMRA_MODEL_DIR", "yufacedetectnet-open-v1.prototxt"); \
  VEMRA_REQUIRE_FIXTURE(weightsPath, "VEMRA_MODEL_DIR", "yufacedetectnet-open-v1.caffemodel"); \
  ASSERT_NE(net_, nullptr);                                                                 \
  ASSERT_FALSE(net_->empty())

TEST_F(RealModel, AstronautFoundAtEveryRotationAndMirror) {
  VEMRA_REQUIRE_MODEL();
  VEMRA_REQUIRE_FIXTURE(photo, "VEMRA_TESTDATA_DIR", "astronaut.png");
  const cv::Mat upright = test::readPhoto(photo);
  ASSERT_EQ(upright.size(), cv::Size(512, 512));

  std::optional<FaceBox> first;
  for (int rotation : {0, 90, 180, 270}) {
    for (uint8_t mirror : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "rotation " << rotation << " mirror " << int(mirror));
      const Detection d = detect(upright, rotation, mirror);
      ASSERT_TRUE(d.raw.has_value()) << "no face found";
      // The photograph's face, measured on the model: corners (178, 55) and (269, 178).
      EXPECT_NEAR(d.raw->x, 178, 4);
      EXPECT_NEAR(d.raw->y, 55, 4);
      EXPECT_NEAR(d.raw->x + d.raw->width, 269, 4);
      EXPECT_NEAR(d.raw->y + d.raw->height, 178, 4);
      ASSERT_TRUE(d.squared.has_value()) << "the face box does not fit the frame";
      // Every frame holds the same samples, so the network sees the same image.
      if (!first) first = d.squared;
      EXPECT_EQ(d.squared, first);
    }
  }
}

TEST_F(RealModel, CoffeeHasNoFace) {
  VEMRA_REQUIRE_MODEL();
  VEMRA_REQUIRE_FIXTURE(photo, "VEMRA_TESTDATA_DIR", "coffee.png");
  const cv::Mat upright = test::readPhoto(photo);
  ASSERT_EQ(upright.size(), cv::Size(600, 400));

  const Detection d = detect(upright, 0, 0);
  EXPECT_FALSE(d.raw.has_value());
}

}  // namespace
}  // namespace vemra
