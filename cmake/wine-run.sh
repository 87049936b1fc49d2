#!/usr/bin/env bash
# Runs a Windows program under Wine with the settings of the Windows test legs:
#   wine-run.sh [win32|win64] PROGRAM [ARGS...]
# a prefix of that architecture (win32 when not given), no debug channels, no Mono or Gecko
# set-up. WINEPREFIX comes from the caller (a fresh one per test run); without one, a prefix of
# that architecture in the temporary folder is used.
set -e
arch=win32
case "${1:-}" in
  win32|win64) arch=$1; shift ;;
esac
source "$(dirname "$0")/../scripts/wine-env.sh"
wine_env "$arch"
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/qor-wine-prefix-$arch}"
exec wine "$@"
