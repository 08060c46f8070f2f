#!/usr/bin/env bash
# Cross-builds the library and the native tests for AArch64 Linux and runs the tests
# under qemu's user-mode emulator (the Java tests are host-only).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-aarch64.sh
cmake --preset aarch64-linux >/dev/null
cmake --build --preset aarch64-linux -j"$(nproc)"
ctest --preset aarch64-linux "$@"
