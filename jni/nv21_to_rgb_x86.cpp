// The SSE4.1 and AVX2 paths. The library stays baseline x86-64: only the functions
// marked with a target below use those instructions, and the dispatcher calls them
// after asking the CPU. Nothing here is inline in a header, so no baseline caller can
// end up with a copy compiled for a newer CPU.
#if defined(__x86_64__)

#include "nv21_to_rgb.h"

#include <immintrin.h>

#include <cstddef>

#define VEMRA_SSE41 __attribute__((target("sse4.1")))
#define VEMRA_AVX2 __attribute__((target("avx2")))
#define VEMRA_INLINE_SSE41 __attribute__((target("sse4.1"), always_inline)) inline
#define VEMRA_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline

namespace vemra {

namespace {

// Both paths work in 16-bit lanes: one lane per chroma pair, holding the pair's
// terms, and its two columns' luma split into even and odd columns. A 128-bit lane
// of 16 pixels then packs each output byte of the pixels as even columns first:
// pixel p of the lane sits at p / 2, or 8 + p / 2 when p is odd.
//
// The lane's 48 output bytes (byte 3p + c is byte c of pixel p) form three 16-byte
// parts. At any position b, the bytes b, 16 + b and 32 + b of the three parts belong
// to three different c, so one shuffle of each packed byte c puts its values where
// whichever part needs them, and two blends per part pick them out.
struct InterleaveMasks {
  alignas(16) int8_t gather[3][16];  // [byte c][position]: where its value comes from
  alignas(16) int8_t pick[3][2][16];  // [part][byte 1, byte 2]: high bit where it is taken
};

constexpr InterleaveMasks makeInterleaveMasks() {
  InterleaveMasks masks{};
  for (int part = 0; part < 3; ++part) {
    for (int b = 0; b < 16; ++b) {
      const int byte = 16 * part + b;
      const int pixel = byte / 3;
      const int c = byte % 3;
      masks.gather[c][b] = static_cast<int8_t>(pixel % 2 == 0 ? pixel / 2 : 8 + pixel / 2);
      if (c != 0) masks.pick[part][c - 1][b] = static_cast<int8_t>(0x80);
    }
  }
  return masks;
}

constexpr InterleaveMasks kMasks = makeInterleaveMasks();

// T(k * c), the product divided by 100 and truncated toward zero, by a multiply-high
// with the coefficient folded in: with M = ceil(8192 * k / 100), c * M / 8192
// rounded down equals k * c / 100 rounded down for every chroma value c from -128
// to 127 and each of our four k; a negative c then needs one added for truncation
// toward zero. The lanes hold c * 256, so the multiply-high gives c * M / 256 and
// 5 more bits make it / 8192. The exhaustive test checks every c.
constexpr int kQuotientShift = 5;
constexpr short kFirst0 = 14500;   // k = 177, applied to c0
constexpr short kSecond0 = 2786;   // k = 34, c0
constexpr short kSecond1 = 5817;   // k = 71, c1
constexpr short kThird1 = 11469;   // k = 140, c1

namespace sse41 {

// Per chroma pair, the amount added to luma for each output byte.
struct Terms {
  __m128i first;   // T(177 * c0)
  __m128i second;  // -(T(34 * c0) + T(71 * c1))
  __m128i third;   // T(140 * c1)
};

// k * c / 100 rounded down, for c * 256 in each lane.
VEMRA_INLINE_SSE41 __m128i quotient(__m128i scaled, short multiplier) {
  return _mm_srai_epi16(_mm_mulhi_epi16(scaled, _mm_set1_epi16(multiplier)), kQuotientShift);
}

// 8 chroma pairs, 16 columns.
VEMRA_INLINE_SSE41 Terms chromaTerms(const uint8_t* chroma) {
  const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma));
  // (byte - 128) * 256 is the byte in the high half with its top bit flipped.
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i c0 = _mm_xor_si128(_mm_slli_epi16(pairs, 8), flip);
  const __m128i c1 =
      _mm_xor_si128(_mm_and_si128(pairs, _mm_set1_epi16(static_cast<short>(0xFF00))), flip);
  // All ones in a lane whose chroma value is negative: subtracting adds 1.
  const __m128i negative0 = _mm_srai_epi16(c0, 15);
  const __m128i negative1 = _mm_srai_epi16(c1, 15);
  Terms terms;
  terms.first = _mm_sub_epi16(quotient(c0, kFirst0), negative0);
  terms.second = _mm_sub_epi16(
      _mm_sub_epi16(_mm_add_epi16(negative0, negative1), quotient(c0, kSecond0)),
      quotient(c1, kSecond1));
  terms.third = _mm_sub_epi16(quotient(c1, kThird1), negative1);
  return terms;
}

VEMRA_INLINE_SSE41 __m128i load(const int8_t (&mask)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

// The three 16-byte parts of 16 pixels' output from their packed bytes.
struct Parts {
  __m128i part[3];
};

VEMRA_INLINE_SSE41 __m128i pick(int part, __m128i first, __m128i second, __m128i third) {
  return _mm_blendv_epi8(_mm_blendv_epi8(first, second, load(kMasks.pick[part][0])), third,
                         load(kMasks.pick[part][1]));
}

VEMRA_INLINE_SSE41 Parts interleave(__m128i first, __m128i second, __m128i third) {
  const __m128i spreadFirst = _mm_shuffle_epi8(first, load(kMasks.gather[0]));
  const __m128i spreadSecond = _mm_shuffle_epi8(second, load(kMasks.gather[1]));
  const __m128i spreadThird = _mm_shuffle_epi8(third, load(kMasks.gather[2]));
  return {{pick(0, spreadFirst, spreadSecond, spreadThird),
           pick(1, spreadFirst, spreadSecond, spreadThird),
           pick(2, spreadFirst, spreadSecond, spreadThird)}};
}

// 16 columns of one row: 16 luma bytes in, 48 output bytes out.
VEMRA_INLINE_SSE41 void convertRow(const uint8_t* luma, const Terms& terms, uint8_t* out) {
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
  const __m128i even = _mm_and_si128(y, _mm_set1_epi16(0x00FF));
  const __m128i odd = _mm_srli_epi16(y, 8);
  // Saturating packs clamp to 0..255, as the formula does.
  const __m128i first = _mm_packus_epi16(_mm_add_epi16(even, terms.first),
                                         _mm_add_epi16(odd, terms.first));
  const __m128i second = _mm_packus_epi16(_mm_add_epi16(even, terms.second),
                                          _mm_add_epi16(odd, terms.second));
  const __m128i third = _mm_packus_epi16(_mm_add_epi16(even, terms.third),
                                         _mm_add_epi16(odd, terms.third));
  const Parts parts = interleave(first, second, third);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), parts.part[0]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), parts.part[1]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), parts.part[2]);
}

