#!/usr/bin/env bash
# scripts/valgrind.sh [BUILD_DIR]: runs the whole test suite under Valgrind
# memcheck and fails on any memory error.
#
# The suite is built in BUILD_DIR (default build-valgrind) as a Debug build
# without sanitizers, then every test case runs in a process of its own, as
# CTest runs them, under
#
#   valgrind --tool=memcheck --error-exitcode=1 --leak-check=no
#            --track-origins=yes --trace-children=yes
#            --log-file=LOGS/<program>.<case>.%p.log
#            <program> --gtest_filter=<case>
#
# so that death tests (forked children) and the programs the tests start
# (kestrel, folio) are checked too, each process in its own log. Leaks are not
# counted: the loaded dataset and the process-wide tables live until exit by
# design. The run fails when a case fails or any log reports an error
# (invalid read or write, use of an uninitialised value, bad free); the logs
# stay in BUILD_DIR/valgrind-logs. JOBS (default: the number of cores) sets
# the compile jobs and the cases run at once. The few cases that valgrind
# itself cannot host are left out (see unsupported).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-valgrind}
jobs=${JOBS:-$(nproc)}

KESTREL_VALGRIND=1 bash "$root/scripts/setup.sh"
JOBS=$jobs bash "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=OFF

# Cases that cannot run under valgrind at all: it cannot make operator new
# throw (it aborts instead), and it keeps file descriptors of its own above
# the limit a program sets, so lowering that limit fails.
unsupported=(
  tmalign_tests.CaTraceReaderDeathTest.TablesThatCannotBeAllocatedAreFatal
  db_tests.DBLimits.SoftLimitNeverExceedsALowHardLimit
)

logs=$dir/valgrind-logs
rm -rf "$logs"
mkdir -p "$logs"

# One line per case: the test program, then its case name.
cases=$logs/cases.txt
: >"$cases"
for program in "$dir"/tests/*/*_tests; do
  [ -x "$program" ] || continue
  suite=
  while IFS= read -r line; do
    line=${line%%  #*}
    if [ "${line:0:2}" = "  " ]; then
      name=$suite${line#  }
      skip=0
      for u in "${unsupported[@]}"; do
        [ "$u" = "$(basename "$program").$name" ] && skip=1
      done
      [ $skip -eq 0 ] && echo "$program $name" >>"$cases"
    else
      suite=$line
    fi
  done < <("$program" --gtest_list_tests)
done

run_case() {
  local program=$1 name=$2 logs=$3
  local tag
  tag=$(basename "$program").${name//\//_}
  if ! (cd "$(dirname "$program")" &&
        valgrind --tool=memcheck --error-exitcode=1 --leak-check=no --track-origins=yes \
          --trace-children=yes --log-file="$logs/$tag.%p.log" \
          "$program" --gtest_filter="$name" >"$logs/$tag.out" 2>&1); then
    echo "FAILED $tag"
  fi
}
export -f run_case

echo "running $(wc -l <"$cases") test cases under valgrind, $jobs at a time"
sed "s|\$| $logs|" "$cases" |
  xargs -P "$jobs" -L 1 bash -c 'run_case "$0" "$1" "$2"' 2>&1 | tee "$logs/failed.txt" || true

errors=$(grep -l 'ERROR SUMMARY: [1-9]' "$logs"/*.log || true)
if [ -n "$errors" ]; then
  echo "memory errors reported in:"
  echo "$errors"
fi
failed=$(grep -c '^FAILED' "$logs/failed.txt" || true)
echo "valgrind: $(wc -l <"$cases") cases, $failed failed, $(echo -n "$errors" | grep -c . || true) logs with errors"
[ -z "$errors" ] && [ "$failed" -eq 0 ]
