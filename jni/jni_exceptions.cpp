/*
 * Turns C++ failures into pending Java exceptions: the one in flight is rethrown, sorted by type,
 * and its text formatted and raised through JNI.
 */
#include "jni_guards.h"

#include <opencv2/core.hpp>

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>

namespace vemra::jni {

void throwException(JNIEnv* env, const char* className, const char* format, ...) {
  if (env->ExceptionCheck()) return;
  // A stack buffer, so reporting exhausted memory needs no heap block for the text; longer
  // messages are cut to 1023 bytes.
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  jclass exceptionClass = env->FindClass(className);
  if (exceptionClass == nullptr) return;  // FindClass left its own error pending
  env->ThrowNew(exceptionClass, message);
  env->DeleteLocalRef(exceptionClass);
}

void throwPendingFromCurrentException(JNIEnv* env) {
  try {
    // With no exception in flight this would call std::terminate.
    throw;
  } catch (const cv::Exception& e) {
    // Caught ahead of std::exception, its base class, where this code could not be read.
    if (e.code == cv::Error::StsNoMem) {
      throwException(env, kOutOfMemoryError, "%s", e.what());
    } else {
      throwException(env, kRuntimeException, "%s", e.what());
    }
  } catch (const std::bad_alloc&) {
    throwException(env, kOutOfMemoryError, "native memory exhausted");
  } catch (const std::exception& e) {
    throwException(env, kRuntimeException, "%s", e.what());
  } catch (...) {
    throwException(env, kRuntimeException, "unknown native error");
  }
}

}  // namespace vemra::jni
