# Sourced by the scripts that run the Windows builds:
#   wine_prefix_start [win32|win64] [PARENT]
# makes a fresh Wine prefix of that architecture (win32 when not given) in PARENT (or the
# temporary folder), with no Mono or Gecko set-up, boots it with only Wine's start-up retried,
# and stops its wineserver and removes the prefix when the calling script exits. A win64 prefix
# runs 64-bit and 32-bit programs alike, each width with its own view of
# HKEY_LOCAL_MACHINE\Software.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

wine_prefix_start() {
  local arch=win32
  case "${1:-}" in
    win32|win64) arch=$1; shift ;;
  esac
  local parent="${1:-${TMPDIR:-/tmp}}"
  wine_env "$arch"
  mkdir -p "$parent"
  WINEPREFIX=$(mktemp -d "$parent/qor-wine-$arch.XXXXXX")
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
