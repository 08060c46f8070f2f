#include "allocation_counter.h"

#include <gnu/libc-version.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// glibc's own entry points, under the names it exports for programs that wrap them.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> bytesRequested{0};

void* counted(void* block, size_t size) {
  if (block != nullptr) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytesRequested.fetch_add(size, std::memory_order_relaxed);
  }
  return block;
}

}  // namespace

// Defined in the benchmark executable, these take the place of glibc's for every
// library in the process (OpenCV, TBB, the C++ runtime); each passes straight on to
// glibc, so blocks can be freed through either.
extern "C" {

void* malloc(size_t size) { return counted(__libc_malloc(size), size); }

void* calloc(size_t count, size_t size) {
  return counted(__libc_calloc(count, size), count * size);
}

void* realloc(void* block, size_t size) { return counted(__libc_realloc(block, size), size); }

void free(void* block) { __libc_free(block); }

void* memalign(size_t alignment, size_t size) {
  return counted(__libc_memalign(alignment, size), size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  return counted(__libc_memalign(alignment, size), size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = counted(__libc_memalign(alignment, size), size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

}  // extern "C"

namespace vemra::bench {

AllocationSnapshot allocationSnapshot() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {allocations.load(std::memory_order_relaxed),
          bytesRequested.load(std::memory_order_relaxed),
          static_cast<uint64_t>(usage.ru_minflt), static_cast<uint64_t>(usage.ru_majflt)};
}

std::string allocatorState() {
  std::string state = std::string("glibc ") + gnu_get_libc_version() + " malloc, ";
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const bool fixed = (tunables != nullptr && std::strstr(tunables, "mmap_threshold") != nullptr) ||
                     std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr;
  state += fixed ? "fixed mmap threshold" : "dynamic mmap threshold";
  state += tunables != nullptr ? std::string(" (GLIBC_TUNABLES=") + tunables + ")"
                               : std::string(" (no GLIBC_TUNABLES)");
  return state;
}

}  // namespace vemra::bench