constexpr uint32_t kBlock = 16;

// kBlock columns from an even column, of one row or of the two rows that share
// the chroma row.
template <bool kTwoRows>
VEMRA_INLINE_SSE41 void convertBlock(const uint8_t* luma, uint32_t width, const uint8_t* chroma,
                                     uint8_t* out) {
  const Terms terms = chromaTerms(chroma);
  convertRow(luma, terms, out);
  if (kTwoRows) convertRow(luma + width, terms, out + size_t{3} * width);
}

template <bool kTwoRows>
VEMRA_INLINE_SSE41 void convertRows(uint32_t width, const uint8_t* luma, const uint8_t* chroma,
                                    uint8_t* out) {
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

}  // namespace sse41

namespace avx2 {

// As in the SSE4.1 path, 128-bit lane by lane: 16 chroma pairs, 32 columns.
struct Terms {
  __m256i first;
  __m256i second;
  __m256i third;
};

VEMRA_INLINE_AVX2 __m256i quotient(__m256i scaled, short multiplier) {
  return _mm256_srai_epi16(_mm256_mulhi_epi16(scaled, _mm256_set1_epi16(multiplier)),
                           kQuotientShift);
}

VEMRA_INLINE_AVX2 Terms chromaTerms(const uint8_t* chroma) {
  const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma));
  const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i c0 = _mm256_xor_si256(_mm256_slli_epi16(pairs, 8), flip);
  const __m256i c1 = _mm256_xor_si256(
      _mm256_and_si256(pairs, _mm256_set1_epi16(static_cast<short>(0xFF00))), flip);
  const __m256i negative0 = _mm256_srai_epi16(c0, 15);
  const __m256i negative1 = _mm256_srai_epi16(c1, 15);
  Terms terms;
  terms.first = _mm256_sub_epi16(quotient(c0, kFirst0), negative0);
  terms.second = _mm256_sub_epi16(
      _mm256_sub_epi16(_mm256_add_epi16(negative0, negative1), quotient(c0, kSecond0)),
      quotient(c1, kSecond1));
  terms.third = _mm256_sub_epi16(quotient(c1, kThird1), negative1);
  return terms;
}

