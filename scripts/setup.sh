#!/usr/bin/env bash
# Installs the Debian packages kestrel needs to build and test, when missing.
# KESTREL_BENCH=1 adds Google Benchmark, KESTREL_VALGRIND=1 Valgrind,
# KESTREL_FUZZ=1 clang with libFuzzer.
set -euo pipefail

# gemmi-dev reads mmCIF (its CIF parser needs tao-pegtl-dev, which the Debian
# package does not pull in); the gemmi command converts test structures.
packages=(cmake ninja-build g++ libboost-iostreams-dev libboost-dev zlib1g-dev libgtest-dev libcli11-dev
  gemmi-dev tao-pegtl-dev gemmi python3-matplotlib python3-scipy snakemake)
[ "${KESTREL_BENCH:-0}" = 1 ] && packages+=(libbenchmark-dev)
[ "${KESTREL_VALGRIND:-0}" = 1 ] && packages+=(valgrind)
[ "${KESTREL_FUZZ:-0}" = 1 ] && packages+=(clang)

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
