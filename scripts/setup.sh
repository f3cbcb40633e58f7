#!/usr/bin/env bash
# Installs the Debian packages kestrel needs to build and test, when missing.
set -euo pipefail

packages=(cmake ninja-build g++ libboost-iostreams-dev libboost-dev zlib1g-dev libgtest-dev libcli11-dev
          snakemake)
[ "${KESTREL_BENCH:-0}" = 1 ] && packages+=(libbenchmark-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "kestrel needs these Debian packages: ${missing[*]}" >&2
  echo "install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# Without recommended packages: snakemake would bring along libraries that the
# project keeps away from (among them one with its own structure aligners).
apt-get install -y -qq --no-install-recommends "${missing[@]}"
