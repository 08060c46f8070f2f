// The native methods of com.vemra.face.jni.VemraFaceJni. Each checks what it must
// before reading a byte, pins through RAII guards, runs the pipeline, and turns
// every C++ failure into a pending Java exception: one escaping into the VM would
// abort the host's process.
#include <jni.h>

#include <cstdint>
#include <mutex>

#include "detector_state.h"
#include "frame_pipeline.h"
#include "jni_guards.h"
#include "model_screening.h"
#include "vemra_liveness.h"

namespace {

using vemra::jni::kIllegalArgumentException;
using vemra::jni::kNullPointerException;
using vemra::jni::throwException;

constexpr jsize kResultLength = 5;
constexpr int kDarkFlagIndex = 4;

jint loadModel(JNIEnv* env, jstring caffeModelPath, jstring prototxtPath) {
  if (caffeModelPath == nullptr) {
    throwException(env, kNullPointerException, "caffeModelPath is null");
    return -1;
  }
  if (prototxtPath == nullptr) {
    throwException(env, kNullPointerException, "prototxtPath is null");
    return -1;
  }
  vemra::jni::ScopedUtfChars weights(env, caffeModelPath);
  if (weights.get() == nullptr) return -1;  // OutOfMemoryError pending
  vemra::jni::ScopedUtfChars description(env, prototxtPath);
  if (description.get() == nullptr) return -1;

  // Read outside the lock: loading takes long and touches no shared state. A
  // failure throws here, before net is touched, so it keeps its old network.
  cv::dnn::Net loaded = vemra::readScreenedCaffeModel(description.get(), weights.get());

  std::lock_guard<std::mutex> lock(vemra::netMutex);
  net = loaded;  // the previous network is freed here
  loaded = cv::dnn::Net();
  return net.empty() ? -1 : 0;
}

jint detectFaceInFrame(JNIEnv* env, jbyteArray nv21, jint width, jint height, jint rotation,
                       jboolean mirror, jintArray result) {
  // Portrait frames are refused before anything is touched.
  if (height > width) return 0;
  std::lock_guard<std::mutex> lock(vemra::netMutex);
  if (net.empty()) return 0;

  if (nv21 == nullptr) {
    throwException(env, kNullPointerException, "nv21 is null");
    return 0;
  }
  if (result == nullptr) {
    throwException(env, kNullPointerException, "result is null");
    return 0;
  }
  const jsize resultLength = env->GetArrayLength(result);
  if (resultLength < kResultLength) {
    throwException(env, kIllegalArgumentException,
                   "result holds %d elements; at least %d are needed", resultLength,
                   kResultLength);
    return 0;
  }
  // 64-bit: width * height overflows 32 bits for sizes a caller can pass.
  const int64_t frameBytesNeeded = int64_t{width} * ((3 * int64_t{height}) / 2);
  const jsize frameLength = env->GetArrayLength(nv21);
  if (frameBytesNeeded > frameLength) {
    throwException(env, kIllegalArgumentException,
                   "nv21 holds %d bytes; a %dx%d frame needs %lld", frameLength, width, height,
                   static_cast<long long>(frameBytesNeeded));
    return 0;
  }

  vemra::jni::ScopedIntArrayElements resultElements(env, result);
  if (resultElements.get() == nullptr) return 0;  // OutOfMemoryError pending
  vemra::jni::ScopedByteArrayElements frameBytes(env, nv21);
  if (frameBytes.get() == nullptr) return 0;

  const cv::Mat oriented = vemra::prepareFrame(reinterpret_cast<const uint8_t*>(frameBytes.get()),
                                               width, height, rotation, mirror);
  // Nothing is written through the pinned pointer until the call can no longer
  // fail: a VM that pins instead of copying would keep a half-written result.
  const int32_t darkFlag = vemra::measureDarkFlag(oriented);
  const std::optional<vemra::FaceBox> raw = vemra::findFaceBox(net, meanValues, oriented);
  const std::optional<vemra::FaceBox> squared =
      raw ? vemra::squareFaceBox(*raw, width, height, rotation) : std::nullopt;

  jint* out = resultElements.get();
  out[kDarkFlagIndex] = darkFlag;
  if (squared) {
    out[0] = squared->x;
    out[1] = squared->y;
    out[2] = squared->width;
    out[3] = squared->height;
  }
  // The frame is only read, so it is released without a copy back (JNI_ABORT);
  // the result is copied back.
  resultElements.commit();
  return squared ? 1 : 0;
}

}  // namespace

extern "C" {

// int init(String caffeModelPath, String prototxtPath)
JNIEXPORT jint JNICALL Java_com_vemra_face_jni_VemraFaceJni_init(JNIEnv* env, jobject,
                                                                 jstring caffeModelPath,
                                                                 jstring prototxtPath) {
  try {
    return loadModel(env, caffeModelPath, prototxtPath);
  } catch (...) {  // nothing may unwind into the VM
    vemra::jni::throwPendingFromCurrentException(env);
  }
  return -1;
}

// void setDetectFaceSize(int minSize, int maxSize)
JNIEXPORT void JNICALL Java_com_vemra_face_jni_VemraFaceJni_setDetectFaceSize(JNIEnv*, jobject,
                                                                              jint minSize,
                                                                              jint maxSize) {
  // Limits are recorded only as a positive, ordered pair; others are dropped.
  if (minSize > maxSize) return;
  if (minSize <= 0) return;
  mMinSize = minSize;
  mMaxSize = maxSize;
}

// int detectFace(byte[] nv21, int width, int height, int rotation, boolean mirror,
//                int[] result)
JNIEXPORT jint JNICALL Java_com_vemra_face_jni_VemraFaceJni_detectFace(
    JNIEnv* env, jobject, jbyteArray nv21, jint width, jint height, jint rotation,
    jboolean mirror, jintArray result) {
  try {
    return detectFaceInFrame(env, nv21, width, height, rotation, mirror, result);
  } catch (...) {  // nothing may unwind into the VM
    vemra::jni::throwPendingFromCurrentException(env);
  }
  return 0;
}

// int livenessDetect(byte[] frame, int width, int height, int rotation, int[] result)
JNIEXPORT jint JNICALL Java_com_vemra_face_jni_VemraFaceJni_livenessDetect(JNIEnv*, jobject,
                                                                           jbyteArray, jint,
                                                                           jint, jint,
                                                                           jintArray) {
  return 0;
}

}  // extern "C"
