// Fuzzed network descriptions through init: the text is written to a file and
// loaded with no weights or with the real face weights; when init answers 0, one
// small frame goes through detectFace. Half the inputs are raw text; the other
// half are read as choices from which a well-formed description is written, since
// OpenCV's parser and layers are not instrumented and blind mutation seldom gets
// past the parser. Whatever the text, the process must
// survive, pins and strings must be released, and a failed load must leave the
// network that was there before.
#include <fuzzer/FuzzedDataProvider.h>

#include <opencv2/core/utility.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <vector>

#include "fuzz_support.h"
#include "vemra_liveness.h"

namespace {

using vemra::fuzz::fail;

// Set once at start-up and rewritten for every input. The process id in the name keeps fuzzing
// processes that run side by side from overwriting each other's text.
std::string descriptionPath;
// Stays empty when the weights file is not found; bit 0 of the mode byte then has no effect.
std::string realWeights;
// A Net is a handle to a shared network, so putting this one back costs no model load.
cv::dnn::Net previous;  // installed before every input

std::vector<std::string> realLayerNames;  // so that the real weights find namesakes

// Both sides are even and the width is not below the height: fuzz_detect_face.cpp treats a frame
// with height > width as refused, and such a frame would never reach the network under test.
constexpr int kFrameWidth = 32;
constexpr int kFrameHeight = 24;

// "wb" truncates, so nothing of a longer earlier input stays behind a shorter one. An empty text
// leaves an empty file; the fwrite is skipped because the data pointer may then be null. The file
// must be closed before init opens it, as the text may sit in stdio's buffer until then.
void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write the description file");
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write the description file");
  std::fclose(f);
}

// Selects the value table that value() draws from. It has to suit the field's type in the schema:
// a word such as true for a numeric field makes the parser refuse the whole text, and no layer is
// built. kShape also changes the punctuation, since its value is a nested message.
enum class Kind { kUnsigned, kSigned, kFloat, kBool, kPool, kCode, kEltwise, kNorm, kShape };
struct Field {
  const char* message;
  const char* name;
  Kind kind;
};

// Drawn independently of the parameters, so a Pooling layer may well carry a convolution_param.
constexpr const char* kLayerTypes[] = {
    "Input",     "Convolution",     "Deconvolution", "Pooling",   "ReLU",     "PReLU",
    "LRN",       "Concat",          "Slice",         "Flatten",   "Reshape",  "Permute",
    "Softmax",   "Power",           "Eltwise",       "InnerProduct", "PriorBox", "DetectionOutput",
    "Crop",      "Normalize",       "BatchNorm",     "Scale",     "Dropout",  "Sigmoid",
    "TanH",      "ELU",             "AbsVal",        "BNLL",      "Threshold", "Split",
    "MVN",       "Padding",         "Resize",        "Interp",    "ShuffleChannel", "Proposal",
    "ROIPooling", "Silence",        "Identity",      "Bias",      "Exp",      "Log"};

