/*
 * Plays the part of a Java VM for native code under test, with a JNI function table whose
 * unimplemented slots abort the process. The tests create arrays and strings, pass them as
 * references, and read results back afterwards. Each Get call hands out a heap copy recorded in
 * pins_, and the matching Release checks that record before freeing it. Exceptions are kept as a
 * class name and a message, and the checked callbacks refuse to run while one is pending. Misuse
 * ends in abort() with a message on stderr.
 */
#include "fake_jni_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

namespace vemra::test {
namespace {

// Being noreturn lets value-returning functions such as object() end in a call to it.
[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "FakeJniEnv: %s\n", what);
  std::abort();
}

// One aborting function per slot, so the message says which one was called.
template <size_t Slot>
void unexpectedCall() {
  std::fprintf(stderr, "FakeJniEnv: unexpected call of JNI function table slot %zu\n", Slot);
  std::abort();
}

// The fold expression stores a different instantiation in each slot, so the slot number is known
// without any argument from the caller.
template <size_t... Slots>
void fillWithUnexpected(void** slots, std::index_sequence<Slots...>) {
  ((slots[Slots] = reinterpret_cast<void*>(&unexpectedCall<Slots>)), ...);
}

// The table is filled as a plain array of pointers, which needs its size to be a whole number of
// them.
constexpr size_t kSlots = sizeof(JNINativeInterface_) / sizeof(void*);
static_assert(sizeof(JNINativeInterface_) % sizeof(void*) == 0);

}  // namespace

// A reference given to native code is the address of one of these. They are held through
// unique_ptr, so that address stays valid while the owning container grows.
struct FakeJniEnv::Object {
  enum class Kind { kByteArray, kIntArray, kString, kClass } kind;
  std::vector<uint8_t> data;  // array elements, or the string's characters
  size_t length = 0;          // in elements
};

FakeJniEnv::FakeJniEnv() {
  // This must come before the assignments below, or it would overwrite the implemented entries
  // with aborting ones.
  fillWithUnexpected(reinterpret_cast<void**>(&table_), std::make_index_sequence<kSlots>());
  table_.GetArrayLength = &GetArrayLength;
  table_.GetByteArrayElements = &GetByteArrayElements;
  table_.ReleaseByteArrayElements = &ReleaseByteArrayElements;
  table_.GetIntArrayElements = &GetIntArrayElements;
  table_.ReleaseIntArrayElements = &ReleaseIntArrayElements;
  table_.GetStringUTFChars = &GetStringUTFChars;
  table_.ReleaseStringUTFChars = &ReleaseStringUTFChars;
  table_.FindClass = &FindClass;
  table_.ThrowNew = &ThrowNew;
  table_.ExceptionCheck = &ExceptionCheck;
  table_.DeleteLocalRef = &DeleteLocalRef;
  holder_.env.functions = &table_;
  holder_.owner = this;
}

FakeJniEnv::~FakeJniEnv() {
  // Frees copies that were never released; the objects themselves are freed by their unique_ptr
  // owners.
  for (auto& [elements, pin] : pins_) std::free(const_cast<void*>(elements));
}

jbyteArray FakeJniEnv::newByteArray(const void* bytes, size_t length) {
  auto o = std::make_unique<Object>();
  o->kind = Object::Kind::kByteArray;
  o->length = length;
  // With length 0 the bytes pointer is not used, so it may be null.
  if (length > 0) o->data.assign(static_cast<const uint8_t*>(bytes),
                                 static_cast<const uint8_t*>(bytes) + length);
  objects_.push_back(std::move(o));
  return reinterpret_cast<jbyteArray>(objects_.back().get());
}

jintArray FakeJniEnv::newIntArray(const std::vector<jint>& values) {
  auto o = std::make_unique<Object>();
  o->kind = Object::Kind::kIntArray;
  // Length counts elements while data holds raw bytes: three values give length 3 and, with a
  // 4-byte jint, 12 bytes.
  o->length = values.size();
  o->data.resize(values.size() * sizeof(jint));
  if (!values.empty()) std::memcpy(o->data.data(), values.data(), o->data.size());
  objects_.push_back(std::move(o));
  return reinterpret_cast<jintArray>(objects_.back().get());
}

jstring FakeJniEnv::newString(const std::string& modifiedUtf8) {
  auto o = std::make_unique<Object>();
  o->kind = Object::Kind::kString;
  o->data.assign(modifiedUtf8.begin(), modifiedUtf8.end());
  // Counts bytes, not characters, so a two-byte encoded character adds 2.
  o->length = modifiedUtf8.size();
  objects_.push_back(std::move(o));
  return reinterpret_cast<jstring>(objects_.back().get());
}

const std::vector<uint8_t>& FakeJniEnv::bytesOf(jarray array) const {
  // Refers to the object's own storage, so writes to a pinned copy show up here only after a
  // release with mode 0 or JNI_COMMIT.
  return object(array)->data;
}

std::vector<jint> FakeJniEnv::intsOf(jintArray array) const {
  const Object* o = object(array);
  std::vector<jint> values(o->length);
  if (o->length > 0) std::memcpy(values.data(), o->data.data(), o->data.size());
  return values;
}

