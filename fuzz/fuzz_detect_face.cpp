// Drives detectFace (and now and then a failing init) with fuzzed sizes, rotation,
// mirror byte, array lengths, null arrays and frame bytes, against no model, the
// real face model and our fixture networks. Checks after every call: pins and
// releases paired, the frame as it was, the result changed only where and when
// it may be, and only the exceptions the library means to raise.
#include <fuzzer/FuzzedDataProvider.h>

#include <opencv2/core/utility.hpp>

#include <climits>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "vemra_liveness.h"

namespace {

using vemra::fuzz::fail;

// Loaded once; each input picks one and installs it in `net` directly, since
// reading a model per input would dominate the run.
struct Model {
  cv::dnn::Net net;
  bool answersWithoutError;  // a well-formed frame never makes it raise
};
std::vector<Model> models;

// Larger frames only cost time: the network always sees a 300x300 copy.
constexpr int kMaxSide = 96;
constexpr size_t kMaxFrameBytes = 64 * 1024;

void loadModel(const std::string& weights, const std::string& description,
               bool answersWithoutError) {
  if (!vemra::fuzz::fileExists(description)) {
    std::fprintf(stderr, "fuzz_detect_face: %s not found; fuzzing without it\n",
                 description.c_str());
    return;
  }
  vemra::test::FakeJniEnv vm;
  if (vemra::fuzz::callInit(vm, weights, description) != 0) fail("a seed model did not load");
  models.push_back({net, answersWithoutError});
}

int32_t consumeSide(FuzzedDataProvider& fdp) {
  static constexpr int32_t kSpecial[] = {0,     1,     2,         -1,      -2,      3,
                                         65536, 46342, INT32_MAX, INT32_MIN, 1 << 30, 1 << 16 | 1};
  switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return fdp.ConsumeIntegralInRange<int32_t>(-4, kMaxSide);
    case 1:
      return fdp.PickValueInArray(kSpecial);
    case 2:
      return fdp.ConsumeIntegral<int32_t>();
    default:
      return 2 * fdp.ConsumeIntegralInRange<int32_t>(1, kMaxSide / 2);
  }
}

