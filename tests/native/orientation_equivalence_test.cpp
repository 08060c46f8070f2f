// prepareFrame places each converted pixel straight where the turn and mirror put it.
// These tests hold it to the plain sequence of OpenCV calls it replaces, on random
// frames whose sizes cover whole tiles, partial tiles and frames smaller than one.
#include "frame_pipeline.h"
#include "nv21_frames.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace vemra {
namespace {

using test::GuardedBuffer;

// "" when the images are byte for byte the same, else where they first differ.
std::string firstDifference(const cv::Mat& actual, const cv::Mat& expected) {
  if (actual.type() != expected.type()) return "type differs";
  if (actual.size() != expected.size()) return "size differs";
  const size_t rowBytes = expected.cols * expected.elemSize();
  for (int r = 0; r < expected.rows; ++r) {
    const uint8_t* a = actual.ptr(r);
    const uint8_t* e = expected.ptr(r);
    if (std::memcmp(a, e, rowBytes) == 0) continue;
    size_t i = 0;
    while (a[i] == e[i]) ++i;
    return "row " + std::to_string(r) + " column " + std::to_string(i / 3) + " channel " +
           std::to_string(i % 3);
  }
  return "";
}

struct EquivalenceCase {
  int width;
  int height;
  int rotation;
  uint8_t mirror;
};

void PrintTo(const EquivalenceCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " rotation " << c.rotation << " mirror " << int(c.mirror);
}

class OrientationEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P(OrientationEquivalence, GivesTheImageOfTheCallByCallSequence) {
  const EquivalenceCase& tc = GetParam();
  const size_t size = static_cast<size_t>(tc.width) * (tc.height * 3 / 2);
  // The frame ends at an unreadable page: a tile that reads past it crashes.
  GuardedBuffer frame(test::randomBytes(size, 31u * tc.width + tc.height));
  const cv::Mat expected = test::orientCallByCall(frame.data(), tc.width, tc.height, tc.rotation,
                                            tc.mirror);

  const cv::Mat oriented = prepareFrame(frame.data(), tc.width, tc.height, tc.rotation, tc.mirror);

  EXPECT_EQ(firstDifference(oriented, expected), "");
}

std::vector<EquivalenceCase> equivalenceCases() {
  // Frames are converted in bands of 64 rows, or when turned in strips of 64
  // columns cut into tiles of 256 rows: sizes below one band, exactly one band and
  // strip (64x64) or tile (320x256), one and a sliver (130x66, 322x258), several with
  // partial ones at the right and bottom, square ones, and portrait ones, which turn
  // into landscape.
  const int sizes[][2] = {{2, 2},     {4, 2},      {8, 6},     {6, 6},       {66, 34},
                          {64, 64},   {130, 66},   {320, 256}, {322, 258},   {98, 98},
                          {34, 66},   {640, 480},  {480, 480}, {1280, 720},  {1920, 1080}};
  std::vector<EquivalenceCase> cases;
  for (const auto& size : sizes) {
    for (int rotation : {0, 90, 180, 270, 45, -90, 360}) {
      for (uint8_t mirror : {0, 1, 2}) cases.push_back({size[0], size[1], rotation, mirror});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RandomFrames, OrientationEquivalence,
                         ::testing::ValuesIn(equivalenceCases()),
                         [](const ::testing::TestParamInfo<EquivalenceCase>& info) {
                           const EquivalenceCase& c = info.param;
                           return std::to_string(c.width) + "x" + std::to_string(c.height) +
                                  "_rot" +
                                  (c.rotation < 0 ? "M" + std::to_string(-c.rotation)
                                                  : std::to_string(c.rotation)) +
                                  "_mirror" + std::to_string(c.mirror);
                         });

}  // namespace
}  // namespace vemra
