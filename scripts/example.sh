#!/usr/bin/env bash
# Installs what is missing, builds kestrel in Release and compares the
# example structures: two queries against the three other files, by all
# three methods.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF
scratch="$root/build/example-scratch"
mkdir -p "$scratch"
"$root/build/driver/kestrel" "$scratch" "$root/examples/pdb/" "$root/examples/pdb/" \
  "$root/examples/queries.txt"
