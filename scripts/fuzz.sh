#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs all five side by side,
# SECONDS each (default 600).  Findings land in build-fuzz/findings/<target>/;
# the growing corpus in build-fuzz/corpus/<target>/ (seeded from fuzz/corpus).
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build="$root/build-fuzz"
targets=(pdb_loader ca_reader tm_pair db_files usm)
# Parallel workers per target (11 of the 15 cores, leaving room for builds);
# the two targets that fork a child per input are the slow ones.
declare -A workers=([pdb_loader]=4 [db_files]=3 [ca_reader]=1 [tm_pair]=1 [usm]=2)

KESTREL_FUZZ=1 bash "$root/scripts/setup.sh"
TARGETS="${targets[*]/%/_fuzz}" bash "$root/scripts/build.sh" "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKESTREL_FUZZ=ON \
  -DKESTREL_TESTS=OFF

# Children of the forking targets report their own sanitizer findings; the
# fuzzer turns them into a crash of its own and saves the input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The PDB readers get the record tags as mutation dictionary.
declare -A dict=([pdb_loader]="-dict=$root/fuzz/pdb.dict" [ca_reader]="-dict=$root/fuzz/pdb.dict"
             [tm_pair]="-dict=$root/fuzz/pdb.dict")

# The targets' scratch files; a fuzzer stopped by its time limit leaves its
# own behind.
export KESTREL_FUZZ_TMP="$build/tmp"
mkdir -p "$KESTREL_FUZZ_TMP"
rm -rf "$build/findings"  # the findings of this run only

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs/$t"
  cp -n "$root/fuzz/corpus/$t/"* "$build/corpus/$t/" 2>/dev/null || true
  (cd "$build/logs/$t" &&
    "$build/fuzz/${t}_fuzz" "$build/corpus/$t" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -error_exitcode=77 -timeout_exitcode=78 -close_fd_mask=1 \
      -artifact_prefix="$build/findings/$t/" \
      -jobs="${workers[$t]}" -workers="${workers[$t]}" ${dict[$t]:-} >"$build/logs/$t/main.log" 2>&1) &
  pids+=($!)
done

status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
rm -rf "$KESTREL_FUZZ_TMP"
for t in "${targets[@]}"; do
  n=$(find "$build/findings/$t" -type f | wc -l)
  echo "$t: $n finding(s) in $build/findings/$t (logs: $build/logs/$t)"
  [ "$n" -eq 0 ] || status=1
done
exit "$status"
