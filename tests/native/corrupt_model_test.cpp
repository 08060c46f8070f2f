// init with model files that are damaged or not what they claim, through the
// shared library and a fake JNI environment: each answers 0 or -1 or raises
// RuntimeException, the process survives, pins and strings are released, and a
// load that raised leaves the face model that was loaded before, still finding
// the face in the photograph.
#include <gtest/gtest.h>
#include <jni.h>

#include "photos.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fake_jni_env.h"
#include "nv21_frames.h"
#include "test_fixtures.h"
#include "vemra_liveness.h"

extern "C" {
jint Java_com_vemra_face_jni_VemraFaceJni_init(JNIEnv*, jobject, jstring, jstring);
jint Java_com_vemra_face_jni_VemraFaceJni_detectFace(JNIEnv*, jobject, jbyteArray, jint, jint,
                                                     jint, jboolean, jintArray);
}

namespace {

namespace fs = std::filesystem;
using vemra::test::FakeJniEnv;

constexpr const char* kWeightsName = "yufacedetectnet-open-v1.caffemodel";
constexpr const char* kDescriptionName = "yufacedetectnet-open-v1.prototxt";

enum Outcome : unsigned { kLoads = 1, kEmpty = 2, kRaises = 4 };

std::string outcomeName(unsigned o) {
  return o == kLoads ? "answers 0" : o == kEmpty ? "answers -1" : "raises";
}

std::vector<char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  ASSERT_TRUE(out.good()) << path;
}

// init through a fresh fake environment; which of the three outcomes it gave.
unsigned callInit(const std::string& weights, const std::string& description) {
  FakeJniEnv vm;
  const jint answer = Java_com_vemra_face_jni_VemraFaceJni_init(
      vm.env(), nullptr, vm.newString(weights), vm.newString(description));
  vm.expectAllReleased();
  EXPECT_EQ(vm.stringsGot(), 2);
  if (!vm.pendingClass().empty()) {
    EXPECT_EQ(vm.pendingClass(), "java/lang/RuntimeException") << vm.pendingMessage();
    EXPECT_EQ(answer, -1);
    return kRaises;
  }
  EXPECT_TRUE(answer == 0 || answer == -1) << answer;
  return answer == 0 ? kLoads : kEmpty;
}

// One detectFace call on `frame`; the pending exception class, or "" and the answer.
std::string detect(const vemra::test::Nv21Frame& frame, jint* answer) {
  FakeJniEnv vm;
  const jbyteArray bytes = vm.newByteArray(frame.bytes.data(), frame.bytes.size());
  const jintArray result = vm.newIntArray({0, 0, 0, 0, 0});
  *answer = Java_com_vemra_face_jni_VemraFaceJni_detectFace(
      vm.env(), nullptr, bytes, frame.width, frame.height, 0, 0, result);
  vm.expectAllReleased();
  EXPECT_EQ(vm.bytesOf(bytes), frame.bytes) << "the frame was changed";
  return vm.pendingClass();
}

struct Case {
  std::string name;
  std::string weights;      // as passed to init
  std::string description;  // as passed to init
  unsigned allowed;         // Outcome bits
};

class CorruptModel : public ::testing::Test {
 protected:
  void SetUp() override {
    weights_ = vemra::test::findFixture("VEMRA_MODEL_DIR", kWeightsName);
    description_ = vemra::test::findFixture("VEMRA_MODEL_DIR", kDescriptionName);
    photo_ = vemra::test::findFixture("VEMRA_TESTDATA_DIR", "astronaut.png");
    fixtures_ = vemra::test::fixtureDir("VEMRA_FIXTURE_DIR");
    char pattern[] = "/tmp/vemra-corrupt-model-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    net = cv::dnn::Net();
  }

  bool haveRealModel() const {
    return !weights_.empty() && !description_.empty() && !photo_.empty();
  }

