#!/usr/bin/env bash
# qorreg's files between the builds and the platform's own registry editor, in a fresh 32-bit
# Wine prefix of its own:
#   - a file the Windows build exports under Wine imports on the POSIX build, and what the POSIX
#     build exports of it imports under Wine, each export the same bytes as the first;
#   - a file the registry editor exports (regedit /E: UTF-16, non-ASCII profiles) imports on the
#     POSIX build, which then exports what the Windows build exports of the same registry;
#   - the registry editor imports (regedit /S) what the POSIX build exports.
#   interop.sh NATIVE_OUT WIN32_OUT   (the build output folders, e.g. build/native/out build/win32/out)
set -euo pipefail
native="$(realpath "$1")/qorreg"
windows="$(realpath "$2")/qorreg.exe"
cd "$(dirname "$0")/../.."
work=$(mktemp -d "${TMPDIR:-/tmp}/qorreg-interop.XXXXXX")
source scripts/wine-prefix.sh
wine_prefix_start "$work"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export QOR_REGISTRY="$work/native.db"

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "passed: $*"; }
system=07a17521-a626-11d0-b11f-0020af27a837
manager_key='HKEY_LOCAL_MACHINE\Software\QOR\System Manager Service Registry 1.0'
object_key='HKEY_LOCAL_MACHINE\Software\QOR\System Object Service Registry 1.0'
win() { wine "$windows" "$@" 2> >(tr -d '\r' >&2) | tr -d '\r'; }
winpath() { winepath -w "$1" 2>/dev/null; }
fresh_native() { rm -f "$QOR_REGISTRY" "$QOR_REGISTRY-wal" "$QOR_REGISTRY-shm"; }
fresh_wine() { wine reg delete 'HKLM\Software\QOR' /f >/dev/null 2>&1 || true; }
same() { cmp -s "$1" "$2" || fail "$3: $(basename "$1") and $(basename "$2") differ"; }

# An installation under Wine: the example, and entries whose texts need the format's escapes and
# characters beyond Latin-1 and beyond the basic plane.
fresh_wine
win install-example >/dev/null 2>&1 || fail "install-example under Wine"
win publish --system $system --type docspace --location 'café\模块.dll' --profile 'naïve "quoted" back\slash ∑ 😀' >/dev/null ||
  fail "publish under Wine"
win publish --type system --location 'other.dll' --profile 'Grüße' >/dev/null || fail "publish a system under Wine"
win export "$(winpath "$work/wine-manager.reg")" || fail "export under Wine"
win export --system $system "$(winpath "$work/wine-object.reg")" || fail "export the system's registry under Wine"

# Wine to POSIX and back.
fresh_native
"$native" import "$work/wine-manager.reg" 2>/dev/null || fail "the POSIX build imports the Windows build's file"
"$native" import "$work/wine-object.reg" 2>/dev/null || fail "the POSIX build imports the Windows build's file of the system"
"$native" export "$work/posix-manager.reg"
"$native" export --system $system "$work/posix-object.reg"
same "$work/wine-manager.reg" "$work/posix-manager.reg" "exported under Wine, imported and exported natively"
same "$work/wine-object.reg" "$work/posix-object.reg" "the system's registry, under Wine and natively"
pass "a file the Windows build exports imports on the POSIX build, which exports the same bytes"

fresh_wine
win import "$(winpath "$work/posix-manager.reg")" 2>/dev/null || fail "the Windows build imports the POSIX build's file"
win import "$(winpath "$work/posix-object.reg")" 2>/dev/null || fail "the Windows build imports the POSIX build's file of the system"
win export "$(winpath "$work/wine-manager-again.reg")"
win export --system $system "$(winpath "$work/wine-object-again.reg")"
same "$work/wine-manager.reg" "$work/wine-manager-again.reg" "exported natively, imported and exported under Wine"
same "$work/wine-object.reg" "$work/wine-object-again.reg" "the system's registry, natively and under Wine"
pass "a file the POSIX build exports imports under Wine, which exports the same bytes"

# The registry editor's own export of the same registries.
wine regedit /E "$(winpath "$work/editor-manager.reg")" "$manager_key" || fail "regedit /E"
wine regedit /E "$(winpath "$work/editor-object.reg")" "$object_key" || fail "regedit /E of the system's registry"
head -c 2 "$work/editor-manager.reg" | cmp -s - <(printf '\xff\xfe') || fail "regedit /E wrote no UTF-16 byte-order mark"
fresh_native
"$native" import "$work/editor-manager.reg" 2>/dev/null || fail "the POSIX build imports the registry editor's file"
"$native" import "$work/editor-object.reg" 2>/dev/null || fail "the POSIX build imports the registry editor's file of the system"
"$native" export "$work/posix-from-editor-manager.reg"
"$native" export --system $system "$work/posix-from-editor-object.reg"
same "$work/wine-manager.reg" "$work/posix-from-editor-manager.reg" "the registry editor's export, imported natively"
same "$work/wine-object.reg" "$work/posix-from-editor-object.reg" "the registry editor's export of the system, imported natively"
pass "a file the registry editor exports imports on the POSIX build"

# The registry editor imports what the POSIX build exports.
fresh_wine
wine regedit /S "$(winpath "$work/posix-manager.reg")" || fail "regedit /S"
wine regedit /S "$(winpath "$work/posix-object.reg")" || fail "regedit /S of the system's registry"
win export "$(winpath "$work/wine-from-editor-manager.reg")"
win export --system $system "$(winpath "$work/wine-from-editor-object.reg")"
same "$work/wine-manager.reg" "$work/wine-from-editor-manager.reg" "the POSIX build's file, imported by the registry editor"
same "$work/wine-object.reg" "$work/wine-from-editor-object.reg" "the POSIX build's file of the system, imported by the registry editor"
pass "the registry editor imports what the POSIX build exports"

# The older format: Windows-1252 both ways.
fresh_wine
win install-example >/dev/null 2>&1
win publish --type system --location 'other.dll' --profile 'Grüße € ½' >/dev/null
win export --regedit4 "$(winpath "$work/wine-manager4.reg")"
grep -qa '^REGEDIT4' "$work/wine-manager4.reg" || fail "no REGEDIT4 header"
fresh_native
"$native" import "$work/wine-manager4.reg" 2>/dev/null || fail "the POSIX build imports the Windows build's REGEDIT4 file"
"$native" export --regedit4 "$work/posix-manager4.reg"
same "$work/wine-manager4.reg" "$work/posix-manager4.reg" "REGEDIT4 under Wine and natively"
pass "REGEDIT4 files move both ways"
echo "interop: all checks passed"
