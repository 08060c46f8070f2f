// A JNIEnv without a Java VM, for calling the library's native methods from
// native tests and fuzzers. It models a VM that copies: Get*ArrayElements and
// GetStringUTFChars hand out a malloc'd copy (so AddressSanitizer sees any access
// past its end), Release with mode 0 copies the elements back, JNI_ABORT drops
// them. Only the functions the library is meant to call are filled in; every
// other slot of the function table aborts, naming its slot, as do the misuses a
// real VM would not forgive (a null array, a pointer released twice or never
// obtained, a call other than a release or ExceptionCheck while an exception is
// pending, elements released with JNI_ABORT after the library wrote to them).
#ifndef VEMRA_FAKE_JNI_ENV_H
#define VEMRA_FAKE_JNI_ENV_H

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vemra::test {

class FakeJniEnv {
 public:
  FakeJniEnv();
  ~FakeJniEnv();
  FakeJniEnv(const FakeJniEnv&) = delete;
  FakeJniEnv& operator=(const FakeJniEnv&) = delete;

  JNIEnv* env() { return &holder_.env; }

  // Java objects owned by this environment until it is destroyed.
  jbyteArray newByteArray(const void* bytes, size_t length);
  jintArray newIntArray(const std::vector<jint>& values);
  jstring newString(const std::string& modifiedUtf8);

  // The "Java side" contents of an array made above.
  const std::vector<uint8_t>& bytesOf(jarray array) const;
  std::vector<jint> intsOf(jintArray array) const;

  // The exception the library left pending, "" when none; clearException() drops it.
  const std::string& pendingClass() const { return pendingClass_; }
  const std::string& pendingMessage() const { return pendingMessage_; }
  void clearException();

  // Aborts unless every pin, string and local reference handed out has been
  // released exactly once. Call after each native method returns.
  void expectAllReleased() const;

  // Counts since construction, for tests that want to see the calls were made.
  int elementsGot() const { return elementsGot_; }
  int stringsGot() const { return stringsGot_; }
  int calls() const { return calls_; }

  // Makes the next Get*ArrayElements or GetStringUTFChars answer null with an
  // OutOfMemoryError pending, as a VM out of memory does.
  void failNextGet() { failNextGet_ = true; }

 private:
  struct Object;
  struct Pin {
    Object* object;
    size_t bytes;
  };

  static FakeJniEnv* self(JNIEnv* env);
  Object* object(jobject ref) const;
  void* pin(jarray array, size_t elementSize);
  void unpin(jarray array, void* elements, jint mode, size_t elementSize, const char* what);
  void requireNoPendingException(const char* what) const;

  static jsize JNICALL GetArrayLength(JNIEnv* env, jarray array);
  static jbyte* JNICALL GetByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy);
  static void JNICALL ReleaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elements,
                                               jint mode);
  static jint* JNICALL GetIntArrayElements(JNIEnv* env, jintArray array, jboolean* isCopy);
  static void JNICALL ReleaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements,
                                              jint mode);
  static const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy);
  static void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring string, const char* chars);
  static jclass JNICALL FindClass(JNIEnv* env, const char* name);
  static jint JNICALL ThrowNew(JNIEnv* env, jclass clazz, const char* message);
  static jboolean JNICALL ExceptionCheck(JNIEnv* env);
  static void JNICALL DeleteLocalRef(JNIEnv* env, jobject ref);

  // Standard layout with the JNIEnv first, so the callbacks find their FakeJniEnv.
  struct Holder {
    JNIEnv env;
    FakeJniEnv* owner;
  };

  JNINativeInterface_ table_;
  Holder holder_;
  std::vector<std::unique_ptr<Object>> objects_;
  std::vector<std::unique_ptr<Object>> localRefs_;
  std::map<const void*, Pin> pins_;
  std::string pendingClass_;
  std::string pendingMessage_;
  bool failNextGet_ = false;
  int elementsGot_ = 0;
  int stringsGot_ = 0;
  int calls_ = 0;
};

}  // namespace vemra::test

#endif  // VEMRA_FAKE_JNI_ENV_H