int32_t consumeRotation(FuzzedDataProvider& fdp) {
  static constexpr int32_t kRotations[] = {0,   90,  180, 270,       -90,      -180,
                                           45,  360, 450, INT32_MAX, INT32_MIN, 540};
  return fdp.ConsumeBool() ? fdp.PickValueInArray(kRotations) : fdp.ConsumeIntegral<int32_t>();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::setNumThreads(0);  // findings in one thread, and reproducible
  const std::string models_ = vemra::fuzz::modelDir();
  const std::string fixtures = vemra::fuzz::fixtureDir();
  loadModel(models_ + "/yufacedetectnet-open-v1.caffemodel",
            models_ + "/yufacedetectnet-open-v1.prototxt", true);
  loadModel("", fixtures + "/whole_frame.prototxt", true);
  loadModel("", fixtures + "/bright_square.prototxt", true);
  loadModel("", fixtures + "/no_detection_out.prototxt", false);
  loadModel("", fixtures + "/no_data_input.prototxt", false);
  net = cv::dnn::Net();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  vemra::test::FakeJniEnv vm;

  // Which network: none (index 0), or one of those loaded at start.
  const size_t choice = fdp.ConsumeIntegralInRange<size_t>(0, models.size());
  net = choice == 0 ? cv::dnn::Net() : models[choice - 1].net;
  const bool answersWithoutError = choice != 0 && models[choice - 1].answersWithoutError;

  if (fdp.ConsumeIntegralInRange<int>(0, 15) == 0) {
    // A failed load must leave the network as it was.
    cv::dnn::Net before = net;
    const std::string name = fdp.ConsumeRandomLengthString(32);
    if (vemra::fuzz::callInit(vm, name, "/nonexistent-vemra-model/" + name) != -2) {
      fail("init of a missing description did not raise");
    }
    if (!vemra::fuzz::sameLayers(net, before)) fail("a failed init changed the network");
  }

  const int32_t width = consumeSide(fdp);
  const int32_t height = consumeSide(fdp);
  const int32_t rotation = consumeRotation(fdp);
  const uint8_t mirror = fdp.ConsumeIntegral<uint8_t>();

  const int64_t needed = int64_t{width} * ((3 * int64_t{height}) / 2);
  const bool frameNull = fdp.ConsumeIntegralInRange<int>(0, 15) == 0;
  size_t frameLength = 0;
  const int lengthMode = fdp.ConsumeIntegralInRange<int>(0, 3);
  if (needed >= 0 && static_cast<uint64_t>(needed) <= kMaxFrameBytes && lengthMode < 3) {
    const size_t exact = static_cast<size_t>(needed);
    if (lengthMode == 0) frameLength = exact;
    if (lengthMode == 1) frameLength = exact == 0 ? 0 : exact - 1;
    if (lengthMode == 2) frameLength = exact + fdp.ConsumeIntegralInRange<size_t>(1, 64);
  } else {
    frameLength = fdp.ConsumeIntegralInRange<size_t>(0, 4096);
  }

  const bool resultNull = fdp.ConsumeIntegralInRange<int>(0, 15) == 0;
  const size_t resultLength =
      fdp.ConsumeBool() ? 5 : fdp.ConsumeIntegralInRange<size_t>(0, 9);
  std::vector<jint> resultBefore(resultLength);
  for (size_t i = 0; i < resultLength; ++i) resultBefore[i] = static_cast<jint>(i * 10 + 7);

  // The rest of the input is the frame, repeated as far as needed.
  std::vector<uint8_t> frameBefore(frameLength);
  const std::vector<uint8_t> pattern = fdp.ConsumeRemainingBytes<uint8_t>();
  for (size_t i = 0; i < frameLength; ++i) {
    frameBefore[i] = pattern.empty() ? static_cast<uint8_t>(i) : pattern[i % pattern.size()];
  }

  const jbyteArray frame = frameNull ? nullptr : vm.newByteArray(frameBefore.data(), frameLength);
  const jintArray result = resultNull ? nullptr : vm.newIntArray(resultBefore);
  const int callsBefore = vm.calls();
  const jint answer = Java_com_vemra_face_jni_VemraFaceJni_detectFace(
      vm.env(), nullptr, frame, width, height, rotation, static_cast<jboolean>(mirror), result);
  vm.expectAllReleased();

  if (answer != 0 && answer != 1) fail("detectFace answered neither 0 nor 1");
  if (frame != nullptr && vm.bytesOf(frame) != frameBefore) fail("the frame was changed");
  if (height > width || choice == 0) {
    if (vm.calls() != callsBefore) fail("JNI was called for a refused frame or without a model");
    if (answer != 0) fail("answered 1 for a refused frame");
    return 0;
  }

  const std::vector<jint> resultAfter = result ? vm.intsOf(result) : std::vector<jint>();
  if (!vm.pendingClass().empty()) {
    if (!vemra::fuzz::isExpectedException(vm.pendingClass())) fail("unexpected exception class");
    if (answer != 0) fail("answered 1 with an exception pending");
    if (result != nullptr && resultAfter != resultBefore) fail("result changed by a failed call");
    const bool wellFormed = frame != nullptr && result != nullptr && resultLength >= 5 &&
                            static_cast<int64_t>(frameLength) >= needed && width >= 2 &&
                            height >= 2 && width % 2 == 0 && height % 2 == 0;
    if (wellFormed && answersWithoutError) {
      std::fprintf(stderr, "%s: %s\n", vm.pendingClass().c_str(), vm.pendingMessage().c_str());
      fail("a well-formed frame raised with a working model");
    }
    return 0;
  }

  // Answered normally: only elements 0..4 may change, element 4 is the dark flag,
  // and the box is written only with answer 1 (where it lies is the squaring
  // tests' business).
  if (result == nullptr || resultLength < 5) fail("answered normally without a usable result");
  for (size_t i = 5; i < resultLength; ++i) {
    if (resultAfter[i] != resultBefore[i]) fail("an element past the fifth was written");
  }
  if (resultAfter[4] != 0 && resultAfter[4] != -1) fail("the dark flag is neither 0 nor -1");
  if (answer == 0) {
    for (size_t i = 0; i < 4; ++i) {
      if (resultAfter[i] != resultBefore[i]) fail("answer 0 wrote a box");
    }
  }
  return 0;
}
