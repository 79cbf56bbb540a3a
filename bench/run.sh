#!/usr/bin/env bash
# Builds kivrat in Release and runs the benchmark, then times the UTF-8
# kernels on the 30 MB UTF-8 word list. The word lists are made once, in
# bench/out/ (git ignores it), and kept for later runs.
#
#   bench/run.sh [RUNS]    (at least 11, the default)
#
# With BASE set to a commit of this repository (make bench BASE=28b92fb),
# that version is built too, in build/base-COMMIT, and timed beside this one
# on the first word list, run by run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DKIVRAT_TESTS=OFF -DKIVRAT_WERROR=ON >/dev/null
cmake --build "$root/build/release" -j "${JOBS:-$(nproc)}" >/dev/null
mkdir -p "$root/build/bench"
baseline=()
if [ -n "${BASE:-}" ]; then
  commit=$(git -C "$root" rev-parse --short "$BASE^{commit}")
  base="$root/build/base-$commit"
  if [ ! -x "$base/build/kivrat" ]; then
    rm -rf "$base" && mkdir -p "$base"
    git -C "$root" archive "$commit" | tar -x -C "$base"
    cmake -S "$base" -B "$base/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$base/build" -j "${JOBS:-$(nproc)}" --target kivrat >/dev/null
  fi
  baseline=("$base/build/kivrat")
  echo "baseline: $commit"
fi
c++ -std=c++20 -O2 -o "$root/build/bench/kivrat-bench" "$root/bench/bench.cpp"
c++ -std=c++20 -O2 -I "$root/src" -o "$root/build/bench/kivrat-floor" "$root/bench/floor.cpp"
c++ -std=c++20 -O2 -I "$root/src" -o "$root/build/bench/kivrat-utf8-kernels" "$root/bench/utf8_kernels.cpp" \
  "$root/build/release/libkivrat_core.a" "$root/build/release/libkivrat_platform.a" -lpthread
# nproc counts only the CPUs that this process may run on (taskset, a
# container's CPU set); the machine's own count comes first.
cores="$(nproc --all) cores"
[ "$(nproc)" = "$(nproc --all)" ] || cores="$cores, $(nproc) of them usable here"
echo "machine: $cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
# The versions of the kernels that this processor runs, by the programs' own
# test of it; the conversions run the fastest, the last, unless KIVRAT_SCAN
# names another.
kernels=$("$root/build/release/kivrat-kernels" | paste -sd ' ')
echo "kernels: $kernels; in use: $("$root/build/release/kivrat" --version | sed -n 's/^kernels: //p')"
status=0
"$root/build/bench/kivrat-bench" "$root/build/release/kivrat" "$root/build/bench/kivrat-floor" \
  "$root/bench/out" "$root/bench/reference-digests.txt" "${1:-11}" "${baseline[@]}" || status=$?
# On the first CPU that the benchmark's conversions ran on.
echo
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
taskset -c "$cpu" "$root/build/bench/kivrat-utf8-kernels" "$root/bench/out/words-30MB-utf8.txt"
exit "$status"
