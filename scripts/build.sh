#!/usr/bin/env bash
# scripts/build.sh BUILD_DIR [cmake options...]: configures and builds kestrel.
# JOBS sets the parallel compile jobs (default: the number of cores);
# TARGETS, a blank-separated list, builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
if [ -n "${TARGETS:-}" ]; then
  read -r -a targets <<<"$TARGETS"
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$dir" -j "$jobs"
fi
