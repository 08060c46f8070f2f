// RAII guards for what a JNI method pins, and the one helper that raises Java
// exceptions. Used only by the bridge.
#ifndef VEMRA_JNI_GUARDS_H
#define VEMRA_JNI_GUARDS_H

#include <jni.h>

namespace vemra::jni {

inline constexpr const char* kNullPointerException = "java/lang/NullPointerException";
inline constexpr const char* kIllegalArgumentException = "java/lang/IllegalArgumentException";
inline constexpr const char* kRuntimeException = "java/lang/RuntimeException";
inline constexpr const char* kOutOfMemoryError = "java/lang/OutOfMemoryError";

// Leaves a pending exception of `className` with a printf-style message, unless
// one is pending already (the first one says what went wrong).
void throwException(JNIEnv* env, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Converts the C++ exception being handled into a pending Java exception. Call it
// only from inside a catch block.
void throwPendingFromCurrentException(JNIEnv* env);

// The modified UTF-8 characters of a Java string, released on destruction.
// get() is null when the VM could not supply them (an exception is then pending).
class ScopedUtfChars {
 public:
  ScopedUtfChars(JNIEnv* env, jstring string)
      : env_(env), string_(string), chars_(env->GetStringUTFChars(string, nullptr)) {}
  ~ScopedUtfChars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(string_, chars_);
  }
  ScopedUtfChars(const ScopedUtfChars&) = delete;
  ScopedUtfChars& operator=(const ScopedUtfChars&) = delete;

  const char* get() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_;
};

// The elements of a primitive Java array, pinned for the guard's life. Unless
// commit() was called they are released with JNI_ABORT, so a failed call leaves the
// Java array as it was; after commit() they are copied back (mode 0).
template <typename ArrayType, typename ElementType,
          ElementType* (JNIEnv::*Get)(ArrayType, jboolean*),
          void (JNIEnv::*Release)(ArrayType, ElementType*, jint)>
class ScopedArrayElements {
 public:
  ScopedArrayElements(JNIEnv* env, ArrayType array)
      : env_(env), array_(array), elements_((env->*Get)(array, nullptr)) {}
  ~ScopedArrayElements() {
    if (elements_ != nullptr) (env_->*Release)(array_, elements_, mode_);
  }
  ScopedArrayElements(const ScopedArrayElements&) = delete;
  ScopedArrayElements& operator=(const ScopedArrayElements&) = delete;

  ElementType* get() const { return elements_; }
  void commit() { mode_ = 0; }

 private:
  JNIEnv* env_;
  ArrayType array_;
  ElementType* elements_;
  jint mode_ = JNI_ABORT;
};

using ScopedByteArrayElements =
    ScopedArrayElements<jbyteArray, jbyte, &JNIEnv::GetByteArrayElements,
                        &JNIEnv::ReleaseByteArrayElements>;
using ScopedIntArrayElements =
    ScopedArrayElements<jintArray, jint, &JNIEnv::GetIntArrayElements,
                        &JNIEnv::ReleaseIntArrayElements>;

}  // namespace vemra::jni

#endif  // VEMRA_JNI_GUARDS_H
