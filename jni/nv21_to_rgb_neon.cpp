// The NEON path, part of the AArch64 baseline: the same arithmetic as the x86 paths,
// in 16-bit lanes, 32 columns a block.
#if defined(__aarch64__)

#include "nv21_to_rgb.h"

#include <arm_neon.h>

#include <cstddef>

namespace vemra {

namespace {

constexpr uint32_t kBlock = 32;

// Per chroma pair, the amount added to luma for each output byte; [0] for pairs
// 0..7 of the block, [1] for pairs 8..15.
struct Terms {
  int16x8_t first[2];   // T(177 * c0)
  int16x8_t second[2];  // -(T(34 * c0) + T(71 * c1))
  int16x8_t third[2];   // T(140 * c1)
};

// T(k * c) by a multiply-high with the coefficient folded in, as on x86: with
// M = ceil(8192 * k / 100), c * M / 8192 rounded down equals k * c / 100 rounded down
// for every chroma value c from -128 to 127 and each of our four k; a negative c
// then needs one added for truncation toward zero. The lanes hold c * 256; the doubling multiply-high gives
// c * M / 128 (it saturates only for -2^15 * -2^15), 6 more bits make it / 8192.
// The exhaustive test checks every c.
constexpr int kQuotientShift = 6;
constexpr int16_t kFirst0 = 14500;   // k = 177, applied to c0
constexpr int16_t kSecond0 = 2786;   // k = 34, c0
constexpr int16_t kSecond1 = 5817;   // k = 71, c1
constexpr int16_t kThird1 = 11469;   // k = 140, c1

inline int16x8_t quotient(int16x8_t scaled, int16_t multiplier) {
  return vshrq_n_s16(vqdmulhq_n_s16(scaled, multiplier), kQuotientShift);
}

// (byte - 128) * 256 is the byte in the high half with its top bit flipped.
inline int16x8_t scaledChroma(uint8x8_t bytes) {
  return vreinterpretq_s16_u16(veorq_u16(vshll_n_u8(bytes, 8), vdupq_n_u16(0x8000)));
}

inline void halfTerms(int16x8_t c0, int16x8_t c1, Terms& terms, int half) {
  // All ones in a lane whose chroma value is negative: subtracting adds 1.
  const int16x8_t negative0 = vshrq_n_s16(c0, 15);
  const int16x8_t negative1 = vshrq_n_s16(c1, 15);
  terms.first[half] = vsubq_s16(quotient(c0, kFirst0), negative0);
  terms.second[half] = vsubq_s16(
      vsubq_s16(vaddq_s16(negative0, negative1), quotient(c0, kSecond0)),
      quotient(c1, kSecond1));
  terms.third[half] = vsubq_s16(quotient(c1, kThird1), negative1);
}

inline Terms chromaTerms(const uint8_t* chroma) {
  const uint8x16x2_t pairs = vld2q_u8(chroma);  // [0]: first bytes, [1]: second bytes
  Terms terms;
  halfTerms(scaledChroma(vget_low_u8(pairs.val[0])), scaledChroma(vget_low_u8(pairs.val[1])),
            terms, 0);
  halfTerms(scaledChroma(vget_high_u8(pairs.val[0])), scaledChroma(vget_high_u8(pairs.val[1])),
            terms, 1);
  return terms;
}

// 16 luma bytes plus their terms, clamped to 0..255 by the saturating narrowing.
inline uint8x16_t addClamped(uint8x16_t luma, const int16x8_t (&term)[2]) {
  const int16x8_t low = vreinterpretq_s16_u16(
      vaddw_u8(vreinterpretq_u16_s16(term[0]), vget_low_u8(luma)));
  const int16x8_t high =
      vreinterpretq_s16_u16(vaddw_high_u8(vreinterpretq_u16_s16(term[1]), luma));
  return vqmovun_high_s16(vqmovun_s16(low), high);
}

// 32 columns of one row: 32 luma bytes in, 96 output bytes out.
inline void convertRow(const uint8_t* luma, const Terms& terms, uint8_t* out) {
  const uint8x16x2_t y = vld2q_u8(luma);  // [0]: even columns, [1]: odd columns
  const uint8x16_t firstEven = addClamped(y.val[0], terms.first);
  const uint8x16_t firstOdd = addClamped(y.val[1], terms.first);
  const uint8x16_t secondEven = addClamped(y.val[0], terms.second);
  const uint8x16_t secondOdd = addClamped(y.val[1], terms.second);
  const uint8x16_t thirdEven = addClamped(y.val[0], terms.third);
  const uint8x16_t thirdOdd = addClamped(y.val[1], terms.third);
  const uint8x16x3_t low = {{vzip1q_u8(firstEven, firstOdd), vzip1q_u8(secondEven, secondOdd),
                             vzip1q_u8(thirdEven, thirdOdd)}};
  const uint8x16x3_t high = {{vzip2q_u8(firstEven, firstOdd), vzip2q_u8(secondEven, secondOdd),
                              vzip2q_u8(thirdEven, thirdOdd)}};
  vst3q_u8(out, low);
  vst3q_u8(out + 48, high);
}

template <bool kTwoRows>
inline void convertBlock(const uint8_t* luma, uint32_t width, const uint8_t* chroma,
                         uint8_t* out) {
  const Terms terms = chromaTerms(chroma);
  convertRow(luma, terms, out);
  if (kTwoRows) convertRow(luma + width, terms, out + size_t{3} * width);
}

// As on x86: blocks from column 0, then one block ending at the last even column
// boundary, overlapping the previous one; the last column of an odd width and rows
// narrower than a block take the scalar code.
template <bool kTwoRows>
void convertRows(uint32_t width, const uint8_t* luma, const uint8_t* chroma, uint8_t* out) {
  uint32_t converted = 0;
  if (width >= kBlock) {
    for (uint32_t j = 0; j + kBlock <= width; j += kBlock) {
      convertBlock<kTwoRows>(luma + j, width, chroma + j, out + size_t{3} * j);
    }
    const uint32_t last = nv21LastBlockStart(width, kBlock);
    if (last % kBlock != 0) {
      convertBlock<kTwoRows>(luma + last, width, chroma + last, out + size_t{3} * last);
    }
    converted = last + kBlock;
  }
  nv21FinishRowsScalar(width, kTwoRows ? 2 : 1, converted, luma, chroma, out);
}

}  // namespace

void nv21ToRgbNeon(uint32_t width, uint32_t height, const uint8_t* nv21, uint8_t* out) {
  const size_t lumaSize = size_t{width} * height;
  for (uint32_t i = 0; i < height; i += 2) {
    const uint8_t* luma = nv21 + size_t{i} * width;
    const uint8_t* chroma = nv21 + lumaSize + size_t{i / 2} * width;
    uint8_t* rowOut = out + size_t{3} * i * width;
    if (i + 1 < height) {
      convertRows<true>(width, luma, chroma, rowOut);
    } else {
      convertRows<false>(width, luma, chroma, rowOut);
    }
  }
}

}  // namespace vemra

#endif  // __aarch64__
