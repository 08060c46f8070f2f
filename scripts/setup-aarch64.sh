#!/usr/bin/env bash
# Installs what the AArch64 Linux cross build and its emulated test run need on top
# of scripts/setup.sh: Debian's cross compiler, qemu's user-mode emulator, and the
# arm64 builds of OpenCV and GoogleTest through multiarch.
# Idempotent, and quiet when everything is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

packages=(
  g++-aarch64-linux-gnu
  qemu-user
  libopencv-core-dev:arm64 libopencv-imgproc-dev:arm64 libopencv-dnn-dev:arm64
  libgtest-dev:arm64
  # OpenCV's arm64 image codecs would replace the host's (through libgdal and
  # libgdcm, which are not co-installable); the tests read their PNGs with stb's
  # header-only decoder there instead.
  libstb-dev
)

exec scripts/install-missing.sh --arch arm64 "${packages[@]}"
