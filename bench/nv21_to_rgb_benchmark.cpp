// NV21_T_RGB on each of its paths against libyuv's NV21ToRGB24 and OpenCV's
// cvtColor, one thread, at three camera sizes.
//
// Each contender is timed on its own, and each comparison runs as a pair that
// alternates the two contenders frame by frame on the same buffers: the ratio is the
// median of the per-frame ratios, so a change in machine load between two
// benchmarks does not enter it. libyuv runs with every instruction set the CPU has,
// and limited to what an x86-64-v2 CPU has (no AVX of any kind), the fair opponent
// of our SSE4.1 path on such a CPU. The conversion allocates nothing; the buffers
// are allocated once per benchmark.
#include "nv21_to_rgb.h"
#include "vemra_liveness.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/cpu_id.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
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
  explicit Frame(const Size& s) : size(s) {
    const size_t pixels = static_cast<size_t>(size.width) * size.height;
    nv21.resize(pixels * 3 / 2);
    std::mt19937 generator(12345);
    for (auto& b : nv21) b = static_cast<uint8_t>(generator());
    out.resize(pixels * 3);
  }
  Size size;
  std::vector<uint8_t> nv21;
  std::vector<uint8_t> out;
};

using Convert = std::function<void(Frame&)>;

struct Contender {
  std::string name;
  Convert convert;
  bool v2Only = false;  // libyuv limited to x86-64-v2
};

Contender ourPath(vemra::Nv21Path path) {
  return {std::string("NV21_T_RGB ") + vemra::nv21PathName(path), [path](Frame& f) {
            vemra::nv21ToRgb(path, f.size.width, f.size.height, f.nv21.data(), f.out.data());
          }};
}

Contender exported() {
  return {"NV21_T_RGB (dispatched)", [](Frame& f) {
            NV21_T_RGB(f.size.width, f.size.height, f.nv21.data(), f.out.data());
          }};
}

Contender libyuvNv21ToRgb24(bool v2Only) {
  return {v2Only ? "libyuv NV21ToRGB24 x86-64-v2" : "libyuv NV21ToRGB24",
          [](Frame& f) {
            const uint8_t* luma = f.nv21.data();
            const uint8_t* chroma = luma + static_cast<size_t>(f.size.width) * f.size.height;
            libyuv::NV21ToRGB24(luma, f.size.width, chroma, f.size.width, f.out.data(),
                                f.size.width * 3, f.size.width, f.size.height);
          },
          v2Only};
}

Contender opencvCvtColor() {
  return {"OpenCV cvtColor 1 thread", [](Frame& f) {
            const cv::Mat nv21(f.size.height * 3 / 2, f.size.width, CV_8UC1, f.nv21.data());
            cv::Mat rgb(f.size.height, f.size.width, CV_8UC3, f.out.data());
            cv::cvtColor(nv21, rgb, cv::COLOR_YUV2RGB_NV21);
          }};
}

// What libyuv may use on a CPU of the x86-64-v2 level.
constexpr int kBeyondV2 = libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | libyuv::kCpuHasFMA3 |
                          libyuv::kCpuHasF16C | libyuv::kCpuHasGFNI |
                          libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL |
                          libyuv::kCpuHasAVX512VNNI | libyuv::kCpuHasAVX512VBMI |
                          libyuv::kCpuHasAVX512VBMI2 | libyuv::kCpuHasAVX512VBITALG |
                          libyuv::kCpuHasAVX512VPOPCNTDQ;

// Outside the timed loops: libyuv reads the CPU again when the mask changes.
void limitLibyuv(bool v2Only) { libyuv::MaskCpuFlags(v2Only ? ~kBeyondV2 : -1); }

void single(benchmark::State& state, const Contender& contender, Size size) {
  limitLibyuv(contender.v2Only);
  Frame frame(size);
  for (auto _ : state) {
    contender.convert(frame);
    benchmark::ClobberMemory();
  }
  limitLibyuv(false);
  const int64_t pixels = int64_t{size.width} * size.height;
  state.SetBytesProcessed(state.iterations() * (pixels * 3 / 2 + pixels * 3));
}

