#!/usr/bin/env bash
# The guides show code and output only as listings of files that the package test builds, runs or
# compares with what it runs: a listing is a fenced block right after a line
#   <!-- listing: PATH -->            the whole file PATH (from the source tree's top)
#   <!-- listing: PATH REGION -->     the lines of PATH between its two marker lines "// [REGION]"
#                                     (or "# [REGION]"), without the markers
# and holds exactly those bytes. A cpp, cmake or text block that is no listing fails the check,
# and so does a listing of a file or region that is not there, or a region marked other than
# twice. So a guide cannot show code or output that the tree does not build and check.
#   docs_check.sh SOURCE_DIR
set -euo pipefail
source="$1"
guides=(docs/module-authors.md docs/client-authors.md)
work=$(mktemp -d "${TMPDIR:-/tmp}/qor-docs.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The region of a file between its two marker lines, or the whole file.
extract() {
  local file="$1" region="$2"
  if [[ -z "$region" ]]; then
    cat "$file"
    return
  fi
  local markers
  markers=$(grep -cE "^[[:space:]]*(//|#) \[$region\]\$" "$file" || true)
  [[ "$markers" == 2 ]] || { echo "region [$region] is marked $markers times in $file" >&2; return 1; }
  awk -v marker="[$region]" '
    { line = $0; sub(/^[[:space:]]*(\/\/|#) /, "", line) }
    line == marker && ($0 ~ /^[[:space:]]*(\/\/|#) \[/) { inside = !inside; next }
    inside { print }' "$file"
}

for guide in "${guides[@]}"; do
  listings=0
  # Each block of the guide to a file of its own, with what the line before its fence named:
  # block N's text in N.block, its language in N.language, its listing (if any) in N.listing.
  rm -f "$work"/*.block "$work"/*.language "$work"/*.listing
  awk -v out="$work" '
    inside && /^```$/ { inside = 0; next }
    inside { print > (out "/" n ".block"); next }
    /^```/ {
      inside = 1; n++
      language = substr($0, 4)
      print language > (out "/" n ".language")
      printf "" > (out "/" n ".block")
      if (previous ~ /^<!-- listing: .* -->$/) {
        named = previous
        sub(/^<!-- listing: /, "", named)
        sub(/ -->$/, "", named)
        print named > (out "/" n ".listing")
      }
      next
    }
    { previous = $0 }' "$source/$guide"
  for language_file in "$work"/*.language; do
    [[ -e "$language_file" ]] || continue
    n=$(basename "$language_file" .language)
    language=$(cat "$language_file")
    if [[ ! -e "$work/$n.listing" ]]; then
      case "$language" in
        cpp | cmake | text) fail "$guide: block $n ($language) is no listing of a built file" ;;
      esac
      continue
    fi
    read -r path region <"$work/$n.listing"
    region="${region:-}"
    [[ -f "$source/$path" ]] || { fail "$guide: block $n lists $path, which is not there"; continue; }
    if ! extract "$source/$path" "$region" >"$work/$n.expected"; then
      fail "$guide: block $n lists $path ${region:+[$region]}, which cannot be read"
      continue
    fi
    if ! cmp -s "$work/$n.expected" "$work/$n.block"; then
      fail "$guide: block $n is not $path${region:+ [$region]} as it stands:
$(diff "$work/$n.expected" "$work/$n.block" || true)"
    fi
    listings=$((listings + 1))
  done
  ((listings > 0)) || fail "$guide: no listing found"
  echo "$guide: $listings listings, each the file or region it names"
done
exit $failed
