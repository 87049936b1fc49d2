#!/usr/bin/env bash
# Builds the native and the Windows benchmarks, runs both (the Windows build under Wine, in a fresh
# 32-bit prefix that is stopped and removed at the end) and prints one table: each figure on each
# build, native ÷ Wine, the growth ratios of each build and the cases' memory. The cases named
# .../stderr_pipe run apart, with standard error a pipe of this shell's (under Wine a Linux pipe,
# where the other cases' pipe is one of Wine's own) and their trace lines dropped. Medians of
# QOR_BENCH_REPETITIONS (7) repetitions of at least QOR_BENCH_MIN_TIME (0.5) seconds each;
# QOR_BENCH_FILTER picks cases by regular expression. The JSON reports are kept in
# build/bench-results/. Then (with no filter given, and unless QOR_BENCH_PUBLISH=0)
# bench/publish_bench.py: qorreg publishing into a large registry, and many at once.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The machine is shared: at most eight compiler jobs.
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
repetitions=${QOR_BENCH_REPETITIONS:-7}
min_time=${QOR_BENCH_MIN_TIME:-0.5}
filter=${QOR_BENCH_FILTER:-.}
results=build/bench-results
mkdir -p "$results"

for preset in bench bench-win32; do
  echo "building $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done

common=(--benchmark_format=json "--benchmark_repetitions=$repetitions" "--benchmark_min_time=$min_time")
args=("${common[@]}" "--benchmark_filter=$filter")
# run_both PROGRAM... NAME: the cases, then (with no filter given) those that write to a pipe of
# this shell's.
run_both() {
  local name=${*: -1}
  local program=("${@:1:$#-1}")
  "${program[@]}" "${args[@]}" >"$results/$name.json"
  if [ "$filter" = "." ]; then
    QOR_BENCH_TRACE_TO_STDERR=1 "${program[@]}" "${common[@]}" --benchmark_filter=stderr_pipe \
      >"$results/$name-shell-pipe.json" 2> >(cat >/dev/null)
  else
    echo '{"benchmarks": []}' >"$results/$name-shell-pipe.json"
  fi
}

echo "running the native benchmarks" >&2
run_both build/bench/out/qor_bench native

source scripts/wine-prefix.sh
wine_prefix_start win32

echo "running the Windows benchmarks under Wine" >&2
run_both wine build/bench-win32/out/qor_bench.exe wine
wineserver -k

echo
echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(uname -sr), $(wine --version)"
echo "medians of $repetitions repetitions, each of at least $min_time s; release builds; wall-clock time"
echo
PYTHONIOENCODING=utf-8 python3 bench/bench_table.py "$results/native.json,$results/native-shell-pipe.json" \
  "$results/wine.json,$results/wine-shell-pipe.json"

if [ "$filter" = "." ] && [ "${QOR_BENCH_PUBLISH:-1}" != "0" ]; then
  echo
  echo "qorreg publishing natively (bench/publish_bench.py)"
  echo
  python3 bench/publish_bench.py build/bench/out/qorreg
fi
