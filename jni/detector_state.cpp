#include "detector_state.h"

#include "vemra_liveness.h"

// Defined in one unit so that meanValues is set before net is constructed, and net
// is destroyed (at unload or exit) before anything defined above it.
const cv::Scalar meanValues(104.0, 177.0, 123.0, 0.0);

cv::dnn::Net net;

// Zero-initialised: no start-up code writes them.
int mMinSize;
int mMaxSize;

namespace vemra {

std::mutex netMutex;

}  // namespace vemra
