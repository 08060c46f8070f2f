// detectFace's pipeline per frame against the network's forward pass on its own, on
// NV21 frames of a photograph, and the turn and mirror against the call-by-call
// sequence they replace. Each benchmark times its contenders alternately in every
// iteration, so that a machine busy with other work slows both alike.
#include "allocation_counter.h"
#include "bench_frames.h"
#include "bench_main.h"
#include "frame_pipeline.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace vemra::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The library's meanValues: blue, green, red.
const cv::Scalar kMeanValues(104.0, 177.0, 123.0, 0.0);

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Per-frame times; their medians stand up to the odd frame that another process
// on the machine slowed down.
class Samples {
 public:
  void add(double value) { values_.push_back(value); }
  // Sorts a copy, leaving the samples in the order they came. An even count averages the middle
  // two: 1, 2, 4, 9 gives 3. No samples give 0.
  double median() const {
    if (values_.empty()) return 0;
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }

 private:
  std::vector<double> values_;
};

// The blob that findFaceBox gives the network for this oriented image, made the way
// the old pipeline made it.
cv::Mat blobFor(const cv::Mat& oriented) {
  cv::Mat small;
  // Stretches to 300x300 without keeping the aspect ratio. blobFromImage then finds the size
  // already right, and with its swap flag false the channels stay in the blue, green, red order of
  // kMeanValues.
  cv::resize(oriented, small, cv::Size(300, 300), 0, 0, cv::INTER_LINEAR);
  return cv::dnn::blobFromImage(small, 1.0, cv::Size(300, 300), kMeanValues, false, false, CV_32F);
}

// Times setInput together with forward. The scale of 1 and zero mean leave the blob as it is,
// because blobFor has already subtracted the means; passing them here would subtract them twice.
double timeForward(cv::dnn::Net& net, const cv::Mat& blob) {
  const Clock::time_point start = Clock::now();
  net.setInput(blob, "data", 1.0, cv::Scalar(0, 0, 0, 0));
  const cv::Mat output = net.forward("detection_out");
  benchmark::DoNotOptimize(output.data);
  return millisecondsSince(start);
}

// The turn and mirror as one OpenCV call each on the whole converted image.
cv::Mat orientCallByCall(const Nv21Frame& frame, int rotation, uint8_t mirror) {
  return test::orientCallByCall(frame.bytes.data(), frame.width, frame.height, rotation, mirror);
}

// What the allocator did over the frames between two snapshots.
struct AllocatorCost {
  AllocationSnapshot sum{};
  // The snapshots are running totals for the whole process, so a frame's cost is the difference
  // between two. Whatever other threads allocate in between is counted as well.
  void add(const AllocationSnapshot& before, const AllocationSnapshot& after) {
    sum.allocations += after.allocations - before.allocations;
    sum.bytes += after.bytes - before.bytes;
    sum.minorFaults += after.minorFaults - before.minorFaults;
  }
  // The prefix lets one benchmark report two costs side by side: "forward " yields "forward
  // faults/frame". The resulting names must match those given to declareTableColumns. Bytes become
  // KiB, so 3 MiB over 2 frames reads as 1536.
  void report(benchmark::State& state, double frames, const std::string& prefix = "") const {
    state.counters[prefix + "faults/frame"] = sum.minorFaults / frames;
    state.counters[prefix + "KiB/frame"] = sum.bytes / 1024.0 / frames;
    state.counters[prefix + "allocs/frame"] = sum.allocations / frames;
  }
};

// On false the benchmark is already marked as skipped and the caller must return at once, since
// `net` may be null or `frame` unfilled. The network is tried first, so `missing` names the first
// thing that failed.
bool prepareFixture(benchmark::State& state, cv::dnn::Net*& net, Nv21Frame& frame, int width,
                    int height, int rotation, uint8_t mirror) {
  std::string missing;
  net = faceNetwork(missing);
  if (net == nullptr || !photographFrame(width, height, rotation, mirror, frame, missing)) {
    state.SkipWithError(missing.c_str());
    return false;
  }
  return true;
}

// Run before measuring, so that one-off costs such as the network allocating its layer buffers
// stay out of the medians and the per-frame counts.
constexpr int kWarmUpFrames = 5;

