#include "vemra_liveness.h"

#include <cmath>
#include <cstdint>

namespace {

// Differences wrap like 32-bit integers; inputs whose difference does not fit are
// outside the contract, and this keeps them from being undefined behaviour.
int32_t difference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

double getDistance(CvPoint a, CvPoint b) {
  const float dx = static_cast<float>(difference(a.x, b.x));
  const float dy = static_cast<float>(difference(a.y, b.y));
  // dy*dy is rounded on its own and dx*dx enters with it in one fused rounding; the
  // explicit fma keeps x86-64 and AArch64 bit-identical.
  return std::sqrt(std::fma(dx, dx, dy * dy));
}
