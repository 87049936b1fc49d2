#!/usr/bin/env bash
# qorprobe under memcheck against installations made with qorreg, in a registry store of its own:
# the example system (success), and four ways out (no system, no document space, no scope
# factory, an OIID row that fails after its text was made). A definite or indirect leak, or any invalid access, fails the run.
set -euo pipefail
valgrind="$1" qorreg="$2" qorprobe="$3"
export QOR_REGISTRY="$4"
fail() { echo "FAIL: $*" >&2; exit 1; }
fresh() { rm -f "$QOR_REGISTRY" "$QOR_REGISTRY-wal" "$QOR_REGISTRY-shm"; }

memcheck_error=99
# Runs the probe under memcheck; expects its exit status and, when it passes, its success line.
probe() {
  local expected="$1" what="$2" out status
  set +e
  out=$("$valgrind" -q --leak-check=full --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
        --error-exitcode=$memcheck_error "$qorprobe" 2>"$QOR_REGISTRY.memcheck")
  status=$?
  set -e
  if [[ $status == "$memcheck_error" ]]; then cat "$QOR_REGISTRY.memcheck" >&2; fail "$what: memcheck found errors"; fi
  [[ $status == "$expected" ]] || { cat "$QOR_REGISTRY.memcheck" >&2; fail "$what: exit status $status, expected $expected"; }
  if [[ $expected == 0 ]]; then
    grep -qx -- '-->SUCCESSFULLY COMPLETED IntegrationExample<--' <<<"$out" || fail "$what: no success line"
  fi
  echo "memcheck clean: $what (exit status $status)"
}

fresh
"$qorreg" install-example 2>/dev/null
probe 0 "the example system"

fresh
probe 255 "no system registered"

fresh
"$qorreg" publish --type system --location libqorsample.so --id 07a17521-a626-11d0-b11f-0020af27a837 >/dev/null
probe 255 "a system without document spaces or scope factory"

fresh
"$qorreg" install-example 2>/dev/null
system=07a17521-a626-11d0-b11f-0020af27a837
"$qorreg" list --system $system | grep -B1 '^  id       827e66d0-5239-11d1-8587-00a024506a3e$' | head -1 |
  xargs "$qorreg" unpublish --system $system
probe 0 "the example system without its scope factory"

fresh
"$qorreg" publish --type system --location "$5" --id $system --profile fail-object-text >/dev/null
probe 255 "an OIID row that fails after its text was made"
rm -f "$QOR_REGISTRY.memcheck"
fresh
