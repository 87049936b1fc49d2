#!/usr/bin/env bash
# The package end to end: cmake --install of a build into a temporary prefix, the guides' module
# and client built out of the tree against it (CMake package and pkg-config), the module
# registered and checked with the installed qorreg, both clients run; then, for the Windows
# build, CPack's zip, its contents, and the same out-of-tree build against it unpacked. (The
# native packages are the Debian ones, which tests/package/debian.sh installs on the machine.)
#   run.sh BUILD_DIR SOURCE_DIR [TOOLCHAIN_FILE]   (a toolchain file: the Windows build, run under Wine)
set -euo pipefail
build="$(realpath "$1")" source="$(realpath "$2")" toolchain="${3:+$(realpath "$3")}"
work=$(mktemp -d "${TMPDIR:-/tmp}/qor-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
windows=false
[[ -n "$toolchain" ]] && windows=true

system=07a17521-a626-11d0-b11f-0020af27a837
docspace=d0c5ace0-0000-4000-8000-00000000abcd

# Configures and builds the out-of-tree project against an installation at $1 into $2.
build_against() {
  local prefix="$1" into="$2" args=(-S "$source/tests/package" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$1")
  $windows && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  local pc
  pc=$(dirname "$(find "$prefix" -name qor.pc | head -n 1)")
  PKG_CONFIG_LIBDIR="$pc" PKG_CONFIG_PATH="" cmake "${args[@]}" >"$into.log" 2>&1 || { cat "$into.log"; fail "configure against $prefix"; }
  cmake --build "$into" >>"$into.log" 2>&1 || { cat "$into.log"; fail "build against $prefix"; }
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/qor/qor.h include/qor/object.h include/qor/platform.h include/qor/text.h include/qor/registry.h share/doc/qor/module-authors.md share/doc/qor/client-authors.md \
            share/doc/qor/examples/example_services.cpp share/doc/qor/examples/qor_client.cpp; do
  [[ -f "$prefix/$file" ]] || fail "not installed: $file"
done
[[ -n "$(find "$prefix" -path '*/cmake/qor/qorConfig.cmake')" ]] || fail "no CMake package installed"
if ! $windows; then
  # The installation's own folders, plainly, in the pkg-config file and the drop-in registration.
  pc=$(find "$prefix" -name qor.pc | head -n 1)
  [[ "$(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --variable=includedir qor)" == "$prefix/include" ]] ||
    fail "qor.pc names $(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --variable=includedir qor) for $prefix/include"
  for module in libqorsample.so libqorservices.so; do
    located=$(find "$prefix" -path "*/qor/$module")
    [[ -n "$located" ]] || fail "$module is not in the installation's module folder"
    grep -qF "\"ModuleLocation\"=\"$located\"" "$prefix/share/qor/registry.d/qor-examples.reg" ||
      fail "the example's registration does not name $located"
  done
fi
build_against "$prefix" "$work/out-of-tree"

if $windows; then
  bin="$(winepath -w "$prefix/bin")"
  export WINEPATH="$bin"
  run() { wine "$@" 2> >(tr -d '\r' >&2) | tr -d '\r'; }
  qorreg() { run "$prefix/bin/qorreg.exe" "$@"; }
  module="$(winepath -w "$work/out-of-tree/examples/mydocspaces.dll")"
  client="$work/out-of-tree/examples/qor_client.exe"
  client_pc="$work/out-of-tree/qor_client_pkgconfig.exe"
  # The registries are the prefix's: the test holds their locks, and starts and ends without them.
  clean() { wine reg delete 'HKLM\Software\QOR' /f >/dev/null 2>&1 || true; }
else
  export QOR_REGISTRY="$work/registry.db"
  run() { "$@"; }
  qorreg() { "$prefix/bin/qorreg" "$@"; }
  module="$work/out-of-tree/examples/mydocspaces.so"
  [[ -f "$module" ]] || module="$work/out-of-tree/examples/libmydocspaces.so"
  client="$work/out-of-tree/examples/qor_client"
  client_pc="$work/out-of-tree/qor_client_pkgconfig"
  clean() { :; }
fi
clean
trap 'clean; rm -rf "$work"' EXIT

# The module guide: register the module with the example system, and check it.
qorreg install-example >/dev/null 2>&1 || fail "the installed qorreg install-example"
qorreg publish --system $system --type docspace --location "$module" --id $docspace >/dev/null || fail "publishing the module"
qorreg check --system $system 2>"$work/check.txt" >/dev/null || { cat "$work/check.txt"; fail "check of the module"; }
grep -q "^qorreg: check: 5 subkeys of the registry of system $system: no problems" "$work/check.txt" || fail "check said: $(cat "$work/check.txt")"

# The client guide: the client connects, lists, decodes, and connects the module's document space.
for program in "$client" "$client_pc"; do
  out=$(run "$program" $docspace) || fail "$(basename "$program") failed: $out"
  expected="client: system $system \"Varno System Object\"
client: document space $docspace connected
client: the OIID names document space 01234567-8901-2345-6789-122232425690, object type=34"
  [[ "$(grep '^client: ' <<<"$out")" == "$expected" ]] || fail "$(basename "$program") printed: $(grep '^client: ' <<<"$out")"
done
echo "passed: installed into a prefix, built out of the tree, registered, checked and run"

$windows || exit 0

# CPack: the zip of the Windows build, its contents, and the same build against it unpacked.
( cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ) || { cat "$work/cpack.log"; fail "cpack"; }
unpacked="$work/unpacked"
archive=$(find "$work/cpack" -maxdepth 1 -name '*.zip' | head -n 1)
[[ -n "$archive" ]] || fail "cpack made no zip"
unzip -q "$archive" -d "$unpacked"
root="$unpacked"
wanted=(bin/qormgr.dll bin/qorsample.dll bin/qorservices.dll bin/qorreg.exe bin/qorprobe.exe lib/qormgr.dll.a include/qor/qor.h)
for file in "${wanted[@]}"; do
  [[ -e "$root/$file" ]] || fail "the package lacks $file"
done
build_against "$root" "$work/against-package"
echo "passed: CPack made $(basename "$archive"), and the out-of-tree build works against it unpacked"
