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

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
$sudo apt-get update -qq
# --no-remove: an arm64 package that conflicts with a host one must fail here, not
# quietly take the host build's packages away.
$sudo apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}" >/dev/null
