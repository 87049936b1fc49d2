#!/usr/bin/env bash
# Runs one Windows build's tests under Wine in a fresh prefix of its width, and stops its
# wineserver at the end. Only Wine's start-up is retried; a failing test fails the run.
#   wine-ctest.sh [win32|win64] [CTEST ARGS...]     (win32 when not given)
set -euo pipefail
cd "$(dirname "$0")/.."

preset=win32
case "${1:-}" in
  win32|win64) preset=$1; shift ;;
esac

source scripts/wine-prefix.sh
wine_prefix_start "$preset"

ctest --preset "$preset" -j "$(nproc)" "$@"
