#!/usr/bin/env bash
# The cluster workflow run locally on the example data in 3 shards: its merged
# results are the result lines of one plain run, timing fields aside.
# tests/workflow/workflow_test.sh KESTREL SOURCE_DIR WORK_DIR
set -euo pipefail
kestrel=$1
source=$2
work=$3
command -v snakemake >/dev/null || { echo "snakemake is not installed"; exit 77; }
rm -rf "$work"
mkdir -p "$work/plain"
mask() { sed -E 's/(sec_job_start|sec_result_send|processing_time_msec): -?[0-9]+/\1: T/g'; }

"$kestrel" "$work/plain" "$source/examples/pdb" "$source/examples/pdb" \
  "$source/examples/queries.txt" | grep '^Algo' | mask >"$work/expected"
snakemake -s "$source/workflow/Snakefile" --cores 4 -d "$work" --quiet \
  --config dataset="$source/examples/pdb" queries="$source/examples/queries.txt" shards=3 jobs=2 \
  out="$work/out" kestrel="$kestrel" >"$work/snakemake.log" 2>&1 ||
  { cat "$work/snakemake.log"; exit 1; }
mask <"$work/out/results.txt" >"$work/merged"
[ -s "$work/expected" ] || { echo "the plain run printed no result line"; exit 1; }
if ! cmp -s "$work/expected" "$work/merged"; then
  diff "$work/expected" "$work/merged" | head -20
  exit 1
fi
for k in 1 2 3; do [ -s "$work/out/shards/$k.txt" ] || { echo "shard $k missing"; exit 1; }; done
echo "merged results of 3 shards: $(wc -l <"$work/merged") lines, as the plain run"