void pipelineAgainstForward(benchmark::State& state, int width, int height, int rotation,
                            uint8_t mirror) {
  cv::dnn::Net* net = nullptr;
  Nv21Frame frame;
  if (!prepareFixture(state, net, frame, width, height, rotation, mirror)) return;
  // Built once, outside the timed loop, from the same oriented image the pipeline produces, so the
  // bare forward pass gets equivalent input without paying for the resize.
  const cv::Mat blob = blobFor(prepareFrame(frame.bytes.data(), width, height, rotation, mirror));

  int found = 0;
  // Fills four slots in order: prepare, dark flag, face search, squaring. The loop and the
  // counters below rely on these indexes.
  auto runPipeline = [&](double* stages) {
    Clock::time_point start = Clock::now();
    const cv::Mat oriented = prepareFrame(frame.bytes.data(), width, height, rotation, mirror);
    stages[0] = millisecondsSince(start);
    start = Clock::now();
    const int32_t dark = measureDarkFlag(oriented);
    stages[1] = millisecondsSince(start);
    start = Clock::now();
    const std::optional<FaceBox> raw = findFaceBox(*net, kMeanValues, oriented);
    stages[2] = millisecondsSince(start);
    start = Clock::now();
    // Without a detection there is nothing to square, and the last stage then costs next to
    // nothing. The size passed is the camera frame's, not the oriented image's; the rotation goes
    // along with it.
    const std::optional<FaceBox> squared =
        raw ? squareFaceBox(*raw, width, height, rotation) : std::nullopt;
    stages[3] = millisecondsSince(start);
    benchmark::DoNotOptimize(dark);
    found += squared.has_value();
  };
  double stages[4];
  for (int i = 0; i < kWarmUpFrames; ++i) runPipeline(stages);
  // Drops the faces found while warming up; otherwise 100 measured frames could report 105 / 100 =
  // 1.05 found per frame.
  found = 0;

  Samples stageTimes[4], totals, forwards, ratios;
  AllocatorCost cost, forwardCost;
  for (auto _ : state) {
    // The snapshots enclose only the pipeline. The Samples are filled after the second one,
    // because their vectors allocate as they grow and would be charged to the frame.
    const AllocationSnapshot before = allocationSnapshot();
    runPipeline(stages);
    cost.add(before, allocationSnapshot());
    const double frameTime = stages[0] + stages[1] + stages[2] + stages[3];
    for (int i = 0; i < 4; ++i) stageTimes[i].add(stages[i]);
    totals.add(frameTime);
    const AllocationSnapshot beforeForward = allocationSnapshot();
    // Runs right after the pipeline on the same network, so that both meet much the same machine
    // load.
    const double forwardTime = timeForward(*net, blob);
    forwardCost.add(beforeForward, allocationSnapshot());
    forwards.add(forwardTime);
    // One ratio per frame, with the median taken later: if load doubles both times, 12 / 10 and 24
    // / 20 both give 1.2.
    ratios.add(frameTime / forwardTime);
    // Manual time is in seconds. Only the pipeline's share is reported, so the forward pass above
    // does not count towards the benchmark's time.
    state.SetIterationTime(frameTime / 1000.0);
  }
  const double frames = static_cast<double>(state.iterations());
  forwardCost.report(state, frames, "forward ");
  const double total = totals.median();
  const double forward = forwards.median();
  state.counters["total_ms"] = total;
  state.counters["forward_ms"] = forward;
  state.counters["total/forward"] = ratios.median();
  // Each share divides one stage's median by the median total, so the shares need not add up to
  // exactly 100.
  state.counters["prepare%"] = 100.0 * stageTimes[0].median() / total;
  state.counters["dark%"] = 100.0 * stageTimes[1].median() / total;
  // findFaceBox contains a forward pass of its own, so the bare pass is subtracted to leave the
  // resize and blob. With 11 ms for the search, 10 ms forward and 12.5 ms in total this gives 8%.
  // As the two medians come from separate passes, noise can push a small result below zero.
  state.counters["resize+blob%"] = 100.0 * (stageTimes[2].median() - forward) / total;
  state.counters["forward%"] = 100.0 * forward / total;
  state.counters["square%"] = 100.0 * stageTimes[3].median() / total;
  // 1 means that every measured frame gave a squared box. This counter and square% are not among
  // the declared columns, so they show only in the console report.
  state.counters["found"] = found / frames;
  cost.report(state, frames);
}