constexpr Field kFields[] = {
    {"convolution_param", "num_output", Kind::kUnsigned},
    {"convolution_param", "kernel_size", Kind::kUnsigned},
    {"convolution_param", "kernel_h", Kind::kUnsigned},
    {"convolution_param", "kernel_w", Kind::kUnsigned},
    {"convolution_param", "stride", Kind::kUnsigned},
    {"convolution_param", "stride_h", Kind::kUnsigned},
    {"convolution_param", "pad", Kind::kUnsigned},
    {"convolution_param", "pad_w", Kind::kUnsigned},
    {"convolution_param", "group", Kind::kUnsigned},
    {"convolution_param", "dilation", Kind::kUnsigned},
    {"convolution_param", "bias_term", Kind::kBool},
    {"convolution_param", "axis", Kind::kSigned},
    {"pooling_param", "pool", Kind::kPool},
    {"pooling_param", "kernel_size", Kind::kUnsigned},
    {"pooling_param", "kernel_h", Kind::kUnsigned},
    {"pooling_param", "stride", Kind::kUnsigned},
    {"pooling_param", "stride_w", Kind::kUnsigned},
    {"pooling_param", "pad", Kind::kUnsigned},
    {"pooling_param", "global_pooling", Kind::kBool},
    {"pooling_param", "ceil_mode", Kind::kBool},
    {"lrn_param", "local_size", Kind::kUnsigned},
    {"lrn_param", "alpha", Kind::kFloat},
    {"lrn_param", "beta", Kind::kFloat},
    {"lrn_param", "k", Kind::kFloat},
    {"lrn_param", "norm_region", Kind::kNorm},
    {"concat_param", "axis", Kind::kSigned},
    {"concat_param", "concat_dim", Kind::kUnsigned},
    {"slice_param", "axis", Kind::kSigned},
    {"slice_param", "slice_point", Kind::kUnsigned},
    {"slice_param", "slice_dim", Kind::kUnsigned},
    {"flatten_param", "axis", Kind::kSigned},
    {"flatten_param", "end_axis", Kind::kSigned},
    {"reshape_param", "shape", Kind::kShape},
    {"reshape_param", "axis", Kind::kSigned},
    {"reshape_param", "num_axes", Kind::kSigned},
    {"permute_param", "order", Kind::kUnsigned},
    {"softmax_param", "axis", Kind::kSigned},
    {"power_param", "power", Kind::kFloat},
    {"power_param", "scale", Kind::kFloat},
    {"power_param", "shift", Kind::kFloat},
    {"eltwise_param", "operation", Kind::kEltwise},
    {"eltwise_param", "coeff", Kind::kFloat},
    {"inner_product_param", "num_output", Kind::kUnsigned},
    {"inner_product_param", "axis", Kind::kSigned},
    {"inner_product_param", "bias_term", Kind::kBool},
    {"inner_product_param", "transpose", Kind::kBool},
    {"prior_box_param", "min_size", Kind::kFloat},
    {"prior_box_param", "max_size", Kind::kFloat},
    {"prior_box_param", "aspect_ratio", Kind::kFloat},
    {"prior_box_param", "flip", Kind::kBool},
    {"prior_box_param", "clip", Kind::kBool},
    {"prior_box_param", "variance", Kind::kFloat},
    {"prior_box_param", "step", Kind::kFloat},
    {"prior_box_param", "offset", Kind::kFloat},
    {"prior_box_param", "img_size", Kind::kUnsigned},
    {"detection_output_param", "num_classes", Kind::kUnsigned},
    {"detection_output_param", "share_location", Kind::kBool},
    {"detection_output_param", "background_label_id", Kind::kSigned},
    {"detection_output_param", "keep_top_k", Kind::kSigned},
    {"detection_output_param", "confidence_threshold", Kind::kFloat},
    {"detection_output_param", "code_type", Kind::kCode},
    {"detection_output_param", "variance_encoded_in_target", Kind::kBool},
    {"crop_param", "axis", Kind::kSigned},
    {"crop_param", "offset", Kind::kUnsigned},
    {"norm_param", "across_spatial", Kind::kBool},
    {"norm_param", "channel_shared", Kind::kBool},
    {"norm_param", "eps", Kind::kFloat},
    {"batch_norm_param", "use_global_stats", Kind::kBool},
    {"batch_norm_param", "eps", Kind::kFloat},
    {"scale_param", "axis", Kind::kSigned},
    {"scale_param", "num_axes", Kind::kSigned},
    {"scale_param", "bias_term", Kind::kBool},
    {"threshold_param", "threshold", Kind::kFloat},
    {"relu_param", "negative_slope", Kind::kFloat},
    {"elu_param", "alpha", Kind::kFloat},
    {"dropout_param", "dropout_ratio", Kind::kFloat},
    {"input_param", "shape", Kind::kShape},
};

// Kept as text, so that 4294967295, the largest 32-bit unsigned value, reaches the parser
// unchanged; held in a 32-bit int it becomes -1.
constexpr const char* kUnsignedValues[] = {"0", "1", "2", "3", "4", "7", "16", "300",
                                           "65535", "2147483647", "4294967295"};
// Includes both ends of the 32-bit range. As an axis, a negative value counts from the end: with
// four dimensions -1 is the last and -4 the first.
constexpr const char* kSignedValues[] = {"0", "1", "-1", "2", "3", "4", "-4", "7",
                                         "2147483647", "-2147483648"};
// 1e30 and 1e-30 both fit single precision, but their squares do not: one becomes infinity, the
// other 0.
constexpr const char* kFloatValues[] = {"0", "1", "-1", "0.5", "1e-30", "1e30", "300",
                                        "nan", "inf", "-inf", "0.1", "-300"};
// Two draws of 1000000 behind the fixed 1 and 3 ask for 3 * 10^12 elements, far beyond what a
// 32-bit count holds.
constexpr const char* kDims[] = {"1", "3", "300", "0", "2", "7", "-1", "1000000", "4096"};

// `from` must not be empty: size() - 1 would wrap round and the index would fall outside. Both
// callers test for that first. The reference points into the vector, so use or copy it before
// anything is appended.
const std::string& pick(FuzzedDataProvider& fdp, const std::vector<std::string>& from) {
  return from[fdp.ConsumeIntegralInRange<size_t>(0, from.size() - 1)];
}

