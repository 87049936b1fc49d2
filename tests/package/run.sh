#!/usr/bin/env bash
# The package end to end, as the guides walk through it: cmake --install of a build into a
# temporary prefix, the guides' module and client built out of the tree against it (CMake package
# and pkg-config); then, for each of the two builds of them, the example system installed, the
# module registered with the installed qorreg and checked, and the client run, their output
# compared with the output the guides show (docs/examples/expected/); for the Windows build
# CPack's zip, its contents, and the same out-of-tree build against it unpacked. (The native
# packages are the Debian ones, which tests/package/debian.sh installs on the machine.)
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

expected="$source/docs/examples/expected"
if $windows; then
  bin="$(winepath -w "$prefix/bin")"
  export WINEPATH="$bin"
  run() { wine "$@" 2> >(tr -d '\r' >&2) | tr -d '\r'; }
  qorreg() { run "$prefix/bin/qorreg.exe" "$@"; }
  qorcheck() { run "$prefix/bin/qorcheck.exe" "$@"; }
  # A module built: its file in the build, its name as a program in its folder is given it.
  module_file() { echo "$work/out-of-tree/$1.dll"; }
  beside() { echo ".\\$(basename "$1")"; }
  built() { winepath -w "$(module_file "$1")"; }
  program() { echo "$work/out-of-tree/$1.exe"; }
  # The registries are the prefix's: the test holds their locks, and starts and ends without them,
  # in the view of the build's width.
  view=/reg:32
  [[ "$toolchain" == *x86_64* ]] && view=/reg:64
  clean() { wine reg delete 'HKLM\Software\QOR' /f $view >/dev/null 2>&1 || true; }
else
  run() { "$@"; }
  qorreg() { "$prefix/bin/qorreg" "$@"; }
  qorcheck() { "$prefix/bin/qorcheck" "$@"; }
  module_file() { local at="$work/out-of-tree/$1.so"; [[ -f "$at" ]] || at="$(dirname "$at")/lib$(basename "$at")"; echo "$at"; }
  beside() { echo "./$(basename "$1")"; }
  built() { module_file "$1"; }
  program() { echo "$work/out-of-tree/$1"; }
  # A registry of its own for each walk through the guides.
  walks=0
  clean() { walks=$((walks + 1)); export QOR_REGISTRY="$work/registry-$walks.db"; }
fi
clean
trap 'clean; rm -rf "$work"' EXIT

# Compares what a step printed with what the guides show, line by line in any order: the
# document spaces come in the registry's order, which the random keys of publish choose.
matches() {
  local what="$1" file="$2" got="$3"
  [[ "$(sort "$file")" == "$(sort <<<"$got")" ]] || fail "$what printed:
$got
where the guides show ($file):
$(cat "$file")"
}

# The module guide, then the client guide, with the module and client of one way of building:
# the module checked with qorcheck as a document space and as a scope factory, in its folder as
# the guide runs it (the output's module name as the guide gives it); the module registered with
# qorreg publish, or with the guide's drop-in file through qorreg import (its module's path in
# place of the one it names).
walk_through() {
  local module client="$2" how="$3" key=4d5e2a10-7c3b-4f1e-9a8d-2b6c0e1f3a57 type
  module=$(built "$1")
  for type in docspace scopefactory; do
    local file name checked
    file=$(module_file "$1")
    name=$(beside "$file")
    checked=$(cd "$(dirname "$file")" && qorcheck --type $type "$name") || fail "qorcheck --type $type $name: $checked"
    matches "qorcheck --type $type" "$expected/qorcheck_$type.txt" "${checked//"$name"/./libmydocspaces.so}"
  done
  qorreg install-example >/dev/null 2>&1 || fail "the installed qorreg install-example"
  if [[ $how == publish ]]; then
    key=$(qorreg publish --system $system --type docspace --location "$module" --id $docspace --profile "My document space") ||
      fail "publishing $module"
    [[ "$key" =~ ^[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}$ ]] || fail "publish printed \"$key\", not a key alone"
  else
    # The path as the file's text gives it: a backslash doubled.
    local location="${module//\\/\\\\}" text
    text=$(<"$source/docs/examples/mydocspaces.reg")
    [[ "$text" == *'"/opt/mine/lib/libmydocspaces.so"'* ]] || fail "the drop-in file names no module path to replace"
    printf '%s\n' "${text//"/opt/mine/lib/libmydocspaces.so"/"$location"}" >"$work/mydocspaces.reg"
    qorreg import "$($windows && winepath -w "$work/mydocspaces.reg" || echo "$work/mydocspaces.reg")" >/dev/null 2>&1 ||
      fail "importing the drop-in file"
  fi
  qorreg check --system $system 2>"$work/check.txt" >/dev/null || { cat "$work/check.txt"; fail "check of $module"; }
  matches "qorreg check" "$expected/qorreg_check.txt" "$(cat "$work/check.txt")"
  local out
  out=$(QOR_TRACE=off run "$client" $docspace) || fail "$(basename "$client") failed: $out"
  matches "$(basename "$client")" "$expected/qor_client.txt" "$out"
  # And out again, as the guide takes them out.
  qorreg unpublish --system $system "$key" >/dev/null 2>&1 || fail "unpublishing $key"
  qorreg uninstall-example >/dev/null 2>&1 || fail "the installed qorreg uninstall-example"
  clean
}
walk_through examples/mydocspaces "$(program examples/qor_client)" publish
walk_through mydocspaces_pkgconfig "$(program qor_client_pkgconfig)" publish
walk_through examples/mydocspaces "$(program examples/qor_client)" import
echo "passed: installed into a prefix, built out of the tree with CMake and with pkg-config, registered (published and imported), checked and run as the guides show"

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
