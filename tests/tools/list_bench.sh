#!/usr/bin/env bash
# How long qorreg list takes for N entries (1000 unless told), in a registry store of its own.
# A benchmark: it prints the time and asserts nothing about it.
#   list_bench.sh QORREG [N]
set -euo pipefail
qorreg="$1"
count="${2:-1000}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QOR_REGISTRY="$work/registry.db"

# The entries go in with one import: the platform's own calls, one transaction each.
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0]\r\n\r\n'
  for ((i = 0; i < count; ++i)); do
    printf '[HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0\\5e000000-0000-4000-8000-%012d]\r\n' "$i"
    printf '"ServiceObjectID"="5e000000-0000-4000-8000-%012d"\r\n' "$i"
    printf '"ServiceObjectTypeID"="236b6b10-a096-11d0-88fe-00a024e8a766"\r\n'
    printf '"Profile"="profile %d"\r\n' "$i"
    printf '"ModuleTypeID"="07a17523-a626-11d0-b11f-0020af27a837"\r\n'
    printf '"ModuleLocation"="libsystem%d.so"\r\n' "$i"
    printf '"CharSetEncodingID"="1000"\r\n\r\n'
  done
} >"$work/entries.reg"
"$qorreg" import "$work/entries.reg"

start=$(date +%s%N)
"$qorreg" list >"$work/list.txt"
end=$(date +%s%N)
listed=$(grep -c '^  id ' "$work/list.txt")
printf 'qorreg list: %d entries in %d ms\n' "$listed" $(((end - start) / 1000000))
