#!/usr/bin/env bash
# Builds every leg and runs all tests: native, AddressSanitizer + UndefinedBehaviorSanitizer,
# ThreadSanitizer, the 32-bit and the 64-bit Windows builds under Wine, qorreg's files between the
# builds and the registry editor, short fuzz runs, the benchmarks' builds, native and 32-bit
# Windows, and the Debian packages installed on the machine and removed again (as root). Exits
# non-zero when any build or test fails. Every test chooses a registry store of its own: the
# machine's registry is not touched before the packages' leg, which leaves none behind.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
leg() { printf '\n==== %s ====\n' "$*"; }

# The machine's registry of the builds below (the presets' install prefix) and of the packages.
machine_stores=(/usr/local/var/lib/qor /var/lib/qor)
machine_state() { for store in "${machine_stores[@]}"; do stat -c '%n %Y' "$store" 2>/dev/null || echo "$store none"; done; }
machine_before=$(machine_state)
untouched() {
  [[ "$(machine_state)" == "$machine_before" ]] && return 0
  printf 'the legs touched the machine'"'"'s registry: before\n%s\nnow\n%s\n' "$machine_before" "$(machine_state)" >&2
  return 1
}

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

leg "no test touched the machine's registry"
untouched
echo "passed: ${machine_stores[*]} as before the legs"

leg "Debian packages: built, lintian, installed, used as another user, removed, purged"
if [ "$(id -u)" -eq 0 ]; then
  bash tests/package/debian.sh
  untouched
  echo "passed: the machine as the leg found it"
else
  echo "skipped: the leg installs packages on the machine and runs as root only (as CI does)"
fi

leg "all legs passed"
