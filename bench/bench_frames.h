// The face model and camera frames of a photograph, for the benchmarks.
#ifndef VEMRA_BENCH_FRAMES_H
#define VEMRA_BENCH_FRAMES_H

#include "nv21_frames.h"

#include <opencv2/dnn.hpp>

#include <string>

namespace vemra::bench {

using test::Nv21Frame;

// The face network from $VEMRA_MODEL_DIR (or the folder the build found), loaded
// once; null with `missing` saying why when it cannot be read.
cv::dnn::Net* faceNetwork(std::string& missing);

// The `width` x `height` NV21 frame that a camera at `rotation` and `mirror` delivers
// when its oriented image is astronaut.png from $VEMRA_TESTDATA_DIR, scaled to fit and
// centred on black. False, with `missing` set, when the photograph cannot be read.
bool photographFrame(int width, int height, int rotation, uint8_t mirror, Nv21Frame& frame,
                     std::string& missing);

}  // namespace vemra::bench

#endif  // VEMRA_BENCH_FRAMES_H
