// What both fuzz targets share: the native methods they drive, where the models
// are, and the checks made after every call.
#ifndef VEMRA_FUZZ_SUPPORT_H
#define VEMRA_FUZZ_SUPPORT_H

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/dnn.hpp>

#include "fake_jni_env.h"

extern "C" {
jint Java_com_vemra_face_jni_VemraFaceJni_init(JNIEnv*, jobject, jstring, jstring);
jint Java_com_vemra_face_jni_VemraFaceJni_detectFace(JNIEnv*, jobject, jbyteArray, jint, jint,
                                                     jint, jboolean, jintArray);
}

namespace vemra::fuzz {

// Stops the run with a message; libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::string dirFromEnv(const char* envVar, const char* fallback) {
  const char* dir = std::getenv(envVar);
  return dir != nullptr && *dir != '\0' ? dir : fallback;
}

inline std::string modelDir() { return dirFromEnv("VEMRA_MODEL_DIR", VEMRA_DEFAULT_MODEL_DIR); }
inline std::string fixtureDir() {
  return dirFromEnv("VEMRA_FIXTURE_DIR", VEMRA_DEFAULT_FIXTURE_DIR);
}

inline bool fileExists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Whether `a` and `b` hold the same network, as far as its layers tell (cv::dnn::Net
// shows no identity of its own).
inline bool sameLayers(cv::dnn::Net& a, cv::dnn::Net& b) {
  return a.empty() == b.empty() && a.getLayerNames() == b.getLayerNames();
}

// An exception the native methods may leave pending; anything else is a fault.
inline bool isExpectedException(const std::string& className) {
  return className == "java/lang/RuntimeException" ||
         className == "java/lang/IllegalArgumentException" ||
         className == "java/lang/NullPointerException" ||
         className == "java/lang/OutOfMemoryError";
}

// init through the fake environment. Answers the result, or -2 when it left an
// exception pending (which is then checked and cleared).
inline int callInit(test::FakeJniEnv& vm, const std::string& weights,
                    const std::string& description) {
  const jint answer = Java_com_vemra_face_jni_VemraFaceJni_init(
      vm.env(), nullptr, vm.newString(weights), vm.newString(description));
  vm.expectAllReleased();
  if (!vm.pendingClass().empty()) {
    if (vm.pendingClass() != "java/lang/RuntimeException" &&
        vm.pendingClass() != "java/lang/OutOfMemoryError") {
      fail("init left an unexpected exception pending");
    }
    vm.clearException();
    return -2;
  }
  if (answer != 0 && answer != -1) fail("init answered neither 0 nor -1");
  return answer;
}

}  // namespace vemra::fuzz

#endif  // VEMRA_FUZZ_SUPPORT_H