  // A file of our own making in the temporary directory.
  std::string make(const std::string& name, const std::vector<char>& bytes) {
    const fs::path path = dir_ / name;
    writeAll(path, bytes.data(), bytes.size());
    return path.string();
  }

  // Loads the face model and checks that it finds the face.
  void loadFaceModel() {
    ASSERT_EQ(callInit(weights_, description_), kLoads);
    expectFaceFound();
  }

  void expectFaceFound() {
    const cv::Mat upright = vemra::test::readPhoto(photo_);
    ASSERT_FALSE(upright.empty());
    jint answer = -1;
    EXPECT_EQ(detect(vemra::test::cameraFrame(upright, 0, 0), &answer), "");
    EXPECT_EQ(answer, 1) << "the face model no longer finds the face";
  }

  // For each case: the face model first, then the case's init; a model that
  // loads is run once (it may raise), one that raised must have left the face
  // model in place.
  void runCases(const std::vector<Case>& cases) {
    const cv::Mat upright = vemra::test::readPhoto(photo_);
    const vemra::test::Nv21Frame small = vemra::test::cameraFrame(upright(cv::Rect(0, 0, 64, 48)), 0, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      loadFaceModel();
      const unsigned outcome = callInit(c.weights, c.description);
      EXPECT_TRUE(outcome & c.allowed) << c.name << ": init " << outcomeName(outcome);
      if (outcome == kRaises) {
        expectFaceFound();
      } else if (outcome == kEmpty) {
        EXPECT_TRUE(net.empty());
        jint answer = -1;
        EXPECT_EQ(detect(small, &answer), "");
        EXPECT_EQ(answer, 0);
      } else {
        jint answer = -1;
        const std::string raised = detect(small, &answer);
        EXPECT_TRUE(raised.empty() || raised == "java/lang/RuntimeException") << raised;
        EXPECT_TRUE(answer == 0 || answer == 1) << answer;
      }
    }
  }

  std::string weights_, description_, photo_, fixtures_;
  fs::path dir_;
};

#define REQUIRE_REAL_MODEL()                                             \
  if (!haveRealModel()) {                                                \
    VEMRA_REQUIRE_FIXTURE(missing, "VEMRA_MODEL_DIR", kWeightsName);     \
    VEMRA_REQUIRE_FIXTURE(missing2, "VEMRA_MODEL_DIR", kDescriptionName); \
    VEMRA_REQUIRE_FIXTURE(missing3, "VEMRA_TESTDATA_DIR", "astronaut.png"); \
  }

