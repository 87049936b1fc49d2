#!/usr/bin/env bash
# qorreg against a registry store of its own: publish, list, unpublish, and refused input.
set -euo pipefail
qorreg="$1"
export QOR_REGISTRY="$2"
rm -f "$QOR_REGISTRY" "$QOR_REGISTRY-wal" "$QOR_REGISTRY-shm"
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$qorreg" list) || fail "list of an empty registry"
[[ "$out" == "no entries under HKEY_LOCAL_MACHINE\\Software\\QOR\\System Manager Service Registry 1.0" ]] || fail "empty list: $out"

key=$("$qorreg" publish --type system --location libqorsample.so --id 07a17521-a626-11d0-b11f-0020af27a837 --profile 'a "quoted" 50% profile')
[[ "$key" =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] || fail "publish printed [$key]"

out=$("$qorreg" list)
grep -qx "$key" <<<"$out" || fail "list lacks the key: $out"
grep -qx "  id       07a17521-a626-11d0-b11f-0020af27a837" <<<"$out" || fail "list lacks the id: $out"
grep -qx "  type     236b6b10-a096-11d0-88fe-00a024e8a766" <<<"$out" || fail "list lacks the system type: $out"
grep -qx "  location libqorsample.so" <<<"$out" || fail "list lacks the location: $out"
grep -qx '  profile  a "quoted" 50% profile' <<<"$out" || fail "list lacks the profile: $out"
grep -qx "  encoding 1000" <<<"$out" || fail "list lacks the encoding: $out"

# The document-space registry is another key path: still empty.
"$qorreg" list --docspaces | grep -q '^no entries under .*System Object Service Registry 1.0$' || fail "docspaces not empty"

"$qorreg" unpublish "$key" || fail "unpublish"
"$qorreg" list | grep -q '^no entries' || fail "entry still listed after unpublish"
if "$qorreg" unpublish "$key" 2>/dev/null; then fail "second unpublish succeeded"; fi

set +e
"$qorreg" publish --type nonsense --location x 2>/dev/null; [[ $? == 2 ]] || fail "bad type not refused with usage"
"$qorreg" frobnicate 2>/dev/null; [[ $? == 2 ]] || fail "unknown command not refused with usage"
"$qorreg" publish --type system 2>/dev/null; [[ $? == 2 ]] || fail "publish without location not refused"
set -e
echo "qorreg: all checks passed"
