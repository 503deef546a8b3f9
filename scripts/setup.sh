#!/usr/bin/env bash
# Installs everything the build, the tests, the sanitizer run, the PowerPC
# cross build under qemu, the fuzz targets and the benchmarks need, on a fresh
# Debian 12 machine (run as root).
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root (it installs packages with apt-get)" >&2
  exit 1
fi

# Expat for the PowerPC build is built from Debian's source package, so apt
# needs source entries for the suites the machine installs binaries from:
# each configured "deb" entry of the main archive and its security suite is
# repeated as "deb-src", with the machine's own mirror addresses.
src_list=/etc/apt/sources.list.d/qo-deb-src.sources
if [ ! -f "$src_list" ]; then
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$src_list" ] || continue
      # deb822 stanzas: keep those of type deb, as deb-src.
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/deb-src/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -n 's/^deb \(.*\)$/deb-src \1/p' "$f"
    done
  } >"$src_list.tmp"
  if [ -s "$src_list.tmp" ]; then
    # One-line entries cannot go in a .sources file.
    if grep -q '^deb-src ' "$src_list.tmp"; then
      grep '^deb-src ' "$src_list.tmp" >/etc/apt/sources.list.d/qo-deb-src.list
      grep -v '^deb-src ' "$src_list.tmp" >"$src_list" || true
    else
      mv "$src_list.tmp" "$src_list"
    fi
  fi
  rm -f "$src_list.tmp"
fi
if ! grep -rqs "bookworm-security" /etc/apt/sources.list /etc/apt/sources.list.d/ ; then
  echo "setup.sh: no bookworm-security entry in the apt sources; libexpat1-dev would miss its security update" >&2
  exit 1
fi

apt-get update
apt-get install -y --no-install-recommends \
  build-essential cmake make g++ pkg-config binutils file \
  libgtest-dev libgmock-dev googletest \
  libbenchmark-dev \
  libexpat1-dev \
  g++-powerpc-linux-gnu binutils-powerpc-linux-gnu libc6-dev-powerpc-cross \
  qemu-user \
  clang-14 libclang-rt-14-dev llvm-14 \
  dpkg-dev ca-certificates xz-utils

# The Expat source for the PowerPC build, fetched here so that the tests need
# no network: the newest (the security suite's) first, else the release's.
expat_src="$(cd "$(dirname "$0")/.." && pwd)/build-deps/expat-src"
if ! ls "$expat_src"/expat-*/expat >/dev/null 2>&1; then
  rm -rf "$expat_src"
  mkdir -p "$expat_src"
  (
    cd "$expat_src"
    apt-get source expat >apt-source.log 2>&1 || apt-get source expat/bookworm >>apt-source.log 2>&1 || {
      cat apt-source.log >&2
      exit 1
    }
  )
fi