TEST_F(CorruptModel, DamagedOrForeignFiles) {
  REQUIRE_REAL_MODEL();
  const std::vector<char> text = readAll(description_);
  const std::string whole = fixtures_ + "/whole_frame.prototxt";

  // Thousands of layers: a chain of in-place ReLUs before a detection_out that
  // passes the input through.
  std::string deep = "input: \"data\"\ninput_shape { dim: 1 dim: 3 dim: 300 dim: 300 }\n";
  for (int i = 0; i < 5000; ++i) {
    deep += "layer { name: \"r" + std::to_string(i) +
            "\" type: \"ReLU\" bottom: \"data\" top: \"data\" }\n";
  }
  deep += "layer { name: \"detection_out\" type: \"Flatten\" bottom: \"data\" top: \"detection_out\" }\n";
  std::string missing =
      "input: \"data\"\ninput_shape { dim: 1 dim: 3 dim: 300 dim: 300 }\n"
      "layer { name: \"conv1_1\" type: \"Convolution\" bottom: \"data\" top: \"conv1_1\"\n"
      "  convolution_param { num_output: 16 kernel_size: 3 } }\n"
      "layer { name: \"detection_out\" type: \"DetectionOutput\" bottom: \"conv1_1\"\n"
      "  bottom: \"mbox_conf\" bottom: \"mbox_priorbox\" top: \"detection_out\" }\n";
  const std::string unknownType =
      "input: \"data\"\ninput_shape { dim: 1 dim: 3 dim: 300 dim: 300 }\n"
      "layer { name: \"detection_out\" type: \"NoSuchLayerType\" bottom: \"data\" top: \"detection_out\" }\n";

  // OpenCV divides by the group when the layer is created, at the first forward
  // pass: without the check in init, detectFace would die of SIGFPE.
  const std::string zeroGroup =
      "input: \"data\"\nlayer{type:\"Convolution\"bottom:\"data\"top:\"\"\n"
      "convolution_param{num_output:4 kernel_size:3 group: 0 }}\n";
  const std::string zeroGroupV1 =
      "input: \"data\"\ninput_dim: 1\ninput_dim: 3\ninput_dim: 300\ninput_dim: 300\n"
      "layers { name: \"detection_out\" type: DECONVOLUTION bottom: \"data\" top: \"detection_out\"\n"
      "  convolution_param { num_output: 4 kernel_size: 3 group: 0x0 } }\n";
  // A Scale or Reshape layer after another layer and without a bottom: OpenCV
  // reads its input from an empty list (SIGSEGV) at the first forward pass.
  auto bottomless = [](const std::string& type) {
    return "input: \"data\"\n"
           "layer { name: \"l0\" type: \"ReLU\" bottom: \"data\" top: \"l0\" }\n"
           "layer { name: \"detection_out\" type: \"" + type + "\" top: \"detection_out\" }\n";
  };
  // An MVN layer given two bottoms, then another layer: OpenCV writes an output per
  // input and the next layer reads the one never made (SIGSEGV).
  const std::string twoBottomMvn =
      "input: \"data\"\n"
      "layer { name: \"m\" type: \"MVN\" bottom: \"data\" bottom: \"data\" top: \"m\" }\n"
      "layer { name: \"detection_out\" type: \"Power\" bottom: \"m\" top: \"detection_out\" }\n";
  const std::string bottomlessScale = bottomless("Scale");
  const std::string bottomlessReshape = bottomless("Reshape");

  fs::create_directory(dir_ / "a directory");
  const std::string directory = (dir_ / "a directory").string();
  const std::string nonAsciiDir = (dir_ / "модель-Gesicht-顔").string();
  fs::create_directory(nonAsciiDir);
  fs::copy_file(weights_, nonAsciiDir + "/weights ü.caffemodel");
  fs::copy_file(description_, nonAsciiDir + "/description é.prototxt");

  const std::vector<Case> cases = {
      {"empty description", "", make("empty.prototxt", {}), kEmpty},
      {"empty description with the weights", weights_, make("empty2.prototxt", {}), kEmpty},
      {"empty weights file", make("empty.caffemodel", {}), description_, kLoads | kRaises},
      {"description that is binary weights", "", weights_, kRaises},
      {"description half cut", weights_,
       make("half.prototxt", std::vector<char>(text.begin(), text.begin() + text.size() / 2)),
       kRaises | kLoads},
      {"a layer's inputs missing", "", make("missing.prototxt", {missing.begin(), missing.end()}),
       kRaises},
      {"the weights with missing layers", weights_,
       make("missing2.prototxt", {missing.begin(), missing.end()}), kRaises},
      {"unknown layer type", "",
       make("unknown.prototxt", {unknownType.begin(), unknownType.end()}), kLoads},
      {"5000 layers", "", make("deep.prototxt", {deep.begin(), deep.end()}), kLoads},
      {"weights of another network", weights_, whole, kLoads},
      {"convolution group 0", "", make("group0.prototxt", {zeroGroup.begin(), zeroGroup.end()}),
       kRaises},
      {"deconvolution group 0x0, old format", weights_,
       make("group0v1.prototxt", {zeroGroupV1.begin(), zeroGroupV1.end()}), kRaises},
      {"Scale layer without a bottom", weights_,
       make("scale.prototxt", {bottomlessScale.begin(), bottomlessScale.end()}), kRaises},
      {"MVN layer with two bottoms", "", make("mvn.prototxt", {twoBottomMvn.begin(), twoBottomMvn.end()}),
       kRaises},
      {"Reshape layer without a bottom", "",
       make("reshape.prototxt", {bottomlessReshape.begin(), bottomlessReshape.end()}), kRaises},
      {"weights that are a description", whole, description_, kRaises},
      {"description is a directory", weights_, directory, kRaises},
      {"weights are a directory", directory, description_, kRaises},
      {"description does not exist", weights_, (dir_ / "nothing.prototxt").string(), kRaises},
      {"weights do not exist", (dir_ / "nothing.caffemodel").string(), description_, kRaises},
      {"/dev/null as description", weights_, "/dev/null", kEmpty},
      {"non-ASCII paths", nonAsciiDir + "/weights ü.caffemodel",
       nonAsciiDir + "/description é.prototxt", kLoads},
  };
  runCases(cases);

  // The copy under non-ASCII names is the face model itself.
  ASSERT_EQ(callInit(nonAsciiDir + "/weights ü.caffemodel", nonAsciiDir + "/description é.prototxt"),
            kLoads);
  expectFaceFound();
}

