#!/usr/bin/env bash
# bench/usm_memory.sh KESTREL [MB]: peak memory of a run for one USM text of
# MB megabytes (default 200), as a ratio to the text's size, for a sparse
# file (one long token) and for PDB text (many short tokens).  The run
# without the text gives the baseline that is subtracted.
set -euo pipefail
kestrel=$1
mb=${2:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/usm" "$work/scratch"
cp "$root/examples/pdb/d1cih__.pdb" "$work/data/"
cp "$root/examples/pdb/d1cih__.pdb" "$work/usm/"
echo d1cih >"$work/queries"
peak_kb() {
  rm -rf "$work/scratch"/*
  /usr/bin/time -f %M "$kestrel" "$work/scratch" "$work/data" "$work/usm" "$work/queries" 2>&1 >/dev/null | tail -1
}
base=$(peak_kb)
bytes=$((mb * 1000000))
truncate -s "$bytes" "$work/usm/text"
sparse=$(peak_kb)
rm "$work/usm/text"
while [ "$(stat -c %s "$work/usm/text" 2>/dev/null || echo 0)" -lt "$bytes" ]; do
  cat "$root"/examples/pdb/*.pdb "$root"/examples/pdb/*.pdb "$root"/examples/pdb/*.pdb >>"$work/usm/text"
done
truncate -s "$bytes" "$work/usm/text"
pdb=$(peak_kb)
awk -v b="$base" -v s="$sparse" -v p="$pdb" -v n="$bytes" 'BEGIN {
  printf "USM text of %d bytes: sparse %.2f x its size, PDB text %.2f x its size\n", n, (s - b) * 1024 / n, (p - b) * 1024 / n }'
