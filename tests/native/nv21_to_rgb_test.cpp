/*
 * Checks NV21_T_RGB against small fixed vectors and, on larger random frames, against
 * referenceConversion, a separate implementation of the formula. Both go through convert, which
 * puts the input right before an unreadable page and sentinels behind the output, so stray
 * accesses are checked along with the colours. Empty frames bypass convert and call the function
 * directly.
 */
#include "nv21_frames.h"
#include "vemra_liveness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using vemra::test::GuardedBuffer;

constexpr uint8_t kSentinel = 0xA5;
constexpr size_t kTail = 16;

// The conversion written out pixel by pixel, as the oracle for whole frames.
std::vector<uint8_t> referenceConversion(unsigned width, unsigned height,
                                         const std::vector<uint8_t>& nv21) {
  auto clamp = [](int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); };
  std::vector<uint8_t> out;
  for (unsigned i = 0; i < height; ++i) {
    for (unsigned j = 0; j < width; ++j) {
      const int y = nv21[i * width + j];
      // Two rows share a chroma row and two columns share a pair, so i is halved and j rounded
      // down to even. In a 37x21 frame the last pixel, row 20 and column 36, gives 777 + 370 + 36
      // = 1183.
      const size_t pair = width * height + (i / 2) * width + (j & ~1u);
      const int c0 = nv21[pair] - 128;
      const int c1 = nv21[pair + 1] - 128;
      out.push_back(clamp(y + 177 * c0 / 100));
      // Each product is divided on its own, truncating toward zero. Y 16 with pair (96, 160) gives
      // c0 = -32 and c1 = 32, so 16 + 10 - 22 = 4; a single division of the summed products would
      // give 5.
      out.push_back(clamp(y - 34 * c0 / 100 - 71 * c1 / 100));
      out.push_back(clamp(y + 140 * c1 / 100));
    }
  }
  return out;
}

// Runs the conversion with the input ending at an unreadable page and the output
// pre-filled with sentinels; returns the written bytes and checks the tail.
std::vector<uint8_t> convert(unsigned width, unsigned height, const std::vector<uint8_t>& nv21) {
  GuardedBuffer input(nv21);
  const size_t outSize = static_cast<size_t>(width) * height * 3;
  std::vector<uint8_t> out(outSize + kTail, kSentinel);
  NV21_T_RGB(width, height, input.data(), out.data());
  for (size_t i = outSize; i < out.size(); ++i) {
    EXPECT_EQ(out[i], kSentinel) << "byte " << i << " past the output was written";
  }
  // Drops the sentinels so that the result has the length of the expected pixels.
  out.resize(outSize);
  return out;
}

struct Vector {
  const char* what;
  unsigned width;
  unsigned height;
  std::vector<uint8_t> nv21;  // exactly the bytes the frame may read
  std::vector<uint8_t> rgb;
};

TEST(Nv21ToRgb, KnownVectors) {
  const Vector cases[] = {
      {"truncation toward zero, clamping below",
       2, 2, {16, 32, 64, 128, 96, 160},
       {0, 4, 60, 0, 20, 76, 8, 52, 108, 72, 116, 172}},
      {"neutral chroma gives grey", 2, 2, {0, 77, 200, 255, 128, 128},
       {0, 0, 0, 77, 77, 77, 200, 200, 200, 255, 255, 255}},
      {"clamping at both ends, V high", 2, 2, {0, 255, 128, 16, 255, 0},
       {224, 47, 0, 255, 255, 76, 255, 175, 0, 240, 63, 0}},
      {"clamping at both ends, U high", 2, 2, {0, 255, 128, 16, 0, 255},
       {0, 0, 177, 29, 208, 255, 0, 81, 255, 0, 0, 193}},
      // Luma 100 everywhere; pair (228, 28) gives (255, 137, 0).
      {"odd width: column 2 takes bytes 8 and 9", 3, 2,
       {100, 100, 100, 100, 100, 100, 128, 128, 228, 28},
       {100, 100, 100, 100, 100, 100, 255, 137, 0, 100, 100, 100, 100, 100, 100, 255, 137, 0}},
      {"odd height: row 2 takes bytes 8 and 9", 2, 3,
       {100, 100, 100, 100, 100, 100, 128, 128, 228, 28},
       {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 255, 137, 0, 255, 137, 0}},
      {"1x1 reads 3 bytes", 1, 1, {100, 228, 28}, {255, 137, 0}},
  };
  for (const Vector& tc : cases) {
    EXPECT_EQ(convert(tc.width, tc.height, tc.nv21), tc.rgb) << tc.what;
  }
}

// Nothing is compared here: the test passes if the calls return.
TEST(Nv21ToRgb, EmptyFramesReadAndWriteNothing) {
  const unsigned sizes[][2] = {{0, 0}, {0, 4}, {4, 0}};
  for (const auto& size : sizes) {
    // Both pointers sit right at an inaccessible page: any access crashes.
    GuardedBuffer input(0);
    GuardedBuffer output(0);
    NV21_T_RGB(size[0], size[1], input.data(), output.data());
  }
}

TEST(Nv21ToRgb, WholeFramesMatchTheFormula) {
  const unsigned sizes[][2] = {{37, 21}, {40, 30}};
  for (const auto& size : sizes) {
    const unsigned w = size[0], h = size[1];
    // With an odd width, the last column's pair ends one byte beyond its row, and the final chroma
    // row has no next row to supply it. So 37x21 needs 777 + 407 + 1 = 1185 bytes.
    const size_t inputSize = w * h + (h + 1) / 2 * w + (w % 2);
    const std::vector<uint8_t> nv21 = vemra::test::randomBytes(inputSize, w * 100 + h);
    EXPECT_EQ(convert(w, h, nv21), referenceConversion(w, h, nv21)) << w << "x" << h;
  }
}

}  // namespace