void FakeJniEnv::clearException() {
  // An empty class name is what marks that no exception is pending.
  pendingClass_.clear();
  pendingMessage_.clear();
}

void FakeJniEnv::expectAllReleased() const {
  // A pin released only with JNI_COMMIT still counts as held here.
  if (!pins_.empty()) fault("elements or characters still pinned after the call");
  if (!localRefs_.empty()) fault("local reference not deleted after the call");
}

FakeJniEnv* FakeJniEnv::self(JNIEnv* env) {
  static_assert(std::is_standard_layout_v<Holder>);
  // The JNIEnv pointer is the address of the holder's env member. Casting it back relies on env
  // being the first member of a standard-layout struct.
  FakeJniEnv* f = reinterpret_cast<Holder*>(env)->owner;
  ++f->calls_;  // every callback starts here
  return f;
}

FakeJniEnv::Object* FakeJniEnv::object(jobject ref) const {
  // Pointers are only compared, not dereferenced, until a match is found, so a stale or foreign
  // reference ends in a fault instead of a read of freed memory.
  if (ref == nullptr) fault("null reference passed to a JNI function");
  for (const auto& o : objects_) {
    if (o.get() == reinterpret_cast<Object*>(ref)) return o.get();
  }
  for (const auto& o : localRefs_) {
    if (o.get() == reinterpret_cast<Object*>(ref)) return o.get();
  }
  fault("reference that this environment never handed out");
}

// JNI allows only a few functions while an exception is pending. The release callbacks,
// ExceptionCheck and DeleteLocalRef therefore skip this check, so that cleanup can still run.
void FakeJniEnv::requireNoPendingException(const char* what) const {
  if (!pendingClass_.empty()) {
    std::fprintf(stderr, "FakeJniEnv: %s called with %s pending\n", what, pendingClass_.c_str());
    std::abort();
  }
}

void* FakeJniEnv::pin(jarray array, size_t elementSize) {
  Object* o = object(array);
  const size_t bytes = o->length * elementSize;
  if (failNextGet_) {
    // The simulated failure applies to one Get only. It leaves an exception pending and records no
    // pin, so the caller owes no release.
    failNextGet_ = false;
    pendingClass_ = "java/lang/OutOfMemoryError";
    pendingMessage_ = "fake VM out of memory";
    return nullptr;
  }
  // One byte more than asked when empty, so every pin is a distinct pointer.
  void* copy = std::malloc(bytes == 0 ? 1 : bytes);
  if (copy == nullptr) fault("out of host memory");
  if (bytes > 0) std::memcpy(copy, o->data.data(), bytes);
  // The copy's address is the key by which unpin() finds its array and size again.
  pins_[copy] = Pin{o, bytes};
  ++elementsGot_;
  return copy;
}

void FakeJniEnv::unpin(jarray array, void* elements, jint mode, size_t elementSize,
                       const char* what) {
  Object* o = object(array);
  auto it = pins_.find(elements);
  // A null pointer from a failed Get is not in pins_ either, so releasing it also ends here.
  if (it == pins_.end()) fault("elements released twice, or never obtained");
  if (it->second.object != o) fault("elements released with another array than they came from");
  if (elementSize * o->length != it->second.bytes) fault("array changed size while pinned");
  const size_t bytes = it->second.bytes;
  switch (mode) {
    case 0:
    // Both modes write the copy back into the array; they differ only in whether the pin survives
    // below.
    case JNI_COMMIT:
      if (bytes > 0) std::memcpy(o->data.data(), elements, bytes);
      break;
    case JNI_ABORT:
      // A VM that pins in place would keep these writes: JNI_ABORT protects the
      // Java array only on a copying VM.
      if (bytes > 0 && std::memcmp(o->data.data(), elements, bytes) != 0) {
        std::fprintf(stderr, "FakeJniEnv: %s released with JNI_ABORT after being written\n",
                     what);
        std::abort();
      }
      break;
    default:
      fault("unknown release mode");
  }
  // After JNI_COMMIT the copy stays usable and a final release is still owed.
  if (mode != JNI_COMMIT) {
    std::free(elements);
    pins_.erase(it);
  }
}

jsize JNICALL FakeJniEnv::GetArrayLength(JNIEnv* env, jarray array) {
  FakeJniEnv* f = self(env);
  f->requireNoPendingException("GetArrayLength");
  Object* o = f->object(array);
  if (o->kind != Object::Kind::kByteArray && o->kind != Object::Kind::kIntArray) {
    fault("GetArrayLength on something that is not an array");
  }
  return static_cast<jsize>(o->length);
}

jbyte* JNICALL FakeJniEnv::GetByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy) {
  FakeJniEnv* f = self(env);
  f->requireNoPendingException("GetByteArrayElements");
  // The kind is checked first because the element size passed to pin() is right only for a byte
  // array.
  if (f->object(array)->kind != Object::Kind::kByteArray) fault("not a byte[]");
  void* elements = f->pin(array, 1);
  // On failure isCopy is left untouched.
  if (isCopy != nullptr && elements != nullptr) *isCopy = JNI_TRUE;
  return static_cast<jbyte*>(elements);
}

