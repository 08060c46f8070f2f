/*
 * Pins down how squareFaceBox widens the shorter side of a detected box towards a square without
 * crossing the frame limits. Each table row pairs a rotation and a raw box with the expected
 * result, and becomes a separate parameterised test. caseName builds the test's name from the
 * inputs, while PrintTo and the row's text explain a failure.
 */
#include "frame_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

namespace vemra {

static void PrintTo(const FaceBox& b, std::ostream* os) {
  *os << "(" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << ")";
}

namespace {

struct SquaringCase {
  // Decides whether the limits are 640x480 or exchanged to 480x640. In the table 0, 360 and -180
  // keep them, while 90, 45, -90 and 450 exchange them.
  int rotation;
  FaceBox raw;
  // nullopt when a raw side reaches its limit. The 500 wide box fits under 640 at rotation 0, but
  // not under the exchanged limit of 480 at rotation 45.
  std::optional<FaceBox> squared;
  const char* what;
};

// Every case is a 640x480 frame.
const SquaringCase kCases[] = {
    {0, {160, 120, 160, 240}, FaceBox{120, 120, 240, 240}, "width grows by 40 at both ends"},
    {90, {0, 448, 360, 128}, FaceBox{0, 384, 360, 256},
     "turned limits 480x640: half difference 116 cut to the room 64, bottom on 640"},
    {0, {200, 100, 100, 131}, FaceBox{185, 100, 130, 131}, "odd difference: one short of square"},
    {0, {100, 50, 200, 200}, FaceBox{100, 50, 200, 200}, "equal sides: height adjusted by 0"},
    {0, {100, -10, 200, 200}, FaceBox{100, 0, 200, 180}, "equal sides, negative top: shrinks by 10"},
    {0, {-20, 100, 150, 200}, FaceBox{0, 100, 110, 200}, "negative left: shift -20"},
    {0, {10, 100, 150, 200}, FaceBox{0, 100, 170, 200}, "near edge: shift 10 instead of 25"},
    {0, {25, 100, 100, 150}, FaceBox{0, 100, 150, 150}, "left equal to the half difference"},
    {0, {24, 100, 100, 150}, FaceBox{0, 100, 148, 150}, "left one below the half difference"},
    {0, {490, 100, 100, 200}, FaceBox{440, 100, 200, 200}, "far edge lands exactly on 640"},
    {0, {500, 100, 100, 200}, FaceBox{460, 100, 180, 200}, "far edge would pass 640: shift 40"},
    {0, {100, 400, 200, 100}, FaceBox{100, 420, 200, 60}, "already past the limit height: -20"},
    {0, {100, 400, 200, 200}, FaceBox{100, 520, 200, -40}, "centre beyond the limit: negative height"},
    {0, {-60, 100, 100, 200}, FaceBox{0, 100, -20, 200}, "centre before 0: negative width"},
    {0, {-30, 20, 100, 60}, FaceBox{-30, 0, 100, 100}, "only the vertical axis changes"},
    {0, {100, 100, 200, 479}, FaceBox{0, 100, 400, 479}, "unchanged axis may pass its limit"},
    {0, {100, 100, 0, 0}, FaceBox{100, 100, 0, 0}, "empty box"},
    {0, {0, 0, 640, 100}, std::nullopt, "width equal to the limit width"},
    {0, {0, 0, 639, 100}, FaceBox{0, 0, 639, 100}, "top 0 leaves no room to grow"},
    {0, {0, 0, 100, 480}, std::nullopt, "height equal to the limit height"},
    {0, {100, 50, 500, 300}, FaceBox{100, 0, 500, 400}, "limits 640x480"},
    {360, {100, 50, 500, 300}, FaceBox{100, 0, 500, 400}, "360 keeps the limits"},
    {-180, {100, 50, 500, 300}, FaceBox{100, 0, 500, 400}, "-180 keeps the limits"},
    {45, {100, 50, 500, 300}, std::nullopt, "45 exchanges the limits"},
    {-90, {100, 50, 500, 300}, std::nullopt, "-90 exchanges the limits"},
    {450, {100, 50, 500, 300}, std::nullopt, "450 exchanges the limits"},
    {-90, {500, 100, 80, 120}, FaceBox{600, 100, -120, 120},
     "exchanged limit width 480 on an unturned image: negative width"},
};

void PrintTo(const SquaringCase& c, std::ostream* os) {
  *os << "rotation " << c.rotation << ", raw ";
  PrintTo(c.raw, os);
}

// gtest accepts only letters, digits and underscores here and requires unique names, so two rows
// with the same rotation and raw box would clash even if their texts differ.
std::string caseName(const ::testing::TestParamInfo<SquaringCase>& info) {
  const SquaringCase& c = info.param;
  std::string name = "rot" + std::to_string(c.rotation);
  for (int v : {c.raw.x, c.raw.y, c.raw.width, c.raw.height}) name += "_" + std::to_string(v);
  // Rotation -90 with box 500, 100, 80, 120 becomes rotM90_500_100_80_120.
  std::replace(name.begin(), name.end(), '-', 'M');
  return name;
}

class SquareFaceBox : public ::testing::TestWithParam<SquaringCase> {};

// The short side moves out by half the difference, cut to the room at the nearer edge, and grows
// by twice that shift. For x 500, width 100, height 200 the half difference is 50, but only 40 is
// left before 640, so x becomes 460 and the width 180.
TEST_P(SquareFaceBox, FitsAndSquaresWithinTheFrameLimits) {
  const SquaringCase& tc = GetParam();
  EXPECT_EQ(squareFaceBox(tc.raw, 640, 480, tc.rotation), tc.squared) << tc.what;
}

INSTANTIATE_TEST_SUITE_P(Frame640x480, SquareFaceBox, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace vemra
