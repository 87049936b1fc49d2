#!/usr/bin/env bash
# Runs the Windows build's tests under Wine in a fresh 32-bit prefix, and stops its wineserver
# at the end. Only Wine's start-up is retried; a failing test fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/qor-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

booted=0
for attempt in 1 2 3; do
  if timeout 300 wineboot -i >/dev/null 2>&1 && timeout 120 wine cmd /c exit 0 >/dev/null 2>&1; then
    booted=1
    break
  fi
  echo "wine start-up failed (attempt $attempt); retrying with a new prefix" >&2
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
done
[ "$booted" = 1 ] || { echo "wine did not start after 3 attempts" >&2; exit 1; }

ctest --preset win32 -j "$(nproc)"
