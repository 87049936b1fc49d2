#!/usr/bin/env bash
# Builds every leg and runs all tests: native, AddressSanitizer + UndefinedBehaviorSanitizer,
# ThreadSanitizer, the 32-bit and the 64-bit Windows builds under Wine, qorreg's files between the
# builds and the registry editor, short fuzz runs, and the benchmarks' builds, native and 32-bit
# Windows. Exits non-zero when any build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
leg() { printf '\n==== %s ====\n' "$*"; }

for preset in native asan tsan; do
  leg "$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# Every test binary once more, its cases in a random order on fresh stores, so that a case that
# leans on another's leftovers shows. The seed is printed to repeat a failing order.
leg "native, shuffled"
seed=$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))
echo "GoogleTest shuffle seed: $seed"
rm -f build/native/tests/*.registry.db*
GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$seed ctest --preset native -j "$jobs"

leg "win32 (Wine)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
bash scripts/wine-ctest.sh win32

# The whole Windows test set again on 64 bits, in a fresh 64-bit prefix; it holds the test of the
# two widths' installations side by side, whose 32-bit programs the win64 build makes itself.
leg "win64 (64-bit Wine)"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
bash scripts/wine-ctest.sh win64

leg "qorreg files between the builds and the registry editor (Wine)"
bash tests/tools/interop.sh build/native/out build/win32/out

leg "fuzz (short runs)"
bash fuzz/run.sh 5

leg "benchmarks (build only; bash scripts/bench.sh runs them)"
for preset in bench bench-win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

leg "qorreg list of 1000 entries (a figure to read, not a test)"
bash tests/tools/list_bench.sh build/bench/out/qorreg 1000

leg "all legs passed"
