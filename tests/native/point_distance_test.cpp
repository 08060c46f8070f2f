#include "vemra_liveness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

TEST(GetDistance, KnownDistances) {
  const struct {
    CvPoint a, b;
    double expected;
  } cases[] = {
      {cvPoint(0, 0), cvPoint(3, 4), 5.0},
      {cvPoint(3, 4), cvPoint(0, 0), 5.0},
      {cvPoint(-3, -4), cvPoint(0, 0), 5.0},
      {cvPoint(10, -7), cvPoint(10, -7), 0.0},
      {cvPoint(0, 0), cvPoint(1, 1), static_cast<double>(std::sqrt(2.0f))},
      // The difference is rounded to single precision before it is squared.
      {cvPoint(0, 0), cvPoint((1 << 24) + 1, 0), 16777216.0},
      {cvPoint(0, 0), cvPoint(0, (1 << 24) + 1), 16777216.0},
      {cvPoint((1 << 24) + 1, 0), cvPoint(0, 0), 16777216.0},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(getDistance(tc.a, tc.b), tc.expected)
        << "(" << tc.a.x << ", " << tc.a.y << ") - (" << tc.b.x << ", " << tc.b.y << ")";
  }
  EXPECT_NE(getDistance(cvPoint(0, 0), cvPoint(1, 1)), std::sqrt(2.0));
}

// dx*dx enters a fused addition unrounded while dy*dy is rounded first, so the
// axes are not interchangeable in the last bit.
TEST(GetDistance, XSquareIsFusedYSquareIsRounded) {
  const int64_t big = 4097, small = 4091;
  const int64_t exactSum = big * big + small * small;
  ASSERT_EQ(static_cast<int64_t>(static_cast<float>(exactSum)), exactSum);

  // dx = 4097: the sum keeps its exact value.
  const float fusedRoot = std::sqrt(static_cast<float>(exactSum));
  EXPECT_EQ(getDistance(cvPoint(4097, 4091), cvPoint(0, 0)), static_cast<double>(fusedRoot));

  // dy = 4097: its square (odd, above 2^24) rounds to even first, and the sum
  // then ties to even once more, ending 2 below the exact value.
  const float roundedSquare = static_cast<float>(big * big);
  const float sum = std::fma(static_cast<float>(small), static_cast<float>(small), roundedSquare);
  ASSERT_EQ(static_cast<int64_t>(sum), exactSum - 2);
  const float roundedRoot = std::sqrt(sum);
  const double swapped = getDistance(cvPoint(4091, 4097), cvPoint(0, 0));
  EXPECT_EQ(swapped, static_cast<double>(roundedRoot));
  EXPECT_EQ(std::nextafter(roundedRoot, 1e9f), fusedRoot) << "the two should be one ulp apart";
}

TEST(GetDistance, ExchangingThePointsChangesNothing) {
  const CvPoint pairs[][2] = {
      {cvPoint(0, 0), cvPoint(4097, 4091)},
      {cvPoint(0, 0), cvPoint(4091, 4097)},
      {cvPoint(-5000, 123), cvPoint(7777, -3)},
      {cvPoint(1 << 20, -(1 << 20)), cvPoint(-(1 << 20), 1 << 20)},
      {cvPoint(1000000007, 3), cvPoint(-1000000007, -99999)},
      {cvPoint(17, 23), cvPoint(-29, 31)},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(getDistance(p[0], p[1]), getDistance(p[1], p[0]))
        << "(" << p[0].x << ", " << p[0].y << ") - (" << p[1].x << ", " << p[1].y << ")";
  }
}

}  // namespace
