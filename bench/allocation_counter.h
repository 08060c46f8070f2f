// Counts what the process allocates through malloc and its relatives, and the page
// faults it takes, so that a benchmark can say what one frame costs the allocator.
#ifndef VEMRA_BENCH_ALLOCATION_COUNTER_H
#define VEMRA_BENCH_ALLOCATION_COUNTER_H

#include <cstdint>
#include <string>

namespace vemra::bench {

struct AllocationSnapshot {
  uint64_t allocations;  // calls that returned a block
  uint64_t bytes;        // bytes asked for in those calls
  uint64_t minorFaults;  // of the whole process, every thread
  uint64_t majorFaults;
};

AllocationSnapshot allocationSnapshot();

// The allocator and the settings it runs with, e.g.
// "glibc 2.36 malloc, dynamic mmap threshold (no GLIBC_TUNABLES)".
std::string allocatorState();

}  // namespace vemra::bench

#endif  // VEMRA_BENCH_ALLOCATION_COUNTER_H
