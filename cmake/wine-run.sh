#!/usr/bin/env bash
# Runs a Windows program under Wine with the settings of the Windows test leg: a 32-bit prefix,
# no debug channels, no Mono or Gecko set-up. WINEPREFIX comes from the caller (a fresh one per
# test run); without one, a prefix in the build's temporary folder is used.
set -e
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/qor-wine-prefix}"
exec wine "$@"
