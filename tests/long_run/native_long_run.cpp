// The long run without a JVM, for LeakSanitizer: frames through the pipeline
// stages, then through the JNI entry points with a small JNIEnv of our own that
// copies arrays the way a copying VM does, so a pin that is never released shows
// up as a leak. Built and run by scripts/long-run.sh with -fsanitize=address.
//
//   native_long_run <model dir> <testdata dir> <fixture dir> [frames]
#include <jni.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_pipeline.h"
#include "nv21_frames.h"

extern "C" {
// With C linkage the symbol carries no parameter types, so the linker cannot catch a declaration
// that disagrees with the definition; change both together.
JNIEXPORT jint JNICALL Java_com_vemra_face_jni_VemraFaceJni_init(JNIEnv*, jobject, jstring,
                                                                 jstring);
JNIEXPORT jint JNICALL Java_com_vemra_face_jni_VemraFaceJni_detectFace(JNIEnv*, jobject,
                                                                       jbyteArray, jint, jint,
                                                                       jint, jboolean, jintArray);
}

namespace {

// What the fake references point at.
struct FakeString {
  std::string utf;
};
// Contents are kept as raw bytes so one type serves both byte and int arrays; for an int array
// bytes.size() is four times length.
struct FakeArray {
  std::vector<char> bytes;  // the Java array's contents
  jsize length;             // in elements
};

// Raised by each Get callback and lowered by each Release, across all calls of the run; main
// checks it once at the end.
int pins = 0;        // elements and characters handed out and not yet released
// Set by ThrowNew and read by ExceptionCheck; outcome() clears it, so each call must go through
// outcome() or the next one starts with an exception pending.
bool pending = false;
std::string pendingClass;

// A reference is simply the address of a FakeArray, so the array must outlive the call. Null is
// not caught here.
FakeArray* array(jarray a) { return reinterpret_cast<FakeArray*>(a); }

// The extra byte keeps the request above zero for an empty array. The isCopy argument of the
// callbacks is left unwritten.
template <typename T>
T* pin(jarray a) {
  ++pins;
  FakeArray* fa = array(a);
  T* copy = static_cast<T*>(std::malloc(fa->bytes.size() + 1));
  std::memcpy(copy, fa->bytes.data(), fa->bytes.size());
  return copy;
}

// Mode 0 copies the elements back, which is how detectFace's results reach the FakeArray;
// JNI_ABORT leaves the array as it was.
template <typename T>
void release(jarray a, T* elements, jint mode) {
  --pins;
  FakeArray* fa = array(a);
  if (mode != JNI_ABORT) std::memcpy(fa->bytes.data(), elements, fa->bytes.size());
  std::free(elements);
}

// The braces zero the whole table, so any function not assigned below stays a null pointer. If the
// library starts calling another JNI function, it needs an entry here.
JNINativeInterface_ makeFunctions() {
  JNINativeInterface_ f{};
  f.GetStringUTFChars = [](JNIEnv*, jstring s, jboolean*) -> const char* {
    ++pins;
    return strdup(reinterpret_cast<FakeString*>(s)->utf.c_str());
  };
  f.ReleaseStringUTFChars = [](JNIEnv*, jstring, const char* chars) {
    --pins;
    std::free(const_cast<char*>(chars));
  };
  f.GetArrayLength = [](JNIEnv*, jarray a) { return array(a)->length; };
  f.GetByteArrayElements = [](JNIEnv*, jbyteArray a, jboolean*) { return pin<jbyte>(a); };
  f.ReleaseByteArrayElements = [](JNIEnv*, jbyteArray a, jbyte* e, jint mode) {
    release(a, e, mode);
  };
  f.GetIntArrayElements = [](JNIEnv*, jintArray a, jboolean*) { return pin<jint>(a); };
  f.ReleaseIntArrayElements = [](JNIEnv*, jintArray a, jint* e, jint mode) {
    release(a, e, mode);
  };
  f.ExceptionCheck = [](JNIEnv*) -> jboolean { return pending; };
  // The name is recorded at lookup, not at the throw, so outcome() reports the class looked up
  // last. The returned reference is just a non-null address, which ThrowNew ignores.
  f.FindClass = [](JNIEnv*, const char* name) -> jclass {
    pendingClass = name;
    return reinterpret_cast<jclass>(&pendingClass);
  };
  f.ThrowNew = [](JNIEnv*, jclass, const char*) -> jint {
    pending = true;
    return 0;
  };
  // No local reference owns memory here, so there is nothing to free.
  f.DeleteLocalRef = [](JNIEnv*, jobject) {};
  return f;
}

const JNINativeInterface_ functions = makeFunctions();

FakeArray bytesArray(const std::vector<uint8_t>& b) {
  return FakeArray{std::vector<char>(b.begin(), b.end()), static_cast<jsize>(b.size())};
}
// For n = 5 this makes 20 zero bytes with length 5.
FakeArray intArray(jsize n) {
  return FakeArray{std::vector<char>(n * sizeof(jint), 0), n};
}

int failures = 0;
// A failure is counted and the run goes on, so one run can report several; main turns the count
// into the exit status.
void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  }
}

