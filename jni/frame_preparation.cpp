#include "frame_pipeline.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <limits>

namespace vemra {
namespace {

// The frame is converted in tiles, each placed straight where the turn and mirror put
// it while it is still in cache. Tiles start on even rows and columns, so that each
// has whole chroma pairs. Unturned tiles are bands of whole rows. Turned ones are
// column strips cut into tiles, one strip per task: a strip fills its own rows of the
// turned image, so that no two workers fault on the same fresh page, and each tile
// hands every row it fills 3 * kTurnedTileRows bytes at once.
constexpr int kBandRows = 64;
constexpr int kTurnedTileRows = 256;
constexpr int kTurnedTileColumns = 64;

// The turn and mirror folded into one placement: an optional transpose followed by at
// most one flip. Two successive flips on the same axis cancel, so
//   90         = transpose, flip rows         90  + mirror = transpose, flip both
//   180        = flip both                    180 + mirror = flip rows
//   270        = transpose                    270 + mirror = transpose, flip columns
//   otherwise  = nothing                      otherwise + mirror = flip columns
struct Placement {
  bool transpose;
  bool reverseRows;     // of the oriented image
  bool reverseColumns;  // of the oriented image
};

Placement placementFor(int32_t rotation, uint8_t mirror) {
  const bool mirrored = mirror == 1;
  if (rotation == 90) return {true, true, mirrored};
  if (rotation == 180) return {false, true, !mirrored};
  if (rotation == 270) return {true, false, mirrored};
  return {false, false, mirrored};
}

// OpenCV's flip code for reversing rows and/or columns; 2 for neither.
int flipCode(bool rows, bool columns) {
  if (rows && columns) return -1;
  if (rows) return 0;
  if (columns) return 1;
  return 2;
}

// [first, last) of `extent` counted from the far end when `reversed`.
cv::Range place(int first, int last, int extent, bool reversed) {
  return reversed ? cv::Range(extent - last, extent - first) : cv::Range(first, last);
}

// cv::transpose and cv::flip run on one thread; tiling lets OpenCV's workers share the
// turn as they share the conversion.
class OrientTiles : public cv::ParallelLoopBody {
 public:
  OrientTiles(const uint8_t* frame, int width, int height, Placement placement, cv::Mat& oriented)
      : luma_(height, width, CV_8UC1, const_cast<uint8_t*>(frame)),
        chroma_(height / 2, width / 2, CV_8UC2,
                const_cast<uint8_t*>(frame) + static_cast<size_t>(width) * height),
        placement_(placement),
        oriented_(oriented) {}

  // Bands, or strips when turned.
  int tasks() const {
    return placement_.transpose ? (luma_.cols + kTurnedTileColumns - 1) / kTurnedTileColumns
                                : (luma_.rows + kBandRows - 1) / kBandRows;
  }

  void operator()(const cv::Range& tasks) const override {
    for (int task = tasks.start; task < tasks.end; ++task) {
      if (placement_.transpose) {
        turnStrip(task);
      } else {
        placeBand(task);
      }
    }
  }

 private:
  void placeBand(int band) const {
    const int height = luma_.rows;
    const int width = luma_.cols;
    const int top = band * kBandRows;
    const int bottom = std::min(top + kBandRows, height);
    // Converted into its place, then flipped there.
    cv::Mat target = oriented_(place(top, bottom, height, placement_.reverseRows),
                               place(0, width, width, placement_.reverseColumns));
    cv::cvtColorTwoPlane(luma_.rowRange(top, bottom), chroma_.rowRange(top / 2, bottom / 2),
                         target, cv::COLOR_YUV2BGR_NV21);
    const int code = flipCode(placement_.reverseRows, placement_.reverseColumns);
    if (code != 2) cv::flip(target, target, code);
  }

  void turnStrip(int strip) const {
    const int height = luma_.rows;
    const int width = luma_.cols;
    const int left = strip * kTurnedTileColumns;
    const int right = std::min(left + kTurnedTileColumns, width);
    // Each tile is converted here first. On the stack (48 KiB), since as a heap block
    // it would be allocated again for every strip of every frame.
    alignas(64) uint8_t scratch[kTurnedTileRows * kTurnedTileColumns * 3];
    for (int top = 0; top < height; top += kTurnedTileRows) {
      const int bottom = std::min(top + kTurnedTileRows, height);
      cv::Mat converted(bottom - top, right - left, CV_8UC3, scratch);
      cv::cvtColorTwoPlane(luma_(cv::Range(top, bottom), cv::Range(left, right)),
                           chroma_(cv::Range(top / 2, bottom / 2), cv::Range(left / 2, right / 2)),
                           converted, cv::COLOR_YUV2BGR_NV21);
      // The frame's columns become rows: reversing the oriented image's rows is
      // reversing the tile's columns before the transpose, and the other way round.
      const int code = flipCode(placement_.reverseColumns, placement_.reverseRows);
      if (code != 2) cv::flip(converted, converted, code);
      cv::Mat target = oriented_(place(left, right, width, placement_.reverseRows),
                                 place(top, bottom, height, placement_.reverseColumns));
      cv::transpose(converted, target);
    }
  }

  cv::Mat luma_;
  cv::Mat chroma_;
  Placement placement_;
  cv::Mat& oriented_;
};

}  // namespace

cv::Mat prepareFrame(const uint8_t* frameBytes, int32_t width, int32_t height,
                     int32_t rotation, uint8_t mirror) {
  // Negative sizes are refused before the view is laid over the bytes, so that no
  // later stage can read through a view of nonsense dimensions.
  CV_Assert(width >= 0 && height >= 0);
  const int64_t viewRows = (3 * int64_t{height}) / 2;
  CV_Assert(viewRows <= std::numeric_limits<int>::max());

  // Luma rows followed by the interleaved VU rows, read in place: no copy.
  const cv::Mat view(static_cast<int>(viewRows), width, CV_8UC1,
                     const_cast<uint8_t*>(frameBytes));

  cv::Mat image;
  if (view.empty() || width % 2 != 0 || height % 2 != 0) {
    // The whole-frame conversion raises OpenCV's own error for these frames.
    image.create(height, width, CV_8UC3);
    cv::cvtColor(view, image, cv::COLOR_YUV2BGR_NV21, 0);
    return image;
  }

  // The oriented image is made at its final size and every converted pixel is written
  // once, to where the turn and mirror put it: the same pixels as converting, then
  // transposing and flipping the whole image, without the passes over it.
  const Placement placement = placementFor(rotation, mirror);
  if (placement.transpose) {
    image.create(width, height, CV_8UC3);
  } else {
    image.create(height, width, CV_8UC3);
  }
  const OrientTiles tiles(frameBytes, width, height, placement, image);
  cv::parallel_for_(cv::Range(0, tiles.tasks()), tiles);
  return image;
}

int32_t measureDarkFlag(const cv::Mat& oriented) {
  cv::Mat grey;
  cv::cvtColor(oriented, grey, cv::COLOR_BGR2GRAY, 0);
  return cv::mean(grey, cv::noArray())[0] < 60.0 ? -1 : 0;
}

}  // namespace vemra
