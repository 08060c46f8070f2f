// Process-wide state shared by the JNI methods, beyond what vemra_liveness.h exports.
#ifndef VEMRA_DETECTOR_STATE_H
#define VEMRA_DETECTOR_STATE_H

#include <opencv2/core.hpp>

#include <mutex>

// Per-channel mean (blue, green, red) that the face model expects subtracted.
extern const cv::Scalar meanValues;

namespace vemra {

// Guards `net`. Hosts call from one thread at a time; the lock turns a host's
// threading mistake into waiting instead of a network freed under a running call.
extern std::mutex netMutex;

}  // namespace vemra

#endif  // VEMRA_DETECTOR_STATE_H
