# Sourced by the scripts that run the Windows build: a fresh 32-bit Wine prefix in the folder
# given (or the temporary folder), no Mono or Gecko set-up, booted with only Wine's start-up
# retried, and its wineserver stopped and the prefix removed when the calling script exits.
wine_prefix_start() {
  local parent="${1:-${TMPDIR:-/tmp}}"
  export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$parent"
  WINEPREFIX=$(mktemp -d "$parent/qor-wine.XXXXXX")
  export WINEPREFIX
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
  local attempt
  for attempt in 1 2 3; do
    if timeout 300 wineboot -i >/dev/null 2>&1 && timeout 120 wine cmd /c exit 0 >/dev/null 2>&1; then
      return 0
    fi
    echo "wine start-up failed (attempt $attempt); retrying with a new prefix" >&2
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
  done
  echo "wine did not start after 3 attempts" >&2
  return 1
}
