#!/usr/bin/env bash
# scripts/compare_results.sh OLD_KESTREL NEW_KESTREL [DATA_DIR]
# Runs two builds of kestrel on every folder of structures under DATA_DIR
# (default ../shared/data) with a few queries each and compares their
# standard output with the three timing fields and phase durations masked.
# Prints one line per folder and exits 1 on any difference.  NEW_KESTREL may
# carry options: "build/driver/kestrel --jobs 4".
set -euo pipefail
old=$1
new=$2
root=$(cd "$(dirname "$0")/.." && pwd)
data=${3:-$root/../shared/data}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mask() {
  sed -E 's/(sec_job_start|sec_result_send|processing_time_msec): -?[0-9]+/\1: T/g;
          s/(load time|Total time \(msec\)): [0-9]+/\1: T/'
}
status=0
for dir in "$data"/*/; do
  name=$(basename "$dir")
  mkdir -p "$work/$name/in" "$work/$name/scratch"
  find "$dir" -maxdepth 1 -type f -exec cp {} "$work/$name/in/" \;
  ls "$work/$name/in" | sort | awk 'NR % 7 == 1' >"$work/$name/queries"
  $old "$work/$name/scratch" "$work/$name/in" "$work/$name/in" "$work/$name/queries" 2>/dev/null |
    mask >"$work/$name/old" || true
  $new "$work/$name/scratch" "$work/$name/in" "$work/$name/in" "$work/$name/queries" 2>/dev/null |
    mask >"$work/$name/new" || true
  lines=$(grep -c '^Algo' "$work/$name/old" || true)
  if cmp -s "$work/$name/old" "$work/$name/new"; then
    echo "$name: $lines result lines, identical"
  else
    echo "$name: DIFFERENT ($lines result lines before)"
    diff "$work/$name/old" "$work/$name/new" | head -5 || true
    status=1
  fi
done
exit "$status"
