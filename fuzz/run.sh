#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset, in build/fuzz) and runs each for the given seconds (default 5) on a
# copy of its seed corpus. Fails on the first crash or broken property.
#   bash fuzz/run.sh [seconds]
set -euo pipefail

seconds="${1:-5}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz"
targets=(oiid_parser_fuzzer guid_text_fuzzer oiid_decoding_fuzzer)

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for target in "${targets[@]}"; do
  corpus="$work/$target/corpus"
  mkdir -p "$corpus"
  cp "$root/fuzz/corpus/$target/"* "$corpus/"
  echo "== $target: ${seconds}s"
  # Findings are kept beside the build, where they outlive the scratch folder.
  mkdir -p "$build/findings/$target"
  if ! "$build/out/$target" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target/" "$corpus"; then
    echo "$target failed; reproducer in $build/findings/$target/" >&2
    exit 1
  fi
done
echo "all fuzz targets ran ${seconds}s without a finding"
