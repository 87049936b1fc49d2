# Sourced by every script that runs a Windows build under Wine:
#   wine_env [win32|win64]
# sets the environment those runs share: the prefix's architecture (win32 when not given), no
# debug channels, and no Mono or Gecko set-up when a prefix is made.
wine_env() {
  export WINEARCH=${1:-win32} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}