void JNICALL FakeJniEnv::ReleaseByteArrayElements(JNIEnv* env, jbyteArray array,
                                                  jbyte* elements, jint mode) {
  FakeJniEnv* f = self(env);
  if (f->object(array)->kind != Object::Kind::kByteArray) fault("not a byte[]");
  f->unpin(array, elements, mode, 1, "byte[]");
}

jint* JNICALL FakeJniEnv::GetIntArrayElements(JNIEnv* env, jintArray array, jboolean* isCopy) {
  FakeJniEnv* f = self(env);
  f->requireNoPendingException("GetIntArrayElements");
  if (f->object(array)->kind != Object::Kind::kIntArray) fault("not an int[]");
  void* elements = f->pin(array, sizeof(jint));
  if (isCopy != nullptr && elements != nullptr) *isCopy = JNI_TRUE;
  return static_cast<jint*>(elements);
}

void JNICALL FakeJniEnv::ReleaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements,
                                                 jint mode) {
  FakeJniEnv* f = self(env);
  if (f->object(array)->kind != Object::Kind::kIntArray) fault("not an int[]");
  f->unpin(array, elements, mode, sizeof(jint), "int[]");
}

const char* JNICALL FakeJniEnv::GetStringUTFChars(JNIEnv* env, jstring string,
                                                  jboolean* isCopy) {
  FakeJniEnv* f = self(env);
  f->requireNoPendingException("GetStringUTFChars");
  Object* o = f->object(string);
  if (o->kind != Object::Kind::kString) fault("GetStringUTFChars on something not a String");
  if (f->failNextGet_) {
    f->failNextGet_ = false;
    f->pendingClass_ = "java/lang/OutOfMemoryError";
    f->pendingMessage_ = "fake VM out of memory";
    return nullptr;
  }
  // Does not go through pin(), since the copy needs a terminator the object lacks: "abc" has 3
  // stored bytes but takes 4 here.
  char* chars = static_cast<char*>(std::malloc(o->length + 1));
  if (chars == nullptr) fault("out of host memory");
  if (o->length > 0) std::memcpy(chars, o->data.data(), o->length);
  chars[o->length] = '\0';
  f->pins_[chars] = Pin{o, o->length + 1};
  ++f->stringsGot_;
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  return chars;
}

void JNICALL FakeJniEnv::ReleaseStringUTFChars(JNIEnv* env, jstring string, const char* chars) {
  FakeJniEnv* f = self(env);
  Object* o = f->object(string);
  auto it = f->pins_.find(chars);
  if (it == f->pins_.end()) fault("string characters released twice, or never obtained");
  if (it->second.object != o) fault("string characters released with another string");
  // Nothing is compared or copied back, unlike with arrays; the characters are simply dropped.
  std::free(const_cast<char*>(chars));
  f->pins_.erase(it);
}

jclass JNICALL FakeJniEnv::FindClass(JNIEnv* env, const char* name) {
  FakeJniEnv* f = self(env);
  f->requireNoPendingException("FindClass");
  if (name == nullptr) fault("FindClass(null)");
  // Any name is accepted, and each call creates a new local reference, even for a name already
  // looked up. Each one must be deleted before expectAllReleased() passes.
  auto o = std::make_unique<Object>();
  o->kind = Object::Kind::kClass;
  o->data.assign(name, name + std::strlen(name));
  f->localRefs_.push_back(std::move(o));
  return reinterpret_cast<jclass>(f->localRefs_.back().get());
}

jint JNICALL FakeJniEnv::ThrowNew(JNIEnv* env, jclass clazz, const char* message) {
  FakeJniEnv* f = self(env);
  f->requireNoPendingException("ThrowNew");
  Object* o = f->object(clazz);
  if (o->kind != Object::Kind::kClass) fault("ThrowNew on something not a class");
  // The name is copied out of the class object, so the caller may delete its class reference while
  // the exception is pending.
  f->pendingClass_.assign(o->data.begin(), o->data.end());
  f->pendingMessage_ = message != nullptr ? message : "";
  return 0;
}

jboolean JNICALL FakeJniEnv::ExceptionCheck(JNIEnv* env) {
  return self(env)->pendingClass_.empty() ? JNI_FALSE : JNI_TRUE;
}

void JNICALL FakeJniEnv::DeleteLocalRef(JNIEnv* env, jobject ref) {
  // Returns before self(), so a null reference does not raise the call count.
  if (ref == nullptr) return;  // allowed by JNI
  FakeJniEnv* f = self(env);
  for (auto it = f->localRefs_.begin(); it != f->localRefs_.end(); ++it) {
    if (it->get() == reinterpret_cast<Object*>(ref)) {
      // Erasing destroys the class object, so deleting the same reference again normally reaches
      // the fault below, as does passing an array or string made by the test.
      f->localRefs_.erase(it);
      return;
    }
  }
  fault("DeleteLocalRef of a reference that is not a live local reference");
}

}  // namespace vemra::test
