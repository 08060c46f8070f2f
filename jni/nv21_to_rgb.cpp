#include "vemra_liveness.h"

#include <cstdint>

namespace {

uint8_t clampToByte(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

}  // namespace

void NV21_T_RGB(unsigned int width, unsigned int height, unsigned char* nv21,
                unsigned char* out) {
  const uint32_t lumaSize = width * height;
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t chromaRow = lumaSize + (i / 2) * width;
    for (uint32_t j = 0; j < width; ++j) {
      const int32_t y = nv21[i * width + j];
      const uint32_t pair = chromaRow + (j & ~1u);
      const int32_t c0 = int32_t{nv21[pair]} - 128;      // V in an NV21 frame
      const int32_t c1 = int32_t{nv21[pair + 1]} - 128;  // U
      // Each product is divided on its own, truncating toward zero.
      unsigned char* pixel = out + 3 * (i * width + j);
      pixel[0] = clampToByte(y + (177 * c0) / 100);
      pixel[1] = clampToByte(y - (34 * c0) / 100 - (71 * c1) / 100);
      pixel[2] = clampToByte(y + (140 * c1) / 100);
    }
  }
}