TEST_F(CorruptModel, TruncatedWeights) {
  REQUIRE_REAL_MODEL();
  const std::vector<char> bytes = readAll(weights_);
  ASSERT_GT(bytes.size(), 100000u);
  std::vector<size_t> cuts = {1, 2, 3, 7, 16, 100, 1000, 4096, bytes.size() - 1, bytes.size() - 4};
  for (int i = 1; i < 16; ++i) cuts.push_back(bytes.size() * i / 16);
  std::vector<Case> cases;
  for (size_t cut : cuts) {
    // A prefix can still be a well-formed message with fewer layers.
    cases.push_back({"weights cut at " + std::to_string(cut),
                     make("cut" + std::to_string(cut),
                          std::vector<char>(bytes.begin(), bytes.begin() + cut)),
                     description_, kRaises | kLoads});
  }
  runCases(cases);
}

TEST_F(CorruptModel, BitFlippedFiles) {
  REQUIRE_REAL_MODEL();
  const std::vector<char> weights = readAll(weights_);
  const std::vector<char> text = readAll(description_);
  std::mt19937 random(20261221);
  std::vector<Case> cases;
  for (int i = 0; i < 12; ++i) {
    // The first few hundred bytes hold the message framing and layer names.
    const size_t at = i < 6 ? random() % 512 : random() % weights.size();
    std::vector<char> flipped = weights;
    flipped[at] ^= static_cast<char>(1u << (random() % 8));
    cases.push_back({"weights bit flipped at " + std::to_string(at),
                     make("flip" + std::to_string(i) + ".caffemodel", flipped), description_,
                     kRaises | kLoads});
  }
  for (int i = 0; i < 8; ++i) {
    const size_t at = random() % text.size();
    std::vector<char> flipped = text;
    flipped[at] ^= static_cast<char>(1u << (random() % 8));
    cases.push_back({"description bit flipped at " + std::to_string(at), weights_,
                     make("flip" + std::to_string(i) + ".prototxt", flipped),
                     kRaises | kLoads | kEmpty});
  }
  runCases(cases);
}

// A VM that cannot supply a path's characters leaves OutOfMemoryError pending;
// the face model stays.
TEST_F(CorruptModel, PathCharactersUnavailable) {
  REQUIRE_REAL_MODEL();
  loadFaceModel();
  FakeJniEnv vm;
  vm.failNextGet();
  EXPECT_EQ(Java_com_vemra_face_jni_VemraFaceJni_init(vm.env(), nullptr, vm.newString(weights_),
                                                      vm.newString(description_)),
            -1);
  vm.expectAllReleased();
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  expectFaceFound();
}

}  // namespace
