#!/bin/sh
# Builds the library and the example host (Release) and finds the face in
# astronaut.png through the real JNI path. Extra arguments go to the example:
#   scripts/run-example.sh --rotation 90 --mirror --out /tmp/box.png
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset host-release >/dev/null
cmake --build --preset host-release -j"$(nproc)" --target vemra-liveness-lib vemra-face-example
# VEMRA_JAVA, VEMRA_LIBRARY_DIR, VEMRA_EXAMPLE_CLASSPATH
. out/host-release/java/example.env
exec "$VEMRA_JAVA" -Djava.library.path="$VEMRA_LIBRARY_DIR" -cp "$VEMRA_EXAMPLE_CLASSPATH" \
  com.vemra.face.example.DetectFaceExample "$@" "${VEMRA_TESTDATA_DIR:-../shared/testdata}/astronaut.png"