// Gives only the text after the field name; the caller adds the colon. Once the input is used up,
// the provider answers with the lowest choice, so a table yields its first entry and a bool is
// false.
std::string value(FuzzedDataProvider& fdp, Kind kind) {
  switch (kind) {
    case Kind::kUnsigned: return fdp.PickValueInArray(kUnsignedValues);
    case Kind::kSigned: return fdp.PickValueInArray(kSignedValues);
    case Kind::kFloat: return fdp.PickValueInArray(kFloatValues);
    case Kind::kBool: return fdp.ConsumeBool() ? "true" : "false";
    case Kind::kPool: return fdp.PickValueInArray({"MAX", "AVE", "STOCHASTIC"});
    case Kind::kCode: return fdp.PickValueInArray({"CORNER", "CENTER_SIZE"});
    case Kind::kEltwise: return fdp.PickValueInArray({"PROD", "SUM", "MAX"});
    case Kind::kNorm: return fdp.PickValueInArray({"ACROSS_CHANNELS", "WITHIN_CHANNEL"});
    // Two dimensions drawn as 1 and 3 give "{ dim: 1 dim: 3 }"; none gives "{ }", a shape without
    // dimensions.
    case Kind::kShape: {
      std::string shape = "{";
      const int dims = fdp.ConsumeIntegralInRange<int>(0, 5);
      for (int i = 0; i < dims; ++i) shape += std::string(" dim: ") + fdp.PickValueInArray(kDims);
      return shape + " }";
    }
  }
  return "0";
}

// A description of up to 12 layers wired to "data" and to each other, the last
// one usually "detection_out", each with a few parameters from the tables.
std::string generateDescription(FuzzedDataProvider& fdp) {
  std::ostringstream text;
  // Tops written so far, the only names a bottom may take. A layer's own tops are added after its
  // bottoms are chosen, so wiring runs from earlier to later layers.
  std::vector<std::string> blobs;
  // Seven times in eight an input is declared, with the batch of 1 and the 3 channels that
  // inputBlob produces; only height and width vary. Otherwise the first layer has no bottoms to
  // draw from.
  if (fdp.ConsumeIntegralInRange<int>(0, 7) != 0) {
    text << "input: \"data\"\ninput_shape { dim: 1 dim: 3 dim: " << fdp.PickValueInArray(kDims)
         << " dim: " << fdp.PickValueInArray(kDims) << " }\n";
    blobs.push_back("data");
  }
  const int layers = fdp.ConsumeIntegralInRange<int>(1, 12);
  // Stops when the input is used up, as further layers would all be made of the same lowest
  // choices. The layer meant to be last may then be missing: with 12 planned and bytes for 5, the
  // text ends at the fifth.
  for (int i = 0; i < layers && fdp.remaining_bytes() > 0; ++i) {
    const bool last = i == layers - 1;
    std::string name = "l" + std::to_string(i);
    if (!realLayerNames.empty() && fdp.ConsumeBool()) name = pick(fdp, realLayerNames);
    // Comes after the other two names so that it wins over them. findFaceBox runs the network up
    // to "detection_out"; one time in eight the last layer keeps its other name, which leaves that
    // lookup to chance.
    if (last && fdp.ConsumeIntegralInRange<int>(0, 7) != 0) name = "detection_out";
    text << "layer {\n  name: \"" << name << "\"\n  type: \"" << fdp.PickValueInArray(kLayerTypes)
         << "\"\n";
    const int bottoms = blobs.empty() ? 0 : fdp.ConsumeIntegralInRange<int>(0, 3);
    for (int b = 0; b < bottoms; ++b) text << "  bottom: \"" << pick(fdp, blobs) << "\"\n";
    const int tops = fdp.ConsumeIntegralInRange<int>(1, 2);
    for (int t = 0; t < tops; ++t) {
      // The first top bears the layer's name and the second gets a suffix: layer "l2" gives "l2"
      // and "l2_1".
      const std::string top = t == 0 ? name : name + "_" + std::to_string(t);
      text << "  top: \"" << top << "\"\n";
      blobs.push_back(top);
    }
    // Each parameter message, and each field in it, once per layer.
    std::map<std::string, std::string> messages;
    std::set<const Field*> used;
    const int fields = fdp.ConsumeIntegralInRange<int>(0, 4);
    for (int f = 0; f < fields; ++f) {
      const Field& field = fdp.PickValueInArray(kFields);
      if (!used.insert(&field).second) continue;
      // A nested message may follow its name without a colon, a scalar may not. So stride with
      // value 2 becomes "convolution_param { stride: 2 }", and a shape becomes "reshape_param {
      // shape { dim: 1 } }".
      messages[field.message] += std::string(" ") + field.name +
                                 (field.kind == Kind::kShape ? " " : ": ") + value(fdp, field.kind);
    }
    for (const auto& [message, body] : messages) text << "  " << message << " {" << body << " }\n";
    text << "}\n";
  }
  return text.str();
}

}  // namespace

