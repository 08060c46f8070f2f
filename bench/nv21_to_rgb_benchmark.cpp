// NV21_T_RGB on each of its paths against libyuv's NV21ToRGB24 and OpenCV's
// cvtColor, one thread, at three camera sizes; prints the time ratios at the end.
//
// libyuv runs twice: with every instruction set the CPU has, and limited to what an
// x86-64-v2 CPU has (SSSE3/SSE4), the fair opponent of our SSE4.1 path.
#include "nv21_to_rgb.h"
#include "vemra_liveness.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/cpu_id.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct Size {
  int width;
  int height;
};

constexpr Size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

std::string sizeName(const Size& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

struct Frame {
  std::vector<uint8_t> nv21;
  std::vector<uint8_t> out;
};

Frame makeFrame(const Size& size) {
  Frame frame;
  const size_t pixels = static_cast<size_t>(size.width) * size.height;
  frame.nv21.resize(pixels * 3 / 2);
  std::mt19937 generator(12345);
  for (auto& b : frame.nv21) b = static_cast<uint8_t>(generator());
  frame.out.resize(pixels * 3);
  return frame;
}

void countBytes(benchmark::State& state, const Size& size) {
  const int64_t pixels = int64_t{size.width} * size.height;
  state.SetBytesProcessed(state.iterations() * (pixels * 3 / 2 + pixels * 3));
}

void ourPath(benchmark::State& state, vemra::Nv21Path path, Size size) {
  if (!vemra::nv21PathSupported(path)) {
    state.SkipWithError("this CPU lacks the path");
    return;
  }
  Frame frame = makeFrame(size);
  for (auto _ : state) {
    vemra::nv21ToRgb(path, size.width, size.height, frame.nv21.data(), frame.out.data());
    benchmark::ClobberMemory();
  }
  countBytes(state, size);
}

void exported(benchmark::State& state, Size size) {
  Frame frame = makeFrame(size);
  for (auto _ : state) {
    NV21_T_RGB(size.width, size.height, frame.nv21.data(), frame.out.data());
    benchmark::ClobberMemory();
  }
  countBytes(state, size);
}

// What libyuv may use on a CPU of the x86-64-v2 level: no AVX of any kind.
constexpr int kBeyondV2 = libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | libyuv::kCpuHasFMA3 |
                          libyuv::kCpuHasF16C | libyuv::kCpuHasGFNI |
                          libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL |
                          libyuv::kCpuHasAVX512VNNI | libyuv::kCpuHasAVX512VBMI |
                          libyuv::kCpuHasAVX512VBMI2 | libyuv::kCpuHasAVX512VBITALG |
                          libyuv::kCpuHasAVX512VPOPCNTDQ;

void libyuvNv21ToRgb24(benchmark::State& state, bool v2Only, Size size) {
  libyuv::MaskCpuFlags(v2Only ? ~kBeyondV2 : -1);
  Frame frame = makeFrame(size);
  const uint8_t* luma = frame.nv21.data();
  const uint8_t* chroma = luma + static_cast<size_t>(size.width) * size.height;
  for (auto _ : state) {
    libyuv::NV21ToRGB24(luma, size.width, chroma, size.width, frame.out.data(),
                        size.width * 3, size.width, size.height);
    benchmark::ClobberMemory();
  }
  libyuv::MaskCpuFlags(-1);
  countBytes(state, size);
}

void opencvCvtColor(benchmark::State& state, Size size) {
  Frame frame = makeFrame(size);
  const cv::Mat nv21(size.height * 3 / 2, size.width, CV_8UC1, frame.nv21.data());
  cv::Mat rgb(size.height, size.width, CV_8UC3, frame.out.data());
  for (auto _ : state) {
    cv::cvtColor(nv21, rgb, cv::COLOR_YUV2RGB_NV21);
    benchmark::ClobberMemory();
  }
  countBytes(state, size);
}

// Keeps the console output and remembers each benchmark's median and fastest
// repetition (on a shared machine the fastest is the steadier figure); with no
// repetitions, the single run is both.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double time = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Iteration) {
        if (median_.count(name) == 0) median_[name] = time;
        if (fastest_.count(name) == 0) fastest_[name] = time;
      } else if (run.aggregate_name == "median") {
        median_[name] = time;
      } else if (run.aggregate_name == "min") {
        fastest_[name] = time;
      }
    }
  }

  void printRatios() const {
    std::printf("\nTime ratios, lower is faster for the first (median, fastest repetition):\n");
    for (const Size& size : kSizes) {
      const std::string s = "/" + sizeName(size);
      ratio("NV21_T_RGB (dispatched)" + s, "libyuv NV21ToRGB24" + s);
      ratio("NV21_T_RGB avx2" + s, "libyuv NV21ToRGB24" + s);
      ratio("NV21_T_RGB sse4.1" + s, "libyuv NV21ToRGB24 x86-64-v2" + s);
      ratio("NV21_T_RGB sse4.1" + s, "libyuv NV21ToRGB24" + s);
      ratio("NV21_T_RGB neon" + s, "libyuv NV21ToRGB24" + s);
      ratio("NV21_T_RGB scalar" + s, "libyuv NV21ToRGB24" + s);
      ratio("NV21_T_RGB (dispatched)" + s, "OpenCV cvtColor 1 thread" + s);
    }
  }

 private:
  void ratio(const std::string& a, const std::string& b) const {
    if (median_.count(a) == 0 || median_.count(b) == 0) return;
    std::printf("  %-38s / %-38s %6.3f %6.3f\n", a.c_str(), b.c_str(),
                median_.at(a) / median_.at(b), fastest_.at(a) / fastest_.at(b));
  }

  std::map<std::string, double> median_;
  std::map<std::string, double> fastest_;
};

double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

void add(benchmark::internal::Benchmark* benchmark) {
  benchmark->ComputeStatistics("min", fastest)->Unit(benchmark::kMicrosecond);
}

void registerAll() {
  using vemra::Nv21Path;
  for (const Size& size : kSizes) {
    const std::string s = "/" + sizeName(size);
    for (Nv21Path path : {Nv21Path::kScalar, Nv21Path::kSse41, Nv21Path::kAvx2, Nv21Path::kNeon}) {
      if (!vemra::nv21PathSupported(path)) continue;
      add(benchmark::RegisterBenchmark(
          (std::string("NV21_T_RGB ") + vemra::nv21PathName(path) + s).c_str(), ourPath, path,
          size));
    }
    add(benchmark::RegisterBenchmark(("NV21_T_RGB (dispatched)" + s).c_str(), exported, size));
    add(benchmark::RegisterBenchmark(("libyuv NV21ToRGB24" + s).c_str(), libyuvNv21ToRgb24,
                                     false, size));
#if defined(__x86_64__)
    add(benchmark::RegisterBenchmark(("libyuv NV21ToRGB24 x86-64-v2" + s).c_str(),
                                     libyuvNv21ToRgb24, true, size));
#endif
    add(benchmark::RegisterBenchmark(("OpenCV cvtColor 1 thread" + s).c_str(), opencvCvtColor,
                                     size));
  }
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  // Defaults that the command line can override: repetitions interleaved across the
  // contenders, so that a change in machine load hits them all alike.
  std::vector<char*> args = {argv[0]};
  char repetitions[] = "--benchmark_repetitions=10";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.end(), {repetitions, interleave, aggregates});
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  std::printf("NV21_T_RGB dispatches to: %s\n",
              vemra::nv21PathName(vemra::nv21FastestPath()));
  registerAll();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
