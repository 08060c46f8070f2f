#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the example need.
# Idempotent, and quiet when everything is there already.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libopencv-dev   # its CMake package needs every module; the library links core, imgproc, dnn
  openjdk-17-jdk-headless
  libgtest-dev junit5
  clang libclang-rt-14-dev   # the fuzz targets: clang's libFuzzer and sanitizer runtimes
)

# scripts/bench.sh: Google Benchmark, and what the library is compared against:
# libyuv and OpenCV's Java bindings (never linked into the library).
if [ "${1:-}" = "--bench" ]; then
  packages+=(libbenchmark-dev libyuv-dev libopencv-java libopencv406-jni)
fi

exec "$(dirname "$0")/install-missing.sh" "${packages[@]}"