// One JNI call's outcome: the answer, or the class of the exception it left.
std::string outcome(jint answer) {
  // When an exception is pending the numeric answer is disregarded.
  if (!pending) return "answer " + std::to_string(answer);
  pending = false;
  return "throws " + pendingClass;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <model dir> <testdata dir> <fixture dir> [frames]\n", argv[0]);
    return 2;
  }
  const std::string models = argv[1];
  const int frames = argc > 4 ? std::atoi(argv[4]) : 1000;
  JNIEnv env;
  env.functions = &functions;

  // A 640x480 frame: the astronaut letterboxed into a portrait picture, as a camera
  // turned 90 degrees delivers it.
  cv::Mat photo = cv::imread(std::string(argv[2]) + "/astronaut.png", cv::IMREAD_COLOR);
  expect(!photo.empty(), "astronaut.png readable");
  // The resize below would throw on an empty image.
  if (photo.empty()) return 1;
  cv::Mat portrait(640, 480, CV_8UC3, cv::Scalar::all(0));
  // The 480x480 square starts at row 80, leaving 80 black rows above and below (80 + 480 + 80 =
  // 640). Size and type match the region, so resize writes into portrait instead of allocating a
  // new image.
  cv::resize(photo, portrait(cv::Rect(0, 80, 480, 480)), cv::Size(480, 480));
  const vemra::test::Nv21Frame frame = vemra::test::cameraFrame(portrait, 90, 0);

  // The stages on their own.
  cv::dnn::Net net = cv::dnn::readNetFromCaffe(models + "/yufacedetectnet-open-v1.prototxt",
                                               models + "/yufacedetectnet-open-v1.caffemodel");
  const cv::Scalar mean(104.0, 177.0, 123.0, 0.0);
  std::optional<vemra::FaceBox> first;
  for (int i = 0; i < frames; ++i) {
    cv::Mat oriented = vemra::prepareFrame(frame.bytes.data(), frame.width, frame.height, 90, 0);
    vemra::measureDarkFlag(oriented);
    std::optional<vemra::FaceBox> raw = vemra::findFaceBox(net, mean, oriented);
    std::optional<vemra::FaceBox> box =
        raw ? vemra::squareFaceBox(*raw, frame.width, frame.height, 90) : std::nullopt;
    // The first frame's box is the reference. has_value() below is still needed: if no face were
    // ever found, the empty boxes would compare equal.
    if (i == 0) first = box;
    expect(box.has_value() && box == first, "stages: the same face on frame " + std::to_string(i));
  }

  // The JNI entry points: loads that succeed, answer -1 and fail, then frames, some bad.
  FakeString weights{models + "/yufacedetectnet-open-v1.caffemodel"};
  FakeString description{models + "/yufacedetectnet-open-v1.prototxt"};
  FakeString onlyInput{std::string(argv[3]) + "/only_input.prototxt"};
  FakeString missing{models + "/no-such-file.prototxt"};
  auto init = [&env](FakeString& w, FakeString& d) {
    return outcome(Java_com_vemra_face_jni_VemraFaceJni_init(
        &env, nullptr, reinterpret_cast<jstring>(&w), reinterpret_cast<jstring>(&d)));
  };
  expect(init(weights, onlyInput) == "answer -1", "init of an only-input description");
  expect(init(weights, missing) == "throws java/lang/RuntimeException", "init of a missing file");
  // Loading repeatedly exercises replacing a model already in place. These loads must come last,
  // as the detectFace calls below rely on the face model.
  for (int i = 0; i < 3; ++i) {
    expect(init(weights, description) == "answer 0", "init of the face model");
  }

  FakeArray nv21 = bytesArray(frame.bytes);
  FakeArray shortNv21 = bytesArray(std::vector<uint8_t>(frame.bytes.size() - 1));
  // 641 * 720 equals 641 * 480 * 3 / 2 = 461520, the full NV21 length for 641x480, so the odd
  // width is what gets refused, not the length.
  FakeArray oddNv21 = bytesArray(std::vector<uint8_t>(641 * 720));
  FakeArray result = intArray(5);
  FakeArray shortResult = intArray(4);
  auto detect = [&env](FakeArray* n, jint w, jint h, FakeArray* r) {
    return outcome(Java_com_vemra_face_jni_VemraFaceJni_detectFace(
        &env, nullptr, reinterpret_cast<jbyteArray>(n), w, h, 90, JNI_FALSE,
        reinterpret_cast<jintArray>(r)));
  };
  std::vector<char> firstResult;
  for (int i = 0; i < frames; ++i) {
    expect(detect(&nv21, frame.width, frame.height, &result) == "answer 1",
           "detectFace finds the face on frame " + std::to_string(i));
    // The same result array is reused for every frame, so its first contents are copied for
    // comparison.
    if (i == 0) firstResult = result.bytes;
    expect(result.bytes == firstResult, "the same box on frame " + std::to_string(i));
    // Bad calls are mixed in from frame 0 on, 100 rounds for 1000 frames, so the error paths are
    // repeated too and the next good frame shows that detection still works after them.
    if (i % 10 == 0) {
      // GetArrayLength above would dereference the null, so the entry point has to throw before
      // asking for the length.
      expect(detect(nullptr, 640, 480, &result) == "throws java/lang/NullPointerException",
             "null frame");
      expect(detect(&shortNv21, 640, 480, &result) == "throws java/lang/IllegalArgumentException",
             "short frame");
      expect(detect(&nv21, 640, 480, &shortResult) == "throws java/lang/IllegalArgumentException",
             "short result");
      expect(detect(&oddNv21, 641, 480, &result) == "throws java/lang/RuntimeException",
             "odd width");
    }
  }
  // A positive count means something was not released; a negative one means more releases than
  // gets.
  expect(pins == 0, "every pin released, " + std::to_string(pins) + " left");

  std::printf("%d frames through the stages and %d through detectFace: %s\n", frames, frames,
              failures == 0 ? "all as expected" : "FAILURES");
  return failures == 0 ? 0 : 1;
}
