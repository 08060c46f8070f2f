// The NV21 conversion behind NV21_T_RGB: the scalar reference and the vector
// paths, each giving the same bytes, and the choice among them at run time.
#ifndef VEMRA_NV21_TO_RGB_H
#define VEMRA_NV21_TO_RGB_H

#include <cstdint>

namespace vemra {

enum class Nv21Path { kScalar, kSse41, kAvx2, kNeon };

const char* nv21PathName(Nv21Path path);

// True when the path is compiled in and the CPU running us can execute it.
bool nv21PathSupported(Nv21Path path);

// The supported path that NV21_T_RGB takes on this CPU.
Nv21Path nv21FastestPath();

// Converts on the given path, which must be supported. Same contract as NV21_T_RGB.
void nv21ToRgb(Nv21Path path, uint32_t width, uint32_t height, const uint8_t* nv21,
               uint8_t* out);

// The pixel-by-pixel conversion in row order: the reference every path must match.
void nv21ToRgbScalar(uint32_t width, uint32_t height, const uint8_t* nv21, uint8_t* out);

// Columns [begin, end) of one image row. `luma` and `out` point at the row's first
// luma and output bytes, `chroma` at the chroma row that serves it; a column reads
// its pair from chroma[j & ~1] and the byte after it. The vector paths finish their
// rows with it.
void nv21RowToRgbScalar(const uint8_t* luma, const uint8_t* chroma, uint8_t* out,
                        uint32_t begin, uint32_t end);

// The vector paths cover a row with blocks from column 0 in steps of `block`, then,
// when the width is no multiple of it, one more block starting here (for `width` >=
// `block`): at the last even column that lets it end within the row, so it reads whole
// chroma pairs and overlaps the block before it, writing the same bytes again. That
// leaves at most the last column of an odd width, and rows narrower than a block, to
// the scalar code, and nothing is read or written that the scalar reference would not.
inline uint32_t nv21LastBlockStart(uint32_t width, uint32_t block) {
  return (width - block) & ~1u;
}

// Columns [converted, width) of `rows` (1 or 2) rows sharing one chroma row, in the
// scalar code: what a vector path's blocks left over.
void nv21FinishRowsScalar(uint32_t width, uint32_t rows, uint32_t converted, const uint8_t* luma,
                          const uint8_t* chroma, uint8_t* out);

#if defined(__x86_64__)
void nv21ToRgbSse41(uint32_t width, uint32_t height, const uint8_t* nv21, uint8_t* out);
void nv21ToRgbAvx2(uint32_t width, uint32_t height, const uint8_t* nv21, uint8_t* out);
#endif
#if defined(__aarch64__)
void nv21ToRgbNeon(uint32_t width, uint32_t height, const uint8_t* nv21, uint8_t* out);
#endif

}  // namespace vemra

#endif  // VEMRA_NV21_TO_RGB_H
