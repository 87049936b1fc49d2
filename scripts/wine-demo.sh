#!/usr/bin/env bash
# The demo on the Windows build: builds the win32 tree, installs the example system into the real
# registry of a fresh 32-bit Wine prefix of its own, and runs qorprobe.exe against it. The prefix
# and its wineserver go at the end; only Wine's start-up is retried.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

demo=build/win32/demo
log=$demo/build.log
mkdir -p "$demo"
echo "building the win32 tree (log: $log)"
{ cmake --preset win32 && cmake --build --preset win32 -j "$(nproc)"; } >"$log" 2>&1 || { cat "$log"; exit 1; }

source scripts/wine-prefix.sh
wine_prefix_start "$PWD/$demo"

out=build/win32/out
printf '\n==== qorreg.exe install-example (the registry of %s) ====\n' "$WINEPREFIX"
wine "$out/qorreg.exe" install-example | tr -d '\r'

printf '\n==== qorprobe.exe ====\n'
set +e
wine "$out/qorprobe.exe" | tr -d '\r' | tee "$demo/qorprobe.txt"
status=${PIPESTATUS[0]}
set -e
success='-->SUCCESSFULLY COMPLETED IntegrationExample<--'
if [ "$status" -ne 0 ] || ! grep -qx -- "$success" "$demo/qorprobe.txt"; then
  echo "qorprobe.exe did not succeed (exit status $status)" >&2
  exit 1
fi
printf '\nqorprobe.exe passed against the example system under Wine (exit status 0):\n'
grep -x -- "$success" "$demo/qorprobe.txt"
