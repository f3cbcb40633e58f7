#!/usr/bin/env bash
# bench/parallel.sh KESTREL [DATA_DIR]: wall time of every phase for --jobs 1,
# 2, 4, 8 and every core on the ldh files with 4 queries, and the speed-up of
# each against --jobs 1 (all figures from one invocation of this script).
# With MEMORY_FILES=N (e.g. 2000) it then measures peak memory on N copies of
# the ldh files with one small query: the run's own peak RSS, and the peak of
# the proportional set size (PSS, shared pages split between the processes
# that share them) summed over the run and its workers.
set -euo pipefail
kestrel=$(realpath "$1")
data=$(realpath "${2:-$(dirname "$0")/../../shared/data}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

mkdir -p "$work/ldh" "$work/scratch"
cp "$data"/ldh/*.pdb "$work/ldh/"
ls "$work/ldh" | sort | awk 'NR % 11 == 1' | head -4 >"$work/queries"
echo "dataset: $(ls "$work/ldh" | wc -l) ldh files, queries: $(tr '\n' ' ' <"$work/queries")"
echo "machine: $cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg) (shared with other users)"

phases='CE data load time|TMalign data load time|USM data load time|USM Total time|TMalign Total time|CE Total time'
declare -A base
printf '%-6s %8s' jobs wall_ms
for p in ce_load tm_load usm_load usm tm ce; do printf ' %9s' "$p"; done
echo
for jobs in 1 2 4 8 0; do
  [ "$jobs" -gt "$cores" ] && continue
  start=$(date +%s%N)
  "$kestrel" --jobs "$jobs" "$work/scratch" "$work/ldh" "$work/ldh" "$work/queries" >"$work/out"
  wall=$(( ($(date +%s%N) - start) / 1000000 ))
  mapfile -t ms < <(grep -E "^($phases)" "$work/out" | sed -E 's/.*: ([0-9]+)$/\1/')
  label=$jobs; [ "$jobs" = 0 ] && label="all($cores)"
  printf '%-6s %8d' "$label" "$wall"
  for v in "${ms[@]}"; do printf ' %9d' "$v"; done
  echo
  if [ "$jobs" = 1 ]; then
    base[wall]=$wall
    for i in "${!ms[@]}"; do base[$i]=${ms[$i]}; done
  else
    printf '%-6s %8.2f' "  x" "$(echo "${base[wall]} / $wall" | bc -l)"
    for i in "${!ms[@]}"; do
      printf ' %9.2f' "$(echo "${base[$i]} / (${ms[$i]} + 0.001)" | bc -l)"
    done
    echo
  fi
done

[ -n "${MEMORY_FILES:-}" ] || exit 0
# N files: the ldh files copied under new names, plus one small query.
mkdir -p "$work/many" "$work/scratch_many"
files=("$work"/ldh/*.pdb)
for ((k = 0; k < MEMORY_FILES - 1; ++k)); do
  cp "${files[k % ${#files[@]}]}" "$work/many/c${k}_$(basename "${files[k % ${#files[@]}]}")"
done
cp "$data/zincfingers/1ard.pdb" "$work/many/q1ard.pdb"
echo q1ard >"$work/many_queries"

# The largest sum of PSS over the run and its children, sampled 5 times a second.
peak_pss() {
  local root=$1 peak=0 total pids
  while kill -0 "$root" 2>/dev/null; do
    pids="$root $(cat /proc/"$root"/task/*/children 2>/dev/null || true)"
    total=0
    for p in $pids; do
      v=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
      total=$((total + ${v:-0}))
    done
    [ "$total" -gt "$peak" ] && peak=$total
    sleep 0.2
  done
  echo "$peak"
}
for jobs in 1 0; do
  /usr/bin/time -f '%M' -o "$work/rss" "$kestrel" --jobs "$jobs" "$work/scratch_many" \
    "$work/many" "$work/many" "$work/many_queries" >"$work/out_many" &
  pid=$!
  sleep 0.1
  run=$(pgrep -P "$pid" | head -1)
  pss=$(peak_pss "${run:-$pid}")
  wait "$pid"
  echo "memory, $MEMORY_FILES files, --jobs $jobs: peak RSS of the run $(( $(cat "$work/rss") / 1024 )) MB," \
       "peak PSS of run + workers $((pss / 1024)) MB," \
       "$(grep -c '^Algo' "$work/out_many") result lines"
done
