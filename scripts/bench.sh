#!/usr/bin/env bash
# Builds the benchmarks (preset "bench": Release) and runs them all: the native ones
# listed in out/bench/bench/benchmarks.txt, then the JNI path from Java. Writes the
# tables to out/bench/performance.md; with --update-docs also puts them into the
# tables of docs/performance.md. Takes a few minutes; run it on a quiet machine.
#   REPETITIONS=5 scripts/bench.sh [--update-docs]
set -euo pipefail
cd "$(dirname "$0")/.."

update_docs=0
for arg in "$@"; do
  case "$arg" in
    --update-docs) update_docs=1 ;;
    *) echo "usage: scripts/bench.sh [--update-docs]" >&2; exit 2 ;;
  esac
done
repetitions="${REPETITIONS:-5}"

scripts/setup.sh --bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target vemra-liveness-lib vemra-jni-path-benchmark \
  nv21_to_rgb_benchmark $(cat out/bench/bench/benchmarks.txt)

tables=out/bench/tables
rm -rf "$tables"
mkdir -p "$tables"
# glibc maps blocks of at least this size afresh on every allocation once the
# threshold is fixed; by default it rises to the largest block freed so far.
fixed_threshold="glibc.malloc.mmap_threshold=131072"

for name in $(cat out/bench/bench/benchmarks.txt); do
  echo "== $name" >&2
  out/bench/bench/"$name" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --vemra_table="$tables/$name.md" >&2
done
echo "== pipeline_benchmark, fixed mmap threshold" >&2
GLIBC_TUNABLES="$fixed_threshold" out/bench/bench/pipeline_benchmark \
  --benchmark_filter='^(Pipeline|CallByCall)/' --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --vemra_table="$tables/pipeline_fixed_threshold.md" >&2

echo "== nv21_to_rgb_benchmark" >&2
out/bench/bench/nv21_to_rgb_benchmark --benchmark_repetitions="$repetitions" \
  | tee "$tables/nv21_to_rgb.txt" >&2

# VEMRA_JAVA, VEMRA_LIBRARY_PATH, VEMRA_OPENCV_JNI_NAME, VEMRA_BENCH_CLASSPATH
. out/bench/bench/jni-path-benchmark.env
java_bench() {
  "$VEMRA_JAVA" -Djava.library.path="$VEMRA_LIBRARY_PATH" -Dvemra.opencv.jni="$VEMRA_OPENCV_JNI_NAME" \
    -cp "$VEMRA_BENCH_CLASSPATH" com.vemra.face.bench.JniPathBenchmark "$@"
}
echo "== JNI path against OpenCV's Java bindings" >&2
java_bench --sizes 640x480,1920x1080 --rotation 90 --mirror --repetitions "$repetitions" \
  --table "$tables/jni_path.md" >&2
java_bench --sizes 640x480,1920x1080 --rotation 0 --repetitions "$repetitions" \
  --table "$tables/jni_path_rot0.md" >&2
echo "== memory over 1000 frames" >&2
java_bench --sizes 1920x1080 --rotation 90 --mirror --memory 1000 --table "$tables/memory.md" >&2
GLIBC_TUNABLES="$fixed_threshold" java_bench --sizes 1920x1080 --rotation 90 --mirror \
  --memory 1000 --table "$tables/memory_fixed_threshold.md" >&2

report=out/bench/performance.md
{
  echo "Measured $(date -u +%Y-%m-%d) at commit $(git rev-parse --short HEAD) on" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//') ($(nproc) CPUs)," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; medians of $repetitions runs."
  echo
  for name in $(cat out/bench/bench/benchmarks.txt); do
    cat "$tables/$name.md"
    [ "$name" = pipeline_benchmark ] && cat "$tables/pipeline_fixed_threshold.md"
  done
  cat "$tables"/jni_path.md "$tables"/jni_path_rot0.md "$tables"/memory.md \
    "$tables"/memory_fixed_threshold.md
  echo
  echo "NV21_T_RGB against libyuv and OpenCV (nv21_to_rgb_benchmark):"
  echo
  echo '```'
  sed -n '/^Time ratios/,$p' "$tables/nv21_to_rgb.txt"
  echo '```'
} > "$report"
echo "wrote $report" >&2

if [ "$update_docs" -eq 1 ]; then
  # Replaces what lies between the two marker lines.
  awk -v report="$report" '
    /<!-- bench:begin -->/ { print; while ((getline line < report) > 0) print line; skip = 1; next }
    /<!-- bench:end -->/ { skip = 0 }
    !skip { print }' docs/performance.md > docs/performance.md.new
  mv docs/performance.md.new docs/performance.md
  echo "updated docs/performance.md" >&2
fi