void paired(benchmark::State& state, const Contender& first, const Contender& second,
            Size size) {
  limitLibyuv(first.v2Only || second.v2Only);
  Frame frame(size);
  std::vector<double> ratios;
  bool firstFirst = true;  // the order alternates too, so that neither runs on the other's cache
  for (auto _ : state) {
    const auto time = [&frame](const Contender& c) {
      const auto start = std::chrono::steady_clock::now();
      c.convert(frame);
      benchmark::ClobberMemory();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double a, b;
    if (firstFirst) {
      a = time(first);
      b = time(second);
    } else {
      b = time(second);
      a = time(first);
    }
    firstFirst = !firstFirst;
    ratios.push_back(a / b);
  }
  limitLibyuv(false);
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

// Keeps the console output and collects the pairs' ratios (their median across
// repetitions when repetitions ran) for the table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto ratio = run.counters.find("ratio");
      if (run.error_occurred || ratio == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration) {
        if (ratios_.count(name) == 0) ratios_[name] = ratio->second.value;
      } else if (run.aggregate_name == "median") {
        ratios_[name] = ratio->second.value;
      }
    }
  }

  // In the order given, which is the order of registration.
  void printRatios(const std::vector<std::string>& names) const {
    std::printf("\nTime ratios, frame by frame, one thread (lower: the first is faster):\n");
    for (const std::string& name : names) {
      const auto ratio = ratios_.find(name);
      if (ratio != ratios_.end()) std::printf("  %-72s %6.3f\n", name.c_str(), ratio->second);
    }
  }

 private:
  std::map<std::string, double> ratios_;
};

// Registers every benchmark; returns the names of the pairs.
std::vector<std::string> registerAll() {
  using vemra::Nv21Path;
  std::vector<Contender> ours;
  for (Nv21Path path : {Nv21Path::kScalar, Nv21Path::kSse41, Nv21Path::kAvx2, Nv21Path::kNeon}) {
    if (vemra::nv21PathSupported(path)) ours.push_back(ourPath(path));
  }
  ours.push_back(exported());
  const Contender libyuv = libyuvNv21ToRgb24(false);
  const Contender libyuvV2 = libyuvNv21ToRgb24(true);
  const Contender opencv = opencvCvtColor();

  std::vector<Contender> all = ours;
  all.push_back(libyuv);
#if defined(__x86_64__)
  all.push_back(libyuvV2);
#endif
  all.push_back(opencv);

  std::vector<std::pair<Contender, Contender>> pairs;
  for (const Contender& our : ours) pairs.emplace_back(our, libyuv);
  if (vemra::nv21PathSupported(Nv21Path::kSse41)) {
    pairs.emplace_back(ourPath(Nv21Path::kSse41), libyuvV2);
  }
  pairs.emplace_back(exported(), opencv);

  std::vector<std::string> pairNames;
  for (const Size& size : kSizes) {
    const std::string s = "/" + sizeName(size);
    for (const Contender& c : all) {
      benchmark::RegisterBenchmark((c.name + s).c_str(), single, c, size)
          ->Unit(benchmark::kMicrosecond);
    }
    for (const auto& [a, b] : pairs) {
      pairNames.push_back(sizeName(size) + ": " + a.name + " / " + b.name);
      benchmark::RegisterBenchmark(pairNames.back().c_str(), paired, a, b, size)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return pairNames;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  // Defaults that the command line can override.
  std::vector<char*> args = {argv[0]};
  char repetitions[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.end(), {repetitions, interleave, aggregates});
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  std::printf("NV21_T_RGB dispatches to: %s\n",
              vemra::nv21PathName(vemra::nv21FastestPath()));
  const std::vector<std::string> pairNames = registerAll();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(pairNames);
  benchmark::Shutdown();
  return 0;
}
