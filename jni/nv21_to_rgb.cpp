#include "nv21_to_rgb.h"

#include "vemra_liveness.h"

namespace vemra {

const char* nv21PathName(Nv21Path path) {
  switch (path) {
    case Nv21Path::kScalar: return "scalar";
    case Nv21Path::kSse41: return "sse4.1";
    case Nv21Path::kAvx2: return "avx2";
    case Nv21Path::kNeon: return "neon";
  }
  return "?";
}

bool nv21PathSupported(Nv21Path path) {
  switch (path) {
    case Nv21Path::kScalar:
      return true;
#if defined(__x86_64__)
    // The library is built for baseline x86-64; the vector paths are asked for
    // at each call (a read of a word libgcc filled in at load), so nothing is kept.
    case Nv21Path::kSse41:
      return __builtin_cpu_supports("sse4.1");
    case Nv21Path::kAvx2:
      return __builtin_cpu_supports("avx2");
#endif
#if defined(__aarch64__)
    case Nv21Path::kNeon:
      return true;  // part of the AArch64 baseline
#endif
    default:
      return false;
  }
}

Nv21Path nv21FastestPath() {
  for (Nv21Path path : {Nv21Path::kAvx2, Nv21Path::kSse41, Nv21Path::kNeon}) {
    if (nv21PathSupported(path)) return path;
  }
  return Nv21Path::kScalar;
}

void nv21ToRgb(Nv21Path path, uint32_t width, uint32_t height, const uint8_t* nv21,
               uint8_t* out) {
  switch (path) {
#if defined(__x86_64__)
    case Nv21Path::kSse41:
      nv21ToRgbSse41(width, height, nv21, out);
      return;
    case Nv21Path::kAvx2:
      nv21ToRgbAvx2(width, height, nv21, out);
      return;
#endif
#if defined(__aarch64__)
    case Nv21Path::kNeon:
      nv21ToRgbNeon(width, height, nv21, out);
      return;
#endif
    default:
      nv21ToRgbScalar(width, height, nv21, out);
      return;
  }
}

}  // namespace vemra

void NV21_T_RGB(unsigned int width, unsigned int height, unsigned char* nv21,
                unsigned char* out) {
  vemra::nv21ToRgb(vemra::nv21FastestPath(), width, height, nv21, out);
}
