#include "frame_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vemra {
namespace {

// The arithmetic is that of 32-bit integers; it runs in 64 bits so that boxes near
// the ends of the range saturate instead of overflowing.
int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::optional<FaceBox> squareFaceBox(const FaceBox& raw, int32_t width, int32_t height,
                                     int32_t rotation) {
  // The limits follow the rotation the host names, turned image or not: 45 or 450
  // exchange them too, though such values leave the image unturned.
  const bool quarterTurn = rotation % 180 != 0;
  const int64_t limitWidth = quarterTurn ? height : width;
  const int64_t limitHeight = quarterTurn ? width : height;
  if (!(raw.width < limitWidth && raw.height < limitHeight)) return std::nullopt;

  const int64_t halfDifference = std::llabs(int64_t{raw.height} - raw.width) >> 1;
  const bool widen = raw.width < raw.height;
  const int64_t position = widen ? raw.x : raw.y;
  const int64_t size = widen ? raw.width : raw.height;
  const int64_t limit = widen ? limitWidth : limitHeight;

  // Grow both ends by the same amount, at most up to the near edge and the far
  // limit; when the box already starts before 0 or ends past the limit the shift is
  // negative and the side shrinks.
  const int64_t shift = std::min({halfDifference, position, limit - position - size});
  const int32_t newPosition = saturate(position - shift);
  const int32_t newSize = saturate(size + 2 * shift);

  FaceBox squared = raw;
  if (widen) {
    squared.x = newPosition;
    squared.width = newSize;
  } else {
    squared.y = newPosition;
    squared.height = newSize;
  }
  return squared;
}

}  // namespace vemra
