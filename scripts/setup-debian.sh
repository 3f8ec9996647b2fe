#!/usr/bin/env bash
# Installs what Velbix needs on a Debian 12 machine (run as root) and builds
# the Linux face (libvelbix.so, the velbix tool) in build/native.
#   bash scripts/setup-debian.sh          build and run-time needs
#   bash scripts/setup-debian.sh --all    also everything the full test suite uses
#                                         (GoogleTest, sanitizers, fuzzers, both Windows DLLs
#                                         under Wine, interoperability tools, the bindings'
#                                         compilers, benchmarks)
# Environment:
#   VELBIX_APT_LOCK_WAIT   seconds to wait for the package lock that another apt
#                          or dpkg holds (default 900)
set -euo pipefail
cd "$(dirname "$0")/.."

all=0
[ "${1:-}" = "--all" ] && all=1
sources_changed=0

export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg (an unattended upgrade, a second terminal) may hold the
# package lock: wait for it instead of failing at once.
lock_wait=${VELBIX_APT_LOCK_WAIT:-900}
apt_get() { apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@"; }
packages=(cmake ninja-build g++ pkg-config libjpeg62-turbo-dev zlib1g-dev libdeflate-dev)
if [ $all = 1 ]; then
  # Source entries, for building libjpeg-turbo with the Windows toolchain.
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ] && grep -q '^Types: deb$' "$f"; then
      sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
      sources_changed=1
    fi
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list && ! grep -q '^deb-src' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >> /etc/apt/sources.list
    sources_changed=1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    sources_changed=1
  fi
  packages+=(libgtest-dev libgmock-dev clang libclang-rt-14-dev
             mingw-w64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 dpkg-dev nasm
             wine wine32:i386 wine64 xvfb xauth
             qemu-system-x86 debootstrap
             imagemagick libtiff-tools python3-pil netpbm giflib-tools libjpeg-turbo-progs
             libbenchmark-dev libtiff-dev libgif-dev libstb-dev
             python3 mono-mcs mono-runtime fpc libvips-tools graphicsmagick parallel)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $sources_changed = 1 ]; then
  apt_get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  apt_get install -y -q "${missing[@]}"
fi

cmake --preset native >/dev/null
cmake --build --preset native
echo "built: build/native/libvelbix.so and build/native/velbix"
