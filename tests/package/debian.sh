#!/usr/bin/env bash
# The Debian packages on this machine, as CI runs it (as root): built by scripts/package.sh,
# checked by lintian (no error, no warning, no informational tag but the known ones), installed
# with apt-get, used by another user against the machine's registry (the example system listed,
# qorprobe passing, a write refused with the root message, a module and a client built against
# the installed development package with CMake and with pkg-config and nothing set), the example
# package removed (its entries go, an entry published by hand stays), everything purged (no file
# of the packages left). The registry outlives the packages, so the store is left after the
# purge; the leg then removes it, and with it everything it made: the machine is as it found it.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || fail "the packages are installed on the machine: run as root"

machine=/var/lib/qor
store=$machine/registry.db
system=07a17521-a626-11d0-b11f-0020af27a837
docspace=d0c5ace0-0000-4000-8000-00000000abcd
success='-->SUCCESSFULLY COMPLETED IntegrationExample<--'
user=65534  # nobody

packages=()
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'installed'; }
work=$(mktemp -d /tmp/qor-debian.XXXXXX)
chmod 0755 "$work"
cleanup() {
  local status=$?
  ((${#packages[@]})) && dpkg -P "${packages[@]}" >/dev/null 2>&1 || true
  $made_machine && rm -rf "$machine"
  rm -rf "$work"
  exit $status
}
made_machine=false
trap cleanup EXIT

# The machine as found: no package of qor, no machine's registry (the leg removes the one it makes).
for package in libqor0 libqor-dev qor-tools qor-examples; do
  ! installed "$package" || { trap - EXIT; rm -rf "$work"; fail "$package is installed already: the leg would not leave the machine as it found it"; }
done
[[ ! -e $machine ]] || { trap - EXIT; rm -rf "$work"; fail "$machine exists already: the leg would not leave the machine as it found it"; }

bash scripts/package.sh
debs=(build/packages/*.deb)
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done

# lintian: every error and warning fails, and so does an informational tag not known here.
#   hardening-no-fortify-functions  libqorplatform calls no libc function that has a fortified
#                                   form at the places it calls one (it is built with the flags)
#   spelling-error-in-binary        qorprobe's "doesnt match" lines are the system's own texts,
#                                   kept exactly; "syste" in qorreg is the compiler's piece of
#                                   "no system" built in two parts, no text of its own
known='^I: [^:]*: (hardening-no-fortify-functions|spelling-error-in-binary) '
# One run over all of them, so that each debug symbols package is checked beside its package.
report=$(lintian --display-info --pedantic --fail-on none "${debs[@]}" 2>/dev/null) || fail "lintian did not run"
[[ -n "$report" ]] && printf '%s\n' "$report"
other=$(grep -Ev "$known" <<<"$report" | grep -E '^[EWIPX]: ' || true)
[[ -z "$other" ]] || fail "lintian: $other"
echo "passed: lintian on ${#debs[@]} packages, no error, no warning"

# Every file the packages hold, to find none of them left after the purge.
for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|'; done | sort -u >"$work/files"

made_machine=true
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${debs[@]/#/./}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }
grep -q 'qorreg: sync: .*qor-examples.reg: 5 entries added' "$work/install.log" || { cat "$work/install.log"; fail "the trigger did not register the example"; }
[[ "$(stat -c %a "$machine") $(stat -c %a "$store") $(stat -c %a "$store-wal") $(stat -c %a "$store-shm")" == "755 644 644 644" ]] ||
  fail "the machine's registry is not readable by every user: $(ls -la "$machine")"

# Another user, with nothing set: no QOR_REGISTRY, no CMAKE_PREFIX_PATH, no PKG_CONFIG_PATH.
home="$work/home"
mkdir -p "$home"
cp -r tests/package "$home/project"
# The project builds C++17 translation units of the public headers from beside it, as in the
# tree (tests/package/CMakeLists.txt names them).
for source in tests/kit/cxx17_module.cpp tests/tools/text_contract_cxx17.cpp; do
  folder="$home/$(basename "$(dirname "$source")")"
  mkdir -p "$folder" && cp "$source" "$folder/"
done
chown -R "$user:$user" "$home"
as_user() { setpriv --reuid=$user --regid=$user --clear-groups env -i HOME="$home" PATH=/usr/bin:/bin "$@"; }

where=$(as_user qorreg where)
[[ "$(head -n 1 <<<"$where")" == "$store" && "$where" == *"the machine's registry"* ]] || fail "qorreg where said: $where"
listed=$(as_user qorreg list)
grep -q "^  id  *$system\$" <<<"$listed" && grep -q "^  location  */usr/lib/.*/qor/libqorsample.so\$" <<<"$listed" ||
  fail "qorreg list shows no example system: $listed"
[[ $(as_user qorreg list --system $system | grep -c 'libqorservices.so') -eq 4 ]] || fail "the example's document spaces and scope factory are not listed"
probe=$(as_user qorprobe) || fail "qorprobe failed: $(tail -n 3 <<<"$probe")"
grep -qxF -- "$success" <<<"$probe" || fail "qorprobe did not succeed: $(tail -n 3 <<<"$probe")"
if as_user qorreg publish --type system --location /opt/mine/libmine.so 2>"$work/refused" >/dev/null; then fail "another user published into the machine's registry"; fi
grep -q "is written by root only: run this as root, or use a registry of your own with --registry FILE or QOR_REGISTRY=FILE" "$work/refused" ||
  fail "the refused publish said: $(cat "$work/refused")"
echo "passed: as another user, the example listed, qorprobe succeeded, a write refused with the root message"

# The guides' module and client against the installed development package: CMake and pkg-config.
as_user cmake -S "$home/project" -B "$home/build" -G Ninja >"$work/build.log" 2>&1 &&
  as_user cmake --build "$home/build" >>"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building against the installed package"; }
as_user sh -c "cd '$home' && c++ -std=c++17 -shared -fPIC \$(pkg-config --cflags qor) /usr/share/doc/libqor-dev/examples/example_services.cpp -o libmine.so \$(pkg-config --libs qor)" ||
  fail "the module built with pkg-config"
module=$(find "$home/build" -name 'libmydocspaces.so' -o -name 'mydocspaces.so' | head -n 1)
[[ -n "$module" ]] || fail "no module was built with CMake"
# The key is the last line of standard output, after the libraries' trace lines.
key=$(qorreg publish --system $system --type docspace --location "$module" --id $docspace 2>/dev/null | tail -n 1)
[[ -n "$key" ]] || fail "root publishing the module"
for client in "$home/build/examples/qor_client" "$home/build/qor_client_pkgconfig"; do
  out=$(as_user "$client" $docspace) || fail "$client failed: $out"
  grep -q "^client: document space $docspace \".*\" connected$" <<<"$out" || fail "$client printed: $(grep '^client: ' <<<"$out")"
done
qorreg unpublish --system $system "$key" >/dev/null 2>&1 || fail "unpublishing the module"
echo "passed: a module and a client built against the installed package with CMake and pkg-config, as another user, and run"

# The example package removed: its entries go, an entry published by hand stays.
hand=$(qorreg publish --type system --location /opt/hand/libhand.so --id 5e000000-0000-4000-8000-00000000dead 2>/dev/null | tail -n 1)
[[ -n "$hand" ]] || fail "root publishing by hand"
# With its debug symbols, which depend on it.
dpkg -r qor-examples qor-examples-dbgsym >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r qor-examples"; }
grep -q 'qorreg: sync: .*qor-examples.reg (gone): 5 entries taken out' "$work/remove.log" || { cat "$work/remove.log"; fail "the trigger did not take the example out"; }
listed=$(as_user qorreg list)
! grep -q "$system" <<<"$listed" || fail "the example's system is still registered: $listed"
grep -q "^$hand" <<<"$listed" || fail "the entry published by hand is gone: $listed"
echo "passed: dpkg -r qor-examples took the example's entries out; the entry published by hand stayed"

# Everything purged: no file of the packages is left; the registry, with the hand's entry, is.
dpkg -P "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "purging"; }
for package in "${packages[@]}"; do ! installed "$package" || fail "$package is still installed"; done
left=$(while read -r path; do if [[ -e "$path" && ! -d "$path" ]]; then echo "$path"; fi; done <"$work/files")
[[ -z "$left" ]] || fail "files of the packages are left: $left"
for folder in /usr/include/qor /usr/share/qor /usr/lib/x86_64-linux-gnu/qor /usr/lib/x86_64-linux-gnu/cmake/qor /usr/share/doc/libqor-dev; do
  [[ ! -e $folder ]] || fail "$folder is left"
done
[[ -s $store ]] || fail "the machine's registry went with the packages"
echo "passed: purged, no file of the packages left; the machine's registry stays (the leg removes it now)"
