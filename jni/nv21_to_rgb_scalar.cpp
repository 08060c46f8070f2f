/*
 * Converts NV21 frames one pixel at a time in 32-bit integer arithmetic. The whole-frame loop and
 * the row function both reach the same per-pixel formula, so leftover columns follow the same
 * rounding and clamping as a full scalar conversion.
 */
#include "nv21_to_rgb.h"

#include <cstddef>

namespace vemra {

namespace {

uint8_t clampToByte(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// c0 is the pair's first byte (V in an NV21 frame), c1 the second (U), both - 128.
inline void convertPixel(int32_t y, int32_t c0, int32_t c1, uint8_t* pixel) {
  // Each product is divided on its own, truncating toward zero.
  pixel[0] = clampToByte(y + (177 * c0) / 100);
  // With c0 = c1 = -128 the quotients are -43 and -90, adding 133; dividing the summed products
  // once would add 134.
  pixel[1] = clampToByte(y - (34 * c0) / 100 - (71 * c1) / 100);
  pixel[2] = clampToByte(y + (140 * c1) / 100);
}

}  // namespace

void nv21ToRgbScalar(uint32_t width, uint32_t height, const uint8_t* nv21, uint8_t* out) {
  const uint32_t lumaSize = width * height;
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t chromaRow = lumaSize + (i / 2) * width;
    for (uint32_t j = 0; j < width; ++j) {
      // Clearing the low bit makes columns 2 and 3 share the pair at offset 2.
      const uint32_t pair = chromaRow + (j & ~1u);
      convertPixel(nv21[i * width + j], int32_t{nv21[pair]} - 128,
                   int32_t{nv21[pair + 1]} - 128, out + 3 * (i * width + j));
    }
  }
}

void nv21RowToRgbScalar(const uint8_t* luma, const uint8_t* chroma, uint8_t* out,
                        uint32_t begin, uint32_t end) {
  for (uint32_t j = begin; j < end; ++j) {
    const uint8_t* pair = chroma + (j & ~1u);
    convertPixel(luma[j], int32_t{pair[0]} - 128, int32_t{pair[1]} - 128, out + 3 * j);
  }
}

void nv21FinishRowsScalar(uint32_t width, uint32_t rows, uint32_t converted, const uint8_t* luma,
                          const uint8_t* chroma, uint8_t* out) {
  // When converted equals width, each row's loop is empty and nothing is written.
  for (uint32_t r = 0; r < rows; ++r) {
    nv21RowToRgbScalar(luma + size_t{r} * width, chroma, out + size_t{3} * r * width,
                       converted, width);
  }
}

}  // namespace vemra