// The same stages with the whole-image turn and mirror and the full-size copy
// before the resize: the pipeline as it was.
void callByCallAgainstForward(benchmark::State& state, int width, int height, int rotation,
                              uint8_t mirror) {
  cv::dnn::Net* net = nullptr;
  Nv21Frame frame;
  if (!prepareFixture(state, net, frame, width, height, rotation, mirror)) return;
  const cv::Mat blob = blobFor(orientCallByCall(frame, rotation, mirror));

  int found = 0;
  // Written by each runPipeline call and read by the loop straight after it, before the next call
  // overwrites it.
  double prepare = 0;
  auto runPipeline = [&] {
    Clock::time_point start = Clock::now();
    const cv::Mat oriented = orientCallByCall(frame, rotation, mirror);
    prepare = millisecondsSince(start);
    const int32_t dark = measureDarkFlag(oriented);
    benchmark::DoNotOptimize(dark);
    cv::Mat copy;
    cv::cvtColor(oriented, copy, cv::COLOR_BGRA2BGR, 0);
    net->setInput(blobFor(copy), "data", 1.0, cv::Scalar(0, 0, 0, 0));
    const cv::Mat output = net->forward("detection_out");
    // A header over the last two dimensions of the output, one row per detection. It borrows the
    // memory without copying, so `output` must outlive it.
    const cv::Mat detections(output.size[2], output.size[3], CV_32F, output.data);
    const std::optional<FaceBox> raw = firstConfidentDetection(detections, copy.cols, copy.rows);
    // Counts a frame only when there is a detection and squareFaceBox also returns a box for it.
    found += (raw && squareFaceBox(*raw, width, height, rotation)) ? 1 : 0;
  };
  for (int i = 0; i < kWarmUpFrames; ++i) runPipeline();
  found = 0;

  Samples prepares, totals, forwards, ratios;
  AllocatorCost cost;
  for (auto _ : state) {
    const AllocationSnapshot before = allocationSnapshot();
    // The clock starts after the first snapshot and is read before the second, so taking snapshots
    // is not timed. Here one interval covers the whole pipeline, not a sum of stages.
    const Clock::time_point start = Clock::now();
    runPipeline();
    const double frameTime = millisecondsSince(start);
    cost.add(before, allocationSnapshot());
    prepares.add(prepare);
    totals.add(frameTime);
    const double forwardTime = timeForward(*net, blob);
    forwards.add(forwardTime);
    ratios.add(frameTime / forwardTime);
    state.SetIterationTime(frameTime / 1000.0);
  }
  const double frames = static_cast<double>(state.iterations());
  const double total = totals.median();
  const double forward = forwards.median();
  state.counters["total_ms"] = total;
  state.counters["forward_ms"] = forward;
  state.counters["total/forward"] = ratios.median();
  state.counters["prepare%"] = 100.0 * prepares.median() / total;
  state.counters["found"] = found / frames;
  cost.report(state, frames);
}

// Needs only the photograph, so it still runs when the face model is missing.
void orientationAgainstCallByCall(benchmark::State& state, int width, int height, int rotation,
                                  uint8_t mirror) {
  Nv21Frame frame;
  std::string missing;
  if (!photographFrame(width, height, rotation, mirror, frame, missing)) {
    state.SkipWithError(missing.c_str());
    return;
  }
  for (int i = 0; i < kWarmUpFrames; ++i) {
    benchmark::DoNotOptimize(prepareFrame(frame.bytes.data(), width, height, rotation, mirror).data);
    benchmark::DoNotOptimize(orientCallByCall(frame, rotation, mirror).data);
  }
  Samples tiled, callByCall, ratios;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    // The returned image is a temporary that is destroyed at the end of this statement, so
    // releasing it falls inside the measured time. The call-by-call side is written the same way
    // to keep the two comparable.
    benchmark::DoNotOptimize(prepareFrame(frame.bytes.data(), width, height, rotation, mirror).data);
    const double time = millisecondsSince(start);
    tiled.add(time);
    start = Clock::now();
    benchmark::DoNotOptimize(orientCallByCall(frame, rotation, mirror).data);
    const double old = millisecondsSince(start);
    callByCall.add(old);
    // Below 1 means prepareFrame was the faster of the two on this frame.
    ratios.add(time / old);
    state.SetIterationTime(time / 1000.0);
  }
  state.counters["tiled_ms"] = tiled.median();
  state.counters["callbycall_ms"] = callByCall.median();
  state.counters["tiled/callbycall"] = ratios.median();
}

