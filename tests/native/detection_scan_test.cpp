/*
 * Checks how a face box is picked out of raw network rows, and how floats become integer pixels on
 * the way. Each scan case lists its rows as plain float vectors, which detections packs into a
 * CV_32F matrix before firstConfidentDetection reads it. The answer is compared with an optional
 * box, where nullopt says that no row passed. A second table feeds truncateToInt32 directly, since
 * its edge values are awkward to reach through a scaled corner.
 */
#include "frame_pipeline.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

namespace vemra {

// Kept outside the unnamed namespace because argument-dependent lookup for FaceBox would not find
// it there; static keeps the definition local to this test.
static void PrintTo(const FaceBox& b, std::ostream* os) {
  *os << "(" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << ")";
}

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Row = std::vector<float>;

// An empty list gives a matrix with 0 rows that still has its columns. A row shorter than
// `columns` is padded with zeros, but a longer one would be written past its end, so wider rows
// need a matching `columns`.
cv::Mat detections(const std::vector<Row>& rows, int columns = 7) {
  cv::Mat m(static_cast<int>(rows.size()), columns, CV_32F, cv::Scalar(0));
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) m.at<float>(r, c) = rows[r][c];
  }
  return m;
}

// In a row, value 2 is the confidence and values 3 to 6 are left, top, right and bottom as
// fractions of the image. On 640x480, 0.25, 0.25, 0.5, 0.75 give the corners (160, 120) and (320,
// 360), hence the box 160, 120, 160, 240.
struct ScanCase {
  const char* what;
  std::vector<Row> rows;
  // Size of the image that the fractions scale to, not of the detection matrix.
  int cols;
  int imageRows;
  std::optional<FaceBox> expected;
  int columns = 7;
};

TEST(FirstConfidentDetection, ScansRowsAndScalesCorners) {
  // The smallest float greater than 0.5; together with the exact 0.5 case it pins the comparison
  // as strictly greater.
  const float justAboveHalf = std::nextafter(0.5f, 1.0f);
  const ScanCase cases[] = {
      {"first row above 0.5 wins, not the most confident",
       {{0, 1, 0.3f, 0.1f, 0.1f, 0.2f, 0.2f},
        {0, 1, 0.9f, 0.25f, 0.25f, 0.5f, 0.75f},
        {0, 1, 0.95f, 0.5f, 0.5f, 0.75f, 0.75f}},
       640, 480, FaceBox{160, 120, 160, 240}},
      {"exactly 0.5 fails", {{0, 1, 0.5f, 0.25f, 0.25f, 0.5f, 0.75f}}, 640, 480, std::nullopt},
      {"next float above 0.5 passes",
       {{0, 1, justAboveHalf, 0.25f, 0.25f, 0.5f, 0.75f}}, 640, 480, FaceBox{160, 120, 160, 240}},
      {"NaN confidence is skipped",
       {{0, 1, kNaN, 0.1f, 0.1f, 0.2f, 0.2f}, {0, 1, 0.9f, 0.25f, 0.25f, 0.5f, 0.75f}},
       640, 480, FaceBox{160, 120, 160, 240}},
      {"no rows", {}, 640, 480, std::nullopt},
      {"all zero rows", {Row(7, 0.0f), Row(7, 0.0f), Row(7, 0.0f)}, 640, 480, std::nullopt},
      {"the class label is not read",
       {{0, 0, 0.9f, 0.25f, 0.25f, 0.5f, 0.75f}}, 640, 480, FaceBox{160, 120, 160, 240}},
      {"corners swapped: left and top stay those of the first corner",
       {{0, 1, 0.9f, 0.5f, 0.75f, 0.25f, 0.25f}}, 640, 480, FaceBox{320, 360, 160, 240}},
      {"negative product truncates toward zero: -6.4 gives -6",
       {{0, 1, 0.9f, -0.01f, 0.25f, 0.5f, 0.75f}}, 640, 480, FaceBox{-6, 120, 326, 240}},
      {"75.5 truncates to 75",
       {{0, 1, 0.9f, 0.25f, 0.25f, 0.5f, 0.75f}}, 302, 480, FaceBox{75, 120, 76, 240}},
      // 0.7f * 640 and 0.9f * 640 are exactly 448 and 576 in single precision;
      // in double they would truncate to 447 and 575.
      {"turned 640x480 frame: products in single precision",
       {{0, 1, 0.9f, 0.0f, 0.7f, 0.75f, 0.9f}}, 480, 640, FaceBox{0, 448, 360, 128}},
      {"NaN corner converts to 0",
       {{0, 1, 0.9f, kNaN, 0.25f, 0.5f, 0.75f}}, 640, 480, FaceBox{0, 120, 320, 240}},
      {"rows wider than 7 values",
       {{0, 1, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f, 0.9f}, {0, 1, 0.9f, 0.25f, 0.25f, 0.5f, 0.75f, 0.0f}},
       640, 480, FaceBox{160, 120, 160, 240}, 8},
  };
  for (const ScanCase& tc : cases) {
    EXPECT_EQ(firstConfidentDetection(detections(tc.rows, tc.columns), tc.cols, tc.imageRows),
              tc.expected)
        << tc.what;
  }
}

// A plain cast of NaN or of an out-of-range float is undefined in C++, so these results are fixed
// here: NaN gives 0 and anything beyond the range gives the nearer limit. Floats just below 2^31
// are 128 apart, which makes 2147483520 the last one that fits.
TEST(TruncateToInt32, TruncatesTowardZeroAndSaturatesLikeAArch64) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const struct {
    float value;
    int32_t expected;
  } cases[] = {
      {0.0f, 0},           {-0.0f, 0},
      {-2.5f, -2},         {2.5f, 2},
      {-0.99f, 0},         {-6.4f, -6},
      {kNaN, 0},           {-kNaN, 0},
      {kInf, kMax},        {1e10f, kMax},
      {2147483648.0f, kMax},
      {-kInf, kMin},       {-1e10f, kMin},
      {-2147483648.0f, kMin},
      // The largest float below 2^31 is representable and stays as it is.
      {2147483520.0f, 2147483520},
      {-2147483520.0f, -2147483520},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(truncateToInt32(tc.value), tc.expected) << "value " << tc.value;
  }
}

}  // namespace
}  // namespace vemra
