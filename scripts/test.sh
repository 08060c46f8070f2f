#!/usr/bin/env bash
# Builds the library and runs every test: native, exported interface, Java through
# a real JVM, and end-to-end on the real face model.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset host-debug >/dev/null
cmake --build --preset host-debug -j"$(nproc)"
ctest --preset host-debug "$@"
