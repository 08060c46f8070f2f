// Fuzzed network descriptions through init: the text is written to a file and
// loaded with no weights or with the real face weights; when init answers 0, one
// small frame goes through detectFace. Whatever the text, the process must
// survive, pins and strings must be released, and a failed load must leave the
// network that was there before.
#include <fuzzer/FuzzedDataProvider.h>

#include <opencv2/core/utility.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_support.h"
#include "vemra_liveness.h"

namespace {

using vemra::fuzz::fail;

std::string descriptionPath;
std::string realWeights;
cv::dnn::Net previous;  // installed before every input

constexpr int kFrameWidth = 32;
constexpr int kFrameHeight = 24;

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write the description file");
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write the description file");
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::setNumThreads(0);
  const char* tmp = std::getenv("TMPDIR");
  descriptionPath = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                    "/vemra-fuzz-description-" + std::to_string(getpid()) + ".prototxt";
  std::atexit([] { std::remove(descriptionPath.c_str()); });
  const std::string weights = vemra::fuzz::modelDir() + "/yufacedetectnet-open-v1.caffemodel";
  if (vemra::fuzz::fileExists(weights)) {
    realWeights = weights;
  } else {
    std::fprintf(stderr, "fuzz_model_loader: %s not found; descriptions load without weights\n",
                 weights.c_str());
  }
  const std::string fixture = vemra::fuzz::fixtureDir() + "/whole_frame.prototxt";
  vemra::test::FakeJniEnv vm;
  if (!vemra::fuzz::fileExists(fixture) || vemra::fuzz::callInit(vm, "", fixture) != 0) {
    fail("the fixture network whole_frame.prototxt did not load");
  }
  previous = net;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the weights; the rest is the description.
  FuzzedDataProvider fdp(data, size);
  const bool withRealWeights = !realWeights.empty() && (fdp.ConsumeIntegral<uint8_t>() & 1);
  const std::vector<uint8_t> text = fdp.ConsumeRemainingBytes<uint8_t>();
  writeFile(descriptionPath, text.data(), text.size());

  net = previous;
  vemra::test::FakeJniEnv vm;
  const int answer = vemra::fuzz::callInit(vm, withRealWeights ? realWeights : "", descriptionPath);
  if (answer == -2 && !vemra::fuzz::sameLayers(net, previous)) {
    fail("a load that raised changed the network");
  }
  if (answer == -1 && !net.empty()) fail("init answered -1 but the network is not empty");
  if (answer != 0) return 0;

  std::vector<uint8_t> frameBytes(kFrameWidth * kFrameHeight * 3 / 2);
  for (size_t i = 0; i < frameBytes.size(); ++i) frameBytes[i] = static_cast<uint8_t>(i * 7);
  const std::vector<jint> resultBefore = {7, 17, 27, 37, 47};
  const jbyteArray frame = vm.newByteArray(frameBytes.data(), frameBytes.size());
  const jintArray result = vm.newIntArray(resultBefore);
  const jint found = Java_com_vemra_face_jni_VemraFaceJni_detectFace(
      vm.env(), nullptr, frame, kFrameWidth, kFrameHeight, 0, 0, result);
  vm.expectAllReleased();
  if (found != 0 && found != 1) fail("detectFace answered neither 0 nor 1");
  if (vm.bytesOf(frame) != frameBytes) fail("the frame was changed");
  if (!vm.pendingClass().empty()) {
    if (!vemra::fuzz::isExpectedException(vm.pendingClass())) fail("unexpected exception class");
    if (found != 0) fail("answered 1 with an exception pending");
    if (vm.intsOf(result) != resultBefore) fail("result changed by a failed call");
  }
  return 0;
}
