#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each for N seconds
# (default 60), both at once. Fails when either finds a crash, a leak, a timeout
# or an out-of-memory; the input that showed it is left in out/fuzz/artifacts/.
# New inputs found go to out/fuzz/work/<target>; the seeds in fuzz/corpus/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

targets=(fuzz_detect_face fuzz_model_loader)
mkdir -p out/fuzz/artifacts out/fuzz/tmp
# The model loader writes each description to a file there; a crash leaves it behind.
export TMPDIR="$PWD/out/fuzz/tmp"
# A request larger than the allocator can give answers null, as malloc does on a
# device, instead of ending the run: OpenCV then raises and the library answers
# OutOfMemoryError, and that path is what is checked. Requests it can give but
# beyond -rss_limit_mb still fail the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "out/fuzz/work/$t"
  extra=()
  [ "$t" = fuzz_model_loader ] && extra+=("-dict=fuzz/model_loader.dict")
  "out/fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="out/fuzz/artifacts/$t-" "${extra[@]}" \
    "out/fuzz/work/$t" "fuzz/corpus/$t" >"out/fuzz/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "out/fuzz/$t.log")
    echo "$t: ${runs:-?} executions in ${seconds} s, no finding"
  else
    status=1
    echo "$t: FAILED (out/fuzz/$t.log):"
    grep -E "ERROR|==[0-9]+==|fuzz check failed|FakeJniEnv|SUMMARY|Test unit written" \
      "out/fuzz/$t.log" | head -n 20
  fi
done
exit "$status"