struct Shape {
  int width;
  int height;
};
constexpr Shape kShapes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
struct Orientation {
  int rotation;
  uint8_t mirror;
};
// The plain case, and a quarter turn combined with the mirror, which swaps width and height as
// well.
constexpr Orientation kOrientations[] = {{0, 0}, {90, 1}};

// Gives names such as "Pipeline/1280x720/rot90_mirror1". The part before the first slash is the
// family under which the table looks up columns and notes, so it must equal the name declared
// below.
std::string caseName(const char* family, Shape s, Orientation o) {
  return std::string(family) + "/" + std::to_string(s.width) + "x" + std::to_string(s.height) +
         "/rot" + std::to_string(o.rotation) + "_mirror" + std::to_string(o.mirror);
}

// The initializer runs during static initialization, so the benchmarks are registered before
// main() asks the library to run them.
const bool registered = [] {
  // These strings must equal the counter names set in the benchmark, character for character; one
  // that matches no counter becomes a column of empty cells.
  declareTableColumns("Pipeline", {"total_ms", "forward_ms", "total/forward", "prepare%", "dark%",
                                   "resize+blob%", "forward%", "faults/frame", "KiB/frame",
                                   "allocs/frame", "forward faults/frame", "forward KiB/frame",
                                   "forward allocs/frame"});
  declareTableNote("Pipeline",
                   "prepareFrame + measureDarkFlag + findFaceBox + squareFaceBox per frame, "
                   "against setInput + forward on the same blob right after it; shares are of "
                   "the pipeline's time (resize+blob: findFaceBox beyond the bare forward pass); "
                   "times and ratios are medians over the frames of a run, a ratio being that of "
                   "the pipeline and the forward pass timed one right after the other. "
                   "Faults (minor, whole process) and allocations are the pipeline's, forward "
                   "pass included; the last two columns are the bare forward pass's alone.");
  declareTableColumns("CallByCall", {"total_ms", "forward_ms", "total/forward", "prepare%",
                                     "faults/frame", "KiB/frame", "allocs/frame"});
  declareTableNote("CallByCall",
                   "The same stages with the turn and mirror done call by call on the whole "
                   "image and a full-size copy before the resize.");
  declareTableColumns("Orientation", {"tiled_ms", "callbycall_ms", "tiled/callbycall"});
  declareTableNote("Orientation",
                   "prepareFrame against conversion, transpose and flips on the whole image.");
  // Each family has its own loops, so its rows are registered one after another and come under a
  // single table header.
  for (const Orientation o : kOrientations) {
    for (const Shape s : kShapes) {
      // The benchmark must use manual time, because it calls SetIterationTime; wall time would
      // include the forward pass run for comparison.
      benchmark::RegisterBenchmark(caseName("Pipeline", s, o).c_str(), pipelineAgainstForward,
                                   s.width, s.height, o.rotation, o.mirror)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const Orientation o : kOrientations) {
    for (const Shape s : kShapes) {
      benchmark::RegisterBenchmark(caseName("CallByCall", s, o).c_str(), callByCallAgainstForward,
                                   s.width, s.height, o.rotation, o.mirror)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const Orientation o : kOrientations) {
    for (const Shape s : kShapes) {
      benchmark::RegisterBenchmark(caseName("Orientation", s, o).c_str(),
                                   orientationAgainstCallByCall, s.width, s.height, o.rotation,
                                   o.mirror)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Read before main() starts, so this records the thread count OpenCV begins with.
  benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
  return true;
}();

}  // namespace
}  // namespace vemra::bench
