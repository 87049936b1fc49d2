#!/usr/bin/env bash
# The demo on a Windows build: builds the win32 (or win64) tree, installs the example system with
# that build's qorreg.exe into the real registry of a fresh Wine prefix of its width, and runs the
# build's qorprobe.exe against it. The prefix and its wineserver go at the end; only Wine's
# start-up is retried.
#   wine-demo.sh [win32|win64]     (win32 when not given)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-win32}
case "$preset" in
  win32|win64) ;;
  *) echo "usage: wine-demo.sh [win32|win64]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh

demo=build/$preset/demo
log=$demo/build.log
mkdir -p "$demo"
echo "building the $preset tree (log: $log)"
{ cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)"; } >"$log" 2>&1 || { cat "$log"; exit 1; }

source scripts/wine-prefix.sh
wine_prefix_start "$preset" "$PWD/$demo"

out=build/$preset/out
source scripts/demo-steps.sh
demo_steps "$demo" "the registry of $WINEPREFIX" "qorprobe.exe ($preset) under Wine" "$out/qorreg.exe" "$out/qorprobe.exe" wine
