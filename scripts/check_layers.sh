#!/usr/bin/env bash
# Fails when an #include crosses a layer the wrong way.  Each folder may
# include its own headers and those of the folders listed for it; driver/,
# tests/ and fuzz/ may include anything, bench/ anything but tests/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
declare -A allowed=(
  [base]="base"
  [db]="db base"
  [features]="features db base"
  [loader]="loader db features base"
  [ce]="ce base"
  [tmalign]="tmalign base"
  [usm]="usm base"
  [bench]="base db features loader ce tmalign usm driver bench"
)
status=0
for folder in "${!allowed[@]}"; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/.*/\1/p' <<<"${rest#*:}")
    [ -n "$target" ] || continue
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *) echo "${file#$root/}:$line: $folder/ must not include $target/" >&2; status=1 ;;
    esac
  done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$folder" || true)
done
[ "$status" -eq 0 ] && echo "layers: every include points down"
exit "$status"
