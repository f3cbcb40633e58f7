#!/usr/bin/env bash
# scripts/bench.sh [BENCHMARK OPTIONS...]: builds the benchmarks of bench/ in
# a Release build (build-bench, or BUILD_DIR) and runs each program in turn,
# passing the options on (e.g. --benchmark_filter=BM_ce_1).  JOBS sets the
# compile jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$root/build-bench}

KESTREL_BENCH=1 bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DKESTREL_BENCH=ON \
  -DKESTREL_TESTS=OFF
for program in "$dir"/bench/*_bench; do
  echo "== $(basename "$program")"
  "$program" "$@"
done
