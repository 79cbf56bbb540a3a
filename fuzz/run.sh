#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each named one from the
# committed seeds for SECONDS (0: until stopped). New inputs go to a scratch
# folder; an input that breaks a promise is written to build/fuzz/ and the
# run fails. (fuzz/seeds.py writes the seeds of fuzz_convert's modes.)
#
#   fuzz/run.sh SECONDS [convert] [dump]
set -euo pipefail
# Where undefined behaviour was met, not only that it was.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
seconds=${1:-0}
shift || true
targets=${*:-convert dump}
root=$(cd "$(dirname "$0")/.." && pwd)

CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVRAT_WERROR=ON \
  -DKIVRAT_TESTS=OFF -DKIVRAT_FUZZ=ON >/dev/null
cmake --build "$root/build/fuzz" -j "${JOBS:-$(nproc)}" >/dev/null

for target in $targets; do
  found=$(mktemp -d)
  echo "fuzz_$target for ${seconds}s"
  status=0
  "$root/build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$root/build/fuzz/" "$found" "$root/fuzz/corpus/$target" \
    > "$found.log" 2>&1 || status=$?
  grep -a -E '^(stat::|SUMMARY|==[0-9]+==|broken promise|the [a-z0-9]+ kernels differ|artifact_prefix)|runtime error' \
    "$found.log" || true
  rm -f "$found.log"
  rm -rf "$found"
  [ "$status" = 0 ] || { echo "fuzz_$target failed: see build/fuzz/crash-*"; exit 1; }
done
