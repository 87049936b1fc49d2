#!/usr/bin/env bash
# Builds the packages into build/packages/: the Debian packages of the native tree (release
# build, with debhelper: dpkg-buildpackage -us -uc -b on a copy of the tree, so nothing lands
# beside the tree) and the zips of the 32-bit and 64-bit Windows release builds.
#   package.sh [--debian-only]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
windows=true
case "${1:-}" in
  --debian-only) windows=false ;;
  "") ;;
  *) echo "usage: package.sh [--debian-only]" >&2; exit 2 ;;
esac

# What the packages are built with, when it is missing: the native tools alone for the Debian
# packages, the cross compilers as well for the zips.
if $windows; then bash scripts/install-deps.sh; else bash scripts/install-deps.sh --native; fi

# Other builds share the machine: eight jobs at most.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
out=build/packages
rm -rf "$out"
mkdir -p "$out"

# One setting names the maintainer, debian/control's; the changelog's entries are signed with it
# and its version is the project's.
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
signed=$(dpkg-parsechangelog -l debian/changelog -S Maintainer)
[[ "$signed" == "$maintainer" ]] || { echo "debian/changelog is signed by '$signed', debian/control names '$maintainer'" >&2; exit 1; }
version=$(sed -n 's/^project(qor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ "$(dpkg-parsechangelog -l debian/changelog -S Version)" == "$version" ]] ||
  { echo "debian/changelog's version is not the project's, $version" >&2; exit 1; }

# The tree as it stands, without builds.
work=build/packages-build
rm -rf "$work"
mkdir -p "$work/qor-$version"
tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$work/qor-$version"
echo "building the Debian packages (log: build/packages-build.log)"
( cd "$work/qor-$version" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b ) >"$work/dpkg-buildpackage.log" 2>&1 ||
  { tail -n 60 "$work/dpkg-buildpackage.log"; exit 1; }
mv "$work"/*.deb "$out/"

if $windows; then
  for width in win32 win64; do
    toolchain=cmake/mingw-i686.cmake
    [[ $width == win64 ]] && toolchain=cmake/mingw-x86_64.cmake
    tree=build/release-$width
    echo "building the $width zip (log: $tree.log)"
    { cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE="$root/$toolchain" &&
      cmake --build "$tree" -j "$jobs" &&
      (cd "$tree" && cpack -B "$root/$tree/cpack"); } >"$tree.log" 2>&1 || { tail -n 40 "$tree.log"; exit 1; }
    mv "$tree"/cpack/*.zip "$out/"
  done
fi
mv "$work/dpkg-buildpackage.log" build/packages-build.log
rm -rf "$work"
echo "packages in $out:"
ls -1 "$out"