VEMRA_INLINE_AVX2 __m256i load(const int8_t (&mask)[16]) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

struct Parts {
  __m256i part[3];
};

VEMRA_INLINE_AVX2 __m256i pick(int part, __m256i first, __m256i second, __m256i third) {
  return _mm256_blendv_epi8(_mm256_blendv_epi8(first, second, load(kMasks.pick[part][0])),
                            third, load(kMasks.pick[part][1]));
}

VEMRA_INLINE_AVX2 Parts interleave(__m256i first, __m256i second, __m256i third) {
  const __m256i spreadFirst = _mm256_shuffle_epi8(first, load(kMasks.gather[0]));
  const __m256i spreadSecond = _mm256_shuffle_epi8(second, load(kMasks.gather[1]));
  const __m256i spreadThird = _mm256_shuffle_epi8(third, load(kMasks.gather[2]));
  return {{pick(0, spreadFirst, spreadSecond, spreadThird),
           pick(1, spreadFirst, spreadSecond, spreadThird),
           pick(2, spreadFirst, spreadSecond, spreadThird)}};
}

// 32 columns of one row: 32 luma bytes in, 96 output bytes out.
VEMRA_INLINE_AVX2 void convertRow(const uint8_t* luma, const Terms& terms, uint8_t* out) {
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
  const __m256i even = _mm256_and_si256(y, _mm256_set1_epi16(0x00FF));
  const __m256i odd = _mm256_srli_epi16(y, 8);
  const __m256i first = _mm256_packus_epi16(_mm256_add_epi16(even, terms.first),
                                            _mm256_add_epi16(odd, terms.first));
  const __m256i second = _mm256_packus_epi16(_mm256_add_epi16(even, terms.second),
                                             _mm256_add_epi16(odd, terms.second));
  const __m256i third = _mm256_packus_epi16(_mm256_add_epi16(even, terms.third),
                                            _mm256_add_epi16(odd, terms.third));
  // Lane 0 holds parts 0..2 of columns 0..15, lane 1 those of columns 16..31.
  const Parts parts = interleave(first, second, third);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute2x128_si256(parts.part[0], parts.part[1], 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      _mm256_permute2x128_si256(parts.part[2], parts.part[0], 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                      _mm256_permute2x128_si256(parts.part[1], parts.part[2], 0x31));
}

constexpr uint32_t kBlock = 32;

template <bool kTwoRows>
VEMRA_INLINE_AVX2 void convertBlock(const uint8_t* luma, uint32_t width, const uint8_t* chroma,
                                    uint8_t* out) {
  const Terms terms = chromaTerms(chroma);
  convertRow(luma, terms, out);
  if (kTwoRows) convertRow(luma + width, terms, out + size_t{3} * width);
}

template <bool kTwoRows>
VEMRA_INLINE_AVX2 void convertRows(uint32_t width, const uint8_t* luma, const uint8_t* chroma,
                                   uint8_t* out) {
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

}  // namespace avx2

}  // namespace

// Two rows at a time, so that the two rows of each chroma row share its terms.
VEMRA_SSE41 void nv21ToRgbSse41(uint32_t width, uint32_t height, const uint8_t* nv21,
                                uint8_t* out) {
  const size_t lumaSize = size_t{width} * height;
  for (uint32_t i = 0; i < height; i += 2) {
    const uint8_t* luma = nv21 + size_t{i} * width;
    const uint8_t* chroma = nv21 + lumaSize + size_t{i / 2} * width;
    uint8_t* rowOut = out + size_t{3} * i * width;
    if (i + 1 < height) {
      sse41::convertRows<true>(width, luma, chroma, rowOut);
    } else {
      sse41::convertRows<false>(width, luma, chroma, rowOut);
    }
  }
}

VEMRA_AVX2 void nv21ToRgbAvx2(uint32_t width, uint32_t height, const uint8_t* nv21,
                              uint8_t* out) {
  const size_t lumaSize = size_t{width} * height;
  for (uint32_t i = 0; i < height; i += 2) {
    const uint8_t* luma = nv21 + size_t{i} * width;
    const uint8_t* chroma = nv21 + lumaSize + size_t{i / 2} * width;
    uint8_t* rowOut = out + size_t{3} * i * width;
    if (i + 1 < height) {
      avx2::convertRows<true>(width, luma, chroma, rowOut);
    } else {
      avx2::convertRows<false>(width, luma, chroma, rowOut);
    }
  }
}

}  // namespace vemra

#endif  // __x86_64__
