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
# needs source entries for the suites it installs binaries from. The security
# suite is what brings the current libexpat1-dev.
src_list=/etc/apt/sources.list.d/qo-deb-src.sources
if [ ! -f "$src_list" ]; then
  cat >"$src_list" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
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
