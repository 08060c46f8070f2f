#!/usr/bin/env bash
# The long run, not part of CI (it takes minutes):
#  1. frames through the real JVM and the real face model (Release build): the
#     resident memory after frame 1,000 and after the last frame must differ by
#     less than 1 MB;
#  2. the same work without a JVM, built with AddressSanitizer: LeakSanitizer must
#     report nothing.
#   scripts/long-run.sh [frames for the JVM, 10000] [frames for the native run, 1000]
set -euo pipefail
cd "$(dirname "$0")/.."
jvm_frames="${1:-10000}"
native_frames="${2:-1000}"

scripts/setup.sh
cmake --preset host-release >/dev/null
cmake --build --preset host-release -j"$(nproc)" --target vemra-liveness-lib vemra-java-tests
# VEMRA_JAVA, VEMRA_LIBRARY_DIR, VEMRA_LONG_RUN_CLASSPATH and the fixture folders
. out/host-release/tests/java/long-run.env
export VEMRA_MODEL_DIR VEMRA_TESTDATA_DIR VEMRA_FIXTURE_DIR

echo "== $jvm_frames frames through the JVM"
# A fixed, pre-touched heap: what grows after the warm-up is native memory.
"$VEMRA_JAVA" -Xms64m -Xmx64m -XX:+AlwaysPreTouch -Djava.library.path="$VEMRA_LIBRARY_DIR" \
  -cp "$VEMRA_LONG_RUN_CLASSPATH" com.vemra.face.jni.LongRun "$jvm_frames" 1000

echo "== $native_frames frames without a JVM, under AddressSanitizer and LeakSanitizer"
jdk="$(dirname "$(dirname "$(readlink -f "$VEMRA_JAVA")")")"
out=out/long-run-asan
mkdir -p "$out"
g++ -std=c++17 -g -O1 -fsanitize=address -fno-omit-frame-pointer -ffp-contract=off \
  -Ijni -Itests/native -I"$jdk/include" -I"$jdk/include/linux" \
  $(pkg-config --cflags opencv4) \
  tests/long_run/native_long_run.cpp tests/native/nv21_frames.cpp \
  jni/frame_preparation.cpp jni/face_inference.cpp jni/face_box_squaring.cpp \
  jni/detector_state.cpp jni/jni_bridge.cpp jni/jni_exceptions.cpp \
  -lopencv_dnn -lopencv_imgcodecs -lopencv_imgproc -lopencv_core \
  -o "$out/native_long_run"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
  "$out/native_long_run" "$VEMRA_MODEL_DIR" "$VEMRA_TESTDATA_DIR" "$VEMRA_FIXTURE_DIR" \
  "$native_frames"
echo "LeakSanitizer: no leaks"