// Runs once, before the first input. Missing real weights only narrow the run, whereas a missing
// fixture ends it, because every input starts from that network.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::setNumThreads(0);
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the path would lie in the root directory.
  descriptionPath = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                    "/vemra-fuzz-description-" + std::to_string(getpid()) + ".prototxt";
  // The handler runs at a normal exit only. fail() aborts, which skips it, so the description
  // behind a failed check stays on disk.
  std::atexit([] { std::remove(descriptionPath.c_str()); });
  const std::string weights = vemra::fuzz::modelDir() + "/yufacedetectnet-open-v1.caffemodel";
  if (vemra::fuzz::fileExists(weights)) {
    realWeights = weights;
    std::ifstream in(vemra::fuzz::modelDir() + "/yufacedetectnet-open-v1.prototxt");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Matches every quoted name entry, not just those of layers; group 1 is the text between the
    // quotes. If the description cannot be read, the text is empty and generated layers keep their
    // "l0", "l1" names.
    const std::regex name("name: \"([^\"]+)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) {
      realLayerNames.push_back((*it)[1]);
    }
  } else {
    std::fprintf(stderr, "fuzz_model_loader: %s not found; descriptions load without weights\n",
                 weights.c_str());
  }
  const std::string fixture = vemra::fuzz::fixtureDir() + "/whole_frame.prototxt";
  vemra::test::FakeJniEnv vm;
  if (!vemra::fuzz::fileExists(fixture) || vemra::fuzz::callInit(vm, "", fixture) != 0) {
    fail("the fixture network whole_frame.prototxt did not load");
  }
  // callInit has just installed the fixture in the global `net`; this keeps a handle to it.
  previous = net;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The last byte picks the weights (bit 0) and the form (bit 1); the rest is the description,
  // or the choices a description is generated from.
  FuzzedDataProvider fdp(data, size);
  // ConsumeIntegral reads from the end of the data, so a description keeps its place at the front.
  // A seed file needs an extra byte after its text: a closing newline is 10, binary 1010, whose
  // bit 1 would select the generated form.
  const uint8_t mode = fdp.ConsumeIntegral<uint8_t>();
  const bool withRealWeights = !realWeights.empty() && (mode & 1);
  if (mode & 2) {
    const std::string text = generateDescription(fdp);
    writeFile(descriptionPath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  } else {
    const std::vector<uint8_t> text = fdp.ConsumeRemainingBytes<uint8_t>();
    writeFile(descriptionPath, text.data(), text.size());
  }

  // Without this an input would start from whatever network the one before it left, and a finding
  // could not be reproduced from its input alone.
  net = previous;
  vemra::test::FakeJniEnv vm;
  const int answer = vemra::fuzz::callInit(vm, withRealWeights ? realWeights : "", descriptionPath);
  // The two failures leave different states. After an exception, which callInit reports as -2, the
  // fixture must still be installed; after a plain -1 the network must be empty.
  if (answer == -2 && !vemra::fuzz::sameLayers(net, previous)) {
    fail("a load that raised changed the network");
  }
  if (answer == -1 && !net.empty()) fail("init answered -1 but the network is not empty");
  if (answer != 0) return 0;

  // One and a half bytes per pixel: 32 * 24 = 768, times 3 / 2 gives 1152, exactly the length
  // detectFace needs.
  std::vector<uint8_t> frameBytes(kFrameWidth * kFrameHeight * 3 / 2);
  // The cast keeps the low 8 bits: i = 37 gives 259, stored as 3. As 7 is odd, all 256 byte values
  // occur.
  for (size_t i = 0; i < frameBytes.size(); ++i) frameBytes[i] = static_cast<uint8_t>(i * 7);
  // Five elements, the fewest detectFace can answer into, with distinct values so that a stray
  // write shows.
  const std::vector<jint> resultBefore = {7, 17, 27, 37, 47};
  const jbyteArray frame = vm.newByteArray(frameBytes.data(), frameBytes.size());
  const jintArray result = vm.newIntArray(resultBefore);
  const jint found = Java_com_vemra_face_jni_VemraFaceJni_detectFace(
      vm.env(), nullptr, frame, kFrameWidth, kFrameHeight, 0, 0, result);
  vm.expectAllReleased();
  if (found != 0 && found != 1) fail("detectFace answered neither 0 nor 1");
  if (vm.bytesOf(frame) != frameBytes) fail("the frame was changed");
  // An exception is a legitimate outcome here: findFaceBox, for one, refuses output that is not
  // float rows of at least 7 values. callInit left none pending, so this one comes from
  // detectFace. After a normal answer the box is not judged, since an arbitrary network may report
  // any numbers.
  if (!vm.pendingClass().empty()) {
    if (!vemra::fuzz::isExpectedException(vm.pendingClass())) fail("unexpected exception class");
    if (found != 0) fail("answered 1 with an exception pending");
    if (vm.intsOf(result) != resultBefore) fail("result changed by a failed call");
  }
  return 0;
}
