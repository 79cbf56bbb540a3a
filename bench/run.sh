#!/usr/bin/env bash
# Builds kivrat in Release and runs the benchmark. The word lists are made
# once, in bench/out/ (git ignores it), and kept for later runs.
#
#   bench/run.sh [RUNS]    (at least 11, the default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DKIVRAT_TESTS=OFF -DKIVRAT_WERROR=ON >/dev/null
cmake --build "$root/build/release" -j "${JOBS:-$(nproc)}" >/dev/null
mkdir -p "$root/build/bench"
c++ -std=c++20 -O2 -o "$root/build/bench/kivrat-bench" "$root/bench/bench.cpp"
c++ -std=c++20 -O2 -I "$root/src" -o "$root/build/bench/kivrat-floor" "$root/bench/floor.cpp"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
"$root/build/bench/kivrat-bench" "$root/build/release/kivrat" "$root/build/bench/kivrat-floor" \
  "$root/bench/out" "$root/bench/reference-digests.txt" "${1:-11}"
