#!/usr/bin/env bash
# qorreg against a registry store of its own: publish, list, unpublish, and refused input.
set -euo pipefail
qorreg="$1"
export QOR_REGISTRY="$2"
rm -f "$QOR_REGISTRY" "$QOR_REGISTRY-wal" "$QOR_REGISTRY-shm"
fail() { echo "FAIL: $*" >&2; exit 1; }
errors="$QOR_REGISTRY.stderr"

out=$("$qorreg" list 2>"$errors") || fail "list of an empty registry"
[[ -z "$out" ]] || fail "empty list printed [$out]"
[[ "$(cat "$errors")" == "qorreg: nothing is installed: the System Manager's registry (HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0) does not exist yet" ]] ||
  fail "empty list said: $(cat "$errors")"

# The key is all that publish prints, even where the environment asks for the libraries' trace
# lines on standard output: the plain idiom gives exactly the key.
key=$(QOR_TRACE=stdout "$qorreg" publish --type system --location libqorsample.so --id 07a17521-a626-11d0-b11f-0020af27a837 --profile 'a "quoted" 50% profile')
[[ "$key" =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] || fail "publish printed [$key]"
[[ "$("$qorreg" --version)" == "qorreg "* ]] || fail "--version printed [$("$qorreg" --version)]"

out=$("$qorreg" list 2>"$errors")
[[ ! -s "$errors" ]] || fail "list of one entry said: $(cat "$errors")"
expected="$key
  id       07a17521-a626-11d0-b11f-0020af27a837
  type     system
  location libqorsample.so
  profile  a \"quoted\" 50% profile"
[[ "$out" == "$expected" ]] || fail "list printed: $out"

# The system's own registry is another key path: still empty.
"$qorreg" list --system 07a17521-a626-11d0-b11f-0020af27a837 2>&1 >/dev/null |
  grep -q '^qorreg: nothing is installed: the registry of system 07a17521-a626-11d0-b11f-0020af27a837 (.*System Object Service Registry 1.0) does not exist yet$' ||
  fail "the system's registry not empty"

out=$("$qorreg" unpublish "$key") || fail "unpublish"
[[ -z "$out" ]] || fail "unpublish printed [$out]"
"$qorreg" list 2>&1 >/dev/null | grep -qx "qorreg: no entries in the System Manager's registry" || fail "entry still listed after unpublish"
if "$qorreg" unpublish "$key" 2>/dev/null; then fail "second unpublish succeeded"; fi

set +e
"$qorreg" publish --type nonsense --location x 2>/dev/null; [[ $? == 2 ]] || fail "bad type not refused as a bad command line"
"$qorreg" frobnicate 2>/dev/null; [[ $? == 2 ]] || fail "unknown command not refused as a bad command line"
"$qorreg" publish --type system 2>/dev/null; [[ $? == 2 ]] || fail "publish without location not refused"
set -e
rm -f "$errors"
echo "qorreg: all checks passed"
