// The library as a native caller sees it: its state right after load, and the
// methods that answer without touching the JNI environment.
#include <gtest/gtest.h>
#include <jni.h>

#include <climits>

#include "vemra_liveness.h"

extern "C" {
jint Java_com_vemra_face_jni_VemraFaceJni_detectFace(JNIEnv*, jobject, jbyteArray, jint, jint,
                                                     jint, jboolean, jintArray);
void Java_com_vemra_face_jni_VemraFaceJni_setDetectFaceSize(JNIEnv*, jobject, jint, jint);
jint Java_com_vemra_face_jni_VemraFaceJni_livenessDetect(JNIEnv*, jobject, jbyteArray, jint,
                                                         jint, jint, jintArray);
}

namespace {

// Runs first: gtest keeps the order of tests within one file.
TEST(LibraryState, StartsWithEmptyNetworkAndZeroSizes) {
  EXPECT_TRUE(net.empty());
  EXPECT_EQ(mMinSize, 0);
  EXPECT_EQ(mMaxSize, 0);
}

// Without a model, detectFace answers before any JNI call, so no environment is
// needed; a JNI call here would crash on the null environment.
TEST(LibraryState, DetectFaceWithoutModelAnswersZeroWithoutJni) {
  EXPECT_EQ(Java_com_vemra_face_jni_VemraFaceJni_detectFace(nullptr, nullptr, nullptr, 640, 480,
                                                            0, 0, nullptr),
            0);
  EXPECT_EQ(Java_com_vemra_face_jni_VemraFaceJni_detectFace(nullptr, nullptr, nullptr, 480, 640,
                                                            90, 1, nullptr),
            0);
}

TEST(LibraryState, LivenessDetectAnswersZero) {
  EXPECT_EQ(Java_com_vemra_face_jni_VemraFaceJni_livenessDetect(nullptr, nullptr, nullptr, 640,
                                                                480, 90, nullptr),
            0);
}

TEST(LibraryState, SetDetectFaceSizeStoresOnlyPositiveOrderedPairs) {
  struct Case {
    jint min, max;
    int expectedMin, expectedMax;
  };
  // Applied in order: each row starts from the state the previous one left.
  const Case cases[] = {
      {0, 0, 0, 0},            // rejected on a fresh library
      {1, 1, 1, 1},            // equal limits are accepted
      {5, 4, 1, 1},            // min > max
      {10, -3, 1, 1},
      {0, 10, 1, 1},           // min not positive
      {-3, 10, 1, 1},
      {-5, -1, 1, 1},
      {20, 400, 20, 400},
      {500, 400, 20, 400},     // a rejected pair keeps the last accepted one
      {1, INT_MAX, 1, INT_MAX},
  };
  for (const Case& c : cases) {
    Java_com_vemra_face_jni_VemraFaceJni_setDetectFaceSize(nullptr, nullptr, c.min, c.max);
    EXPECT_EQ(mMinSize, c.expectedMin) << "after (" << c.min << ", " << c.max << ")";
    EXPECT_EQ(mMaxSize, c.expectedMax) << "after (" << c.min << ", " << c.max << ")";
  }
  EXPECT_TRUE(net.empty());
}

}  // namespace
