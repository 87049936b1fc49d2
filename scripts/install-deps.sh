#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian machine (run as root, or with sudo).
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in cmake ninja-build g++ googletest libgtest-dev libsqlite3-dev sqlite3 libbenchmark-dev \
         clang libclang-rt-14-dev g++-mingw-w64-i686 wine wine32:i386; do
  have "$p" || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "installing: ${need[*]}"
# The 32-bit Wine needs the i386 architecture.
$SUDO dpkg --add-architecture i386
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
