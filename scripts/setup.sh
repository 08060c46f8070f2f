#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the example need.
# Idempotent, and quiet when everything is there already.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libopencv-dev   # its CMake package needs every module; the library links core, imgproc, dnn
  openjdk-17-jdk-headless
  libgtest-dev junit5
)

# scripts/bench.sh: Google Benchmark, and OpenCV's Java bindings to compare against.
if [ "${1:-}" = "--bench" ]; then
  packages+=(libbenchmark-dev libopencv-java libopencv406-jni)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
