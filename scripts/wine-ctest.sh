#!/usr/bin/env bash
# Runs the Windows build's tests under Wine in a fresh 32-bit prefix, and stops its wineserver
# at the end. Only Wine's start-up is retried; a failing test fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/wine-prefix.sh
wine_prefix_start

ctest --preset win32 -j "$(nproc)"
