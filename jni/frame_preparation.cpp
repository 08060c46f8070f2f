#include "frame_pipeline.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <limits>

namespace vemra {
namespace {

// Converted rows are turned in bands of this many (even, so that every band starts on
// a chroma row): small enough for a band to stay in cache between its conversion and
// its placement, tall enough that each row of a transposed band is a few cache lines.
constexpr int kBandRows = 32;

// The turn and mirror folded into one placement: an optional transpose followed by at
// most one flip. Two successive flips on the same axis cancel, so
//   90         = transpose, flip rows         90  + mirror = transpose, flip both
//   180        = flip both                    180 + mirror = flip rows
//   270        = transpose                    270 + mirror = transpose, flip columns
//   otherwise  = nothing                      otherwise + mirror = flip columns
enum class Flip { kNone, kRows, kColumns, kBoth };

struct Placement {
  bool transpose;
  Flip flip;
};

Placement placementFor(int32_t rotation, uint8_t mirror) {
  const bool mirrored = mirror == 1;
  if (rotation == 90) return {true, mirrored ? Flip::kBoth : Flip::kRows};
  if (rotation == 180) return {false, mirrored ? Flip::kRows : Flip::kBoth};
  if (rotation == 270) return {true, mirrored ? Flip::kColumns : Flip::kNone};
  return {false, mirrored ? Flip::kColumns : Flip::kNone};
}

int flipCode(Flip flip) {
  switch (flip) {
    case Flip::kRows: return 0;
    case Flip::kColumns: return 1;
    default: return -1;
  }
}

// Converts the frame band by band, each straight into its place in `oriented`.
// cv::transpose and cv::flip run on one thread; banding lets OpenCV's workers share the
// turn, and each band is converted, flipped and placed while it is still in cache.
class OrientBands : public cv::ParallelLoopBody {
 public:
  OrientBands(const uint8_t* frame, int width, int height, Placement placement, cv::Mat& oriented)
      : luma_(height, width, CV_8UC1, const_cast<uint8_t*>(frame)),
        chroma_(height / 2, width / 2, CV_8UC2,
                const_cast<uint8_t*>(frame) + static_cast<size_t>(width) * height),
        placement_(placement),
        oriented_(oriented) {}

  void operator()(const cv::Range& bands) const override {
    const int height = luma_.rows;
    cv::Mat converted;  // one band, reused within this share of the work
    for (int band = bands.start; band < bands.end; ++band) {
      const int top = band * kBandRows;
      const int bottom = std::min(top + kBandRows, height);
      const cv::Mat luma = luma_.rowRange(top, bottom);
      const cv::Mat chroma = chroma_.rowRange(top / 2, bottom / 2);
      // Where the band's rows end up: the same rows, the mirrored rows, or (after a
      // transpose) the same or mirrored columns.
      const bool reversed =
          placement_.flip == Flip::kBoth ||
          (placement_.flip == (placement_.transpose ? Flip::kColumns : Flip::kRows));
      const int first = reversed ? height - bottom : top;
      const int last = reversed ? height - top : bottom;

      if (!placement_.transpose) {
        cv::Mat target = oriented_.rowRange(first, last);
        if (placement_.flip == Flip::kNone || placement_.flip == Flip::kColumns) {
          cv::cvtColorTwoPlane(luma, chroma, target, cv::COLOR_YUV2BGR_NV21);
          if (placement_.flip == Flip::kColumns) cv::flip(target, target, 1);
        } else {
          cv::cvtColorTwoPlane(luma, chroma, converted, cv::COLOR_YUV2BGR_NV21);
          cv::flip(converted, target, flipCode(placement_.flip));
        }
      } else {
        // A flip after the transpose is the transposed flip on the other axis before it.
        cv::cvtColorTwoPlane(luma, chroma, converted, cv::COLOR_YUV2BGR_NV21);
        switch (placement_.flip) {
          case Flip::kRows: cv::flip(converted, converted, 1); break;
          case Flip::kColumns: cv::flip(converted, converted, 0); break;
          case Flip::kBoth: cv::flip(converted, converted, -1); break;
          case Flip::kNone: break;
        }
        cv::Mat target = oriented_.colRange(first, last);
        cv::transpose(converted, target);
      }
    }
  }

 private:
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
  const int bands = (height + kBandRows - 1) / kBandRows;
  cv::parallel_for_(cv::Range(0, bands), OrientBands(frameBytes, width, height, placement, image));
  return image;
}

int32_t measureDarkFlag(const cv::Mat& oriented) {
  cv::Mat grey;
  cv::cvtColor(oriented, grey, cv::COLOR_BGR2GRAY, 0);
  return cv::mean(grey, cv::noArray())[0] < 60.0 ? -1 : 0;
}

}  // namespace vemra
