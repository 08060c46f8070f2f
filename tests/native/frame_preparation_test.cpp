/*
 * Checks the step that turns NV21 bytes into an upright BGR image, in three ways. A tiny frame is
 * compared with orientations written out by hand, then random frames are compared with a
 * table-driven reference built from the same bytes. The remaining tests cover what surrounds the
 * pixels: the image must not share memory with the frame, even sizes are accepted, and malformed
 * frames raise cv::Exception.
 */
#include "frame_pipeline.h"
#include "nv21_frames.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace vemra {
namespace {

using test::GuardedBuffer;

// Index of the first pixel that differs, or -1.
int firstMismatch(const cv::Mat& actual, const cv::Mat& expected) {
  // Both images must have the same size and hold CV_8UC3 pixels, since only the bounds of
  // `expected` are used; callers check that first.
  for (int r = 0; r < expected.rows; ++r) {
    for (int c = 0; c < expected.cols; ++c) {
      // The index counts in row order: in an image 8 columns wide, 19 means row 2, column 3.
      if (actual.at<cv::Vec3b>(r, c) != expected.at<cv::Vec3b>(r, c)) return r * expected.cols + c;
    }
  }
  return -1;
}

// A 4x2 frame converts to rows "a b c d" and "e f g h"; each row of the table is
// the oriented image written with those letters, rows separated by '/'.
struct LetterCase {
  int rotation;
  uint8_t mirror;
  const char* oriented;
};

void PrintTo(const LetterCase& c, std::ostream* os) {
  *os << "rotation " << c.rotation << " mirror " << int(c.mirror) << ": " << c.oriented;
}

class FourByTwoFrame : public ::testing::TestWithParam<LetterCase> {};

// The expected pixels come from converting the same bytes without orienting them, so the test
// judges only where pixels land and not the colour conversion.
TEST_P(FourByTwoFrame, PlacesEveryPixelAsTheTableSays) {
  const LetterCase& tc = GetParam();
  // Distinct luma with neutral chroma gives eight distinct greys.
  const std::vector<uint8_t> bytes = {20, 45, 70, 95, 120, 145, 170, 195, 128, 128, 128, 128};
  GuardedBuffer frame(bytes);
  const cv::Mat converted = test::convertNv21(frame.data(), 4, 2);

  const cv::Mat oriented = prepareFrame(frame.data(), 4, 2, tc.rotation, tc.mirror);

  ASSERT_EQ(oriented.type(), CV_8UC3);
  std::vector<std::string> rows;
  // Splits the text at each '/'. At the last row `end` is the terminating zero, and leaving `p`
  // there instead of stepping past it ends the loop.
  for (const char* p = tc.oriented; *p;) {
    const char* end = std::strchr(p, '/');
    if (!end) end = p + std::strlen(p);
    rows.emplace_back(p, end);
    p = *end ? end + 1 : end;
  }
  // These must be fatal: the loops below index `rows` by the size of the image.
  ASSERT_EQ(oriented.rows, static_cast<int>(rows.size()));
  ASSERT_EQ(oriented.cols, static_cast<int>(rows[0].size()));
  for (int r = 0; r < oriented.rows; ++r) {
    for (int c = 0; c < oriented.cols; ++c) {
      // Turns a letter back into its place in the 4x2 frame: 'h' is 7, so row 7 / 4 = 1 and column
      // 7 % 4 = 3.
      const int letter = rows[r][c] - 'a';
      EXPECT_EQ(oriented.at<cv::Vec3b>(r, c), converted.at<cv::Vec3b>(letter / 4, letter % 4))
          << "row " << r << " column " << c << " should be " << rows[r][c];
    }
  }
}

// Rotation 90 is a counterclockwise quarter turn, and mirror 1 reverses each row of the matching
// mirror 0 image. Rotation 270 without mirror is the transpose, so there it is mirror 1 that
// yields a pure clockwise turn.
INSTANTIATE_TEST_SUITE_P(AllTurnsAndMirrors, FourByTwoFrame,
                         ::testing::Values(LetterCase{0, 0, "abcd/efgh"},
                                           LetterCase{90, 0, "dh/cg/bf/ae"},
                                           LetterCase{180, 0, "hgfe/dcba"},
                                           LetterCase{270, 0, "ae/bf/cg/dh"},
                                           LetterCase{0, 1, "dcba/hgfe"},
                                           LetterCase{90, 1, "hd/gc/fb/ea"},
                                           LetterCase{180, 1, "efgh/abcd"},
                                           LetterCase{270, 1, "ea/fb/gc/hd"}),
                         [](const ::testing::TestParamInfo<LetterCase>& info) {
                           return "rot" + std::to_string(info.param.rotation) + "_mirror" +
                                  std::to_string(info.param.mirror);
                         });

// Random frames of several shapes against the pixel table, including rotation
// values that must not turn and mirror values that must not flip.
struct OrientCase {
  int width;
  int height;
  int rotation;
  uint8_t mirror;
};

void PrintTo(const OrientCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " rotation " << c.rotation << " mirror " << int(c.mirror);
}

class OrientationTable : public ::testing::TestWithParam<OrientCase> {};

TEST_P(OrientationTable, MatchesThePixelTable) {
  const OrientCase& tc = GetParam();
  // NV21 needs one luma byte per pixel and half as many chroma bytes: 8x6 gives 8 * 9 = 72.
  const size_t size = static_cast<size_t>(tc.width) * (tc.height * 3 / 2);
  // The seed depends on the size alone, so each orientation of one size works on the same picture.
  GuardedBuffer frame(test::randomBytes(size, 7u * tc.width + tc.height));
  const cv::Mat expected =
      test::orientByTable(test::convertNv21(frame.data(), tc.width, tc.height), tc.rotation, tc.mirror);

  const cv::Mat oriented = prepareFrame(frame.data(), tc.width, tc.height, tc.rotation, tc.mirror);

  ASSERT_EQ(oriented.type(), CV_8UC3);
  // Must stop the test on a mismatch, because firstMismatch reads `oriented` at every position of
  // `expected`.
  ASSERT_EQ(oriented.size(), expected.size());
  EXPECT_EQ(firstMismatch(oriented, expected), -1);
}

// The three groups share no combination, which keeps the 42 generated test names unique.
std::vector<OrientCase> orientationCases() {
  std::vector<OrientCase> cases;
  // In the square sizes a quarter turn leaves the dimensions alone, so only the pixels can reveal
  // a missing one.
  const int sizes[][2] = {{8, 6}, {6, 6}, {480, 480}};
  for (const auto& size : sizes) {
    for (int rotation : {0, 90, 180, 270}) {
      for (uint8_t mirror : {0, 1}) cases.push_back({size[0], size[1], rotation, mirror});
    }
  }
  // 8x6 is not square, so an unwanted quarter turn already shows in the image size.
  for (int rotation : {360, -90, -270, 45, 450}) {
    for (uint8_t mirror : {0, 1}) cases.push_back({8, 6, rotation, mirror});
  }
  for (int rotation : {0, 90, 180, 270}) {
    for (uint8_t mirror : {2, 255}) cases.push_back({8, 6, rotation, mirror});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Frames, OrientationTable, ::testing::ValuesIn(orientationCases()),
                         [](const ::testing::TestParamInfo<OrientCase>& info) {
                           const OrientCase& c = info.param;
                           // Names may not contain a minus sign, hence 'M': -90 gives
                           // 8x6_rotM90_mirror0.
                           return std::to_string(c.width) + "x" + std::to_string(c.height) + "_rot" +
                                  (c.rotation < 0 ? "M" + std::to_string(-c.rotation)
                                                  : std::to_string(c.rotation)) +
                                  "_mirror" + std::to_string(c.mirror);
                         });

// Every turn and mirror combination is tried, including rotation 0 with mirror 0, where there is
// nothing to move and returning a view of the input would be easiest.
TEST(PrepareFrame, OrientedImageOwnsItsPixels) {
  const int width = 8, height = 6;
  const std::vector<uint8_t> original = test::randomBytes(width * height * 3 / 2, 11);
  for (int rotation : {0, 90, 180, 270}) {
    for (uint8_t mirror : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "rotation " << rotation << " mirror " << int(mirror));
      // A fresh copy each round, since the bytes are wiped at the end of the previous one.
      std::vector<uint8_t> bytes = original;
      const cv::Mat oriented = prepareFrame(bytes.data(), width, height, rotation, mirror);
      EXPECT_EQ(bytes, original) << "the frame bytes were written";
      const cv::Mat snapshot = oriented.clone();

      const uint8_t* begin = bytes.data();
      const uint8_t* end = begin + bytes.size();
      // The two memory ranges must not overlap; overwriting the frame afterwards tests the same
      // rule by its effect.
      EXPECT_TRUE(oriented.datastart >= end || oriented.dataend <= begin);
      std::fill(bytes.begin(), bytes.end(), 0);
      EXPECT_EQ(firstMismatch(oriented, snapshot), -1) << "the image changed with the frame bytes";
    }
  }
}

TEST(PrepareFrame, AcceptsEvenSizes) {
  const int sizes[][2] = {{640, 480}, {480, 480}};
  for (const auto& size : sizes) {
    std::vector<uint8_t> bytes(size[0] * size[1] * 3 / 2, 128);
    const cv::Mat oriented = prepareFrame(bytes.data(), size[0], size[1], 0, 0);
    EXPECT_EQ(oriented.size(), cv::Size(size[0], size[1]));
  }
}

struct BadFrame {
  const char* what;
  int width;
  int height;
  bool nullBytes;
};

// Each case has a single fault. The null case uses a size that is otherwise accepted, and the
// negative sizes are even, so a check for odd numbers alone would not reject them.
TEST(PrepareFrame, RejectsBadFramesWithCvException) {
  const BadFrame cases[] = {
      {"odd width", 641, 480, false},     {"odd height", 640, 481, false},
      {"small odd width", 5, 4, false},   {"small odd height", 4, 3, false},
      {"null bytes", 640, 480, true},     {"negative height", 640, -480, false},
      {"negative width", -640, 480, false},
  };
  // Large enough for every positive size above.
  std::vector<uint8_t> bytes(641 * 481 * 2, 128);
  for (const BadFrame& tc : cases) {
    const uint8_t* frame = tc.nullBytes ? nullptr : bytes.data();
    EXPECT_THROW(prepareFrame(frame, tc.width, tc.height, 0, 0), cv::Exception) << tc.what;
  }
}

}  // namespace
}  // namespace vemra
