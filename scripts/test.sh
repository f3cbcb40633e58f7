#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a Release build, and a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer (any finding fails the run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/check_layers.sh"
# JOBS (default: the number of cores) sets compile jobs and tests at once.
export JOBS=${JOBS:-$(nproc)}
jobs=$JOBS

bash "$root/scripts/build.sh" "$root/build-test" -DCMAKE_BUILD_TYPE=Release
(cd "$root/build-test" && ctest --output-on-failure -j "$jobs")

bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs")
