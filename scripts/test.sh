#!/usr/bin/env bash
# Builds the library and runs every test: on the host (native, exported interface,
# Java through a real JVM, end-to-end on the real face model), the native tests again
# on AArch64 under emulation and under the sanitizers, and a minute of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset host-debug >/dev/null
cmake --build --preset host-debug -j"$(nproc)"
ctest --preset host-debug "$@"

# The same native tests on AArch64, under emulation.
scripts/test-aarch64.sh

# The native tests under AddressSanitizer, UBSan and LeakSanitizer.
cmake --preset host-asan >/dev/null
cmake --build --preset host-asan -j"$(nproc)"
ctest --preset host-asan

scripts/fuzz.sh 60
