#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian machine (run as root, or with sudo).
#   --native   only what the native build and its tests need (no Wine, MinGW or clang)
# Without it, also both MinGW cross compilers and both Wine loaders, the 32-bit one (wine32, on
# the i386 architecture) and the 64-bit one (wine64): with both, a 64-bit prefix runs programs of
# either width.
set -euo pipefail

# pkg-config, unzip: the package test; dpkg-dev, debhelper, lintian: the Debian packages
# (scripts/package.sh) and their leg.
native=(cmake ninja-build g++ googletest libgtest-dev libsqlite3-dev sqlite3 valgrind dpkg-dev pkg-config unzip debhelper lintian)
others=(libbenchmark-dev clang libclang-rt-14-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix wine wine32:i386 wine64)
want=("${native[@]}")
case "${1:-}" in
  --native) ;;
  "") want+=("${others[@]}") ;;
  *) echo "usage: install-deps.sh [--native]" >&2; exit 2 ;;
esac

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in "${want[@]}"; do
  have "$p" || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "installing: ${need[*]}"
# The 32-bit Wine needs the i386 architecture.
if [[ " ${need[*]} " == *":i386 "* ]]; then $SUDO dpkg --add-architecture i386; fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
