#!/usr/bin/env bash
# Makes the release packages from this tree with scripts/package.sh and checks them: the .deb's
# fields and contents, lintian, the desktop entry, the RPM's file list, and that the packaged
# program holds none of the test build's hooks. Then installs the .deb on this machine, runs
# the installed program and compiles in its window (tests/package/window_check.sh), removes the
# package and checks that the machine's packages and files are as they were.
#   package_test.sh <build folder> [test build of pendrake]
# The test build, when given, must hold every hook the release lacks: the checks can fail.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "$1")
test_program=${2:-}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
die() { echo "FAIL: $*" >&2; exit 1; }
# In CI a skipped install check would hide a fault, so there it fails instead.
skip() {
  [ "${CI:-}" = true ] && die "$*"
  echo "SKIP: $*"
  exit 77
}

# The manifest's string constants, also those whose value starts on the next line.
manifest_value() {
  tr '\n' ' ' <"$root/manifest/manifest.cpp" | grep -o "$1 =[[:space:]]*\"[^\"]*\"" | sed 's/^[^"]*"//; s/"$//'
}
name=$(manifest_value kProductName)
version=$(manifest_value kVersion)
title=$(manifest_value 'window\.title')
[ -n "$name" ] && [ -n "$version" ] && [ -n "$title" ] || die "cannot read the manifest's name, version and title"
mapfile -t run_depends < <(grep -v '^#' "$root/packaging/run-depends")
mapfile -t run_recommends < <(grep -v '^#' "$root/packaging/run-recommends")

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || skip "installing the package needs root or password-less sudo"
  sudo_cmd=(sudo -n)
fi
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }

installed_files=(
  /usr/bin/pendrake
  /usr/share/applications/pendrake.desktop
  /usr/share/doc/pendrake/changelog.gz
  /usr/share/doc/pendrake/copyright
  /usr/share/icons/hicolor/128x128/apps/pendrake.png
  /usr/share/icons/hicolor/128x128@2/apps/pendrake.png
  /usr/share/icons/hicolor/32x32/apps/pendrake.png
  /usr/share/man/man1/pendrake.1.gz
)

# One run at a time on this machine, and never over a pendrake installed some other way.
exec 9>"/tmp/pendrake-package-test.lock"
flock -w 1800 9 || die "another package test holds the lock"
[ -z "$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null | tr -d ' ')" ] ||
  skip "$name is already installed here ($(dpkg-query -W -f='${db:Status-Abbrev}' "$name")); remove it first"
for f in "${installed_files[@]}"; do
  [ ! -e "$f" ] || skip "$f already exists; this test installs and removes $name"
done

bash "$root/scripts/package.sh" "$build" || die "scripts/package.sh failed"
arch=$(dpkg --print-architecture)
deb="$build/packages/${name}_${version}_${arch}.deb"
mapfile -t debs < <(ls "$build"/packages/*.deb)
mapfile -t rpms < <(ls "$build"/packages/*.rpm)
[ "${#debs[@]}" -eq 1 ] && [ "${debs[0]}" = "$deb" ] || die "expected only $deb, found: ${debs[*]}"
[ "${#rpms[@]}" -eq 1 ] || die "expected one .rpm, found: ${rpms[*]}"
rpm=${rpms[0]}
echo "packages: $(stat -c '%n %s bytes' "$deb" "$rpm" | sed "s|$build/packages/||" | paste -sd ';')"

# --- the .deb's fields
dpkg-deb --info "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Description | head -n1)" = "$(manifest_value kDescription)" ] ||
  fail "Description: $(field Description | head -n1)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
for absent in Homepage Vendor; do
  [ -z "$(field "$absent")" ] || fail "$absent should be absent: $(field "$absent")"
done
depends=",$(field Depends | tr -d ' '),"
for pkg in "${run_depends[@]}" libwebkitgtk-6.0-4 libgtk-4-1 libsecret-1-0 libcurl4 libstdc++6; do
  [[ "$depends" == *",$pkg,"* || "$depends" == *",$pkg("* ]] || fail "Depends lacks $pkg: $(field Depends)"
done
recommends=",$(field Recommends | tr -d ' '),"
for pkg in "${run_recommends[@]}"; do
  [[ "$recommends" == *",$pkg,"* ]] || fail "Recommends lacks $pkg: $(field Recommends)"
done
[ "$(field Suggests)" = "texlive-full" ] || fail "Suggests: $(field Suggests)"

# --- the .deb's contents: exactly these files, owned by root, with the usual modes
dpkg-deb --contents "$deb"
expected=$(printf '%s\n' "${installed_files[@]}" | sort)
deb_files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
[ "$deb_files" = "$expected" ] || fail "the .deb holds: $(echo "$deb_files" | paste -sd ' ')"
dpkg-deb --contents "$deb" | awk '$2 != "root/root" { print "FAIL: not owned by root: " $0; bad = 1 }
  $1 ~ /^-/ && $6 !~ /bin\// && $1 != "-rw-r--r--" { print "FAIL: mode " $0; bad = 1 }
  $1 ~ /^-/ && $6 ~ /bin\// && $1 != "-rwxr-xr-x" { print "FAIL: mode " $0; bad = 1 }
  $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "FAIL: mode " $0; bad = 1 }
  END { exit bad }' >&2 || fail "ownership or modes"

# --- lintian: errors fail, warnings are shown
# lintian leaves folders of its own in TMPDIR: give it one that goes with it.
lint_tmp=$(mktemp -d)
lint=$(TMPDIR="$lint_tmp" lintian --fail-on error "$deb" 2>&1)
lint_status=$?
rm -rf "$lint_tmp"
lint=$(grep -v 'running with root privileges' <<<"$lint")
echo "lintian:${lint:+$'\n'}$lint"
[ "$lint_status" -eq 0 ] && ! grep -q '^E:' <<<"$lint" || fail "lintian found errors"

# --- the packaged files themselves
x=$(mktemp -d)
trap 'rm -rf "$x"' EXIT
dpkg-deb -x "$deb" "$x"
entry="$x/usr/share/applications/$name.desktop"
check=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $check"
[ -z "$check" ] && echo "desktop-file-validate: no remarks" || echo "desktop-file-validate: $check"
for line in "Type=Application" "Name=$title" "Exec=$name" "Icon=$name" "Terminal=false"; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
done
! grep -q '^Categories=' "$entry" || fail "the desktop entry names a category"
for icon in "32x32:32x32.png:32 x 32" "128x128:128x128.png:128 x 128" "128x128@2:128x128@2x.png:256 x 256"; do
  IFS=: read -r dir source pixels <<<"$icon"
  installed="$x/usr/share/icons/hicolor/$dir/apps/$name.png"
  cmp -s "$installed" "$root/icons/$source" || fail "$dir/apps/$name.png is not icons/$source"
  file "$installed" | grep -q "PNG image data, $pixels," || fail "$dir icon: $(file -b "$installed")"
done

# The release program carries none of the test build's hooks, and names no path in the tree.
hooks=(--automation PENDRAKE_TEST_ PENDRAKE_BENCH_ automation-started create-web-view)
hook_symbols=(webkit_web_context_set_automation_allowed webkit_automation_session_set_application_info)
release_strings=$(strings -a "$x/usr/bin/pendrake")
release_symbols=$(nm -D --undefined-only "$x/usr/bin/pendrake" | awk '{ print $NF }')
[ -n "$test_program" ] && test_strings=$(strings -a "$test_program") &&
  test_symbols=$(nm -D --undefined-only "$test_program" | awk '{ print $NF }')
for hook in "${hooks[@]}"; do
  ! grep -qF -- "$hook" <<<"$release_strings" || fail "the release program holds \"$hook\""
  [ -z "$test_program" ] || grep -qF -- "$hook" <<<"$test_strings" || fail "the test build lacks \"$hook\": not a hook"
done
for symbol in "${hook_symbols[@]}"; do
  ! grep -qx "$symbol" <<<"$release_symbols" || fail "the release program calls $symbol"
  [ -z "$test_program" ] || grep -qx "$symbol" <<<"$test_symbols" || fail "the test build does not call $symbol"
done
# The bytes themselves: strings(1) splits a path with letters outside ASCII.
! grep -qaF -e "$root" -e "$build" "$x/usr/bin/pendrake" || fail "the release program names a path in the tree"
file "$x/usr/bin/pendrake" | grep -q 'stripped' && ! file "$x/usr/bin/pendrake" | grep -q 'not stripped' ||
  fail "the packaged program is not stripped"

# --- the .rpm: same name, version and files
rpm -qpi "$rpm" 2>/dev/null | head -n 20
[ "$(rpm -qp --qf '%{NAME} %{VERSION}' "$rpm" 2>/dev/null)" = "$name $version" ] || fail "rpm name/version"
[ "$(rpm -qp --qf '%{URL}' "$rpm" 2>/dev/null)" = "(none)" ] || fail "the .rpm names a home page"
rpm -qpl "$rpm" 2>/dev/null
rpm_files=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null | awk '$1 !~ /^d/ { print $2 }' | sort)
[ "$rpm_files" = "$expected" ] || fail "the .rpm holds: $(echo "$rpm_files" | paste -sd ' ')"
requires=$(rpm -qpR "$rpm" 2>/dev/null)
for need in 'libwebkitgtk-6.0.so.4()(64bit)' 'libgtk-4.so.1()(64bit)' /usr/bin/xetex /usr/bin/biber; do
  grep -qxF "$need" <<<"$requires" || fail "the .rpm does not require $need"
done

# --- install, run, remove
packages_before=$(dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort)
installed=0
restore() {
  [ "$installed" -eq 1 ] || return 0
  if [ -n "$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null | tr -d ' ')" ]; then
    apt_get remove "$name" >/dev/null
  fi
  # Whatever the install pulled in goes too, so the package set is what it was.
  mapfile -t added < <(comm -13 <(awk '{ print $1 }' <<<"$packages_before") \
    <(dpkg-query -W -f='${binary:Package} ${db:Status-Abbrev}\n' | awk '$2 == "ii" { print $1 }' | sort))
  [ "${#added[@]}" -eq 0 ] || apt_get purge "${added[@]}" >/dev/null
  installed=0
}
trap 'restore; rm -rf "$x"' EXIT

(cd "$build/packages" && apt_get install "./$(basename "$deb")") || die "apt-get install ./$(basename "$deb") failed"
installed=1
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" | tr -d ' ')" = ii ] || fail "$name is not installed"
for f in "${installed_files[@]}"; do [ -f "$f" ] || fail "$f was not installed"; done

bash "$root/tests/support/with-display.sh" bash "$here/window_check.sh" "$root" "$build" \
  "$name.desktop" "$title" || fail "the installed program"

apt_get remove "$name" || fail "apt-get remove $name failed"
for f in "${installed_files[@]}" /usr/share/doc/pendrake /usr/share/icons/hicolor/128x128@2/apps/pendrake.png; do
  [ ! -e "$f" ] || fail "$f is still there after apt-get remove"
done
[ -z "$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null | tr -d ' ')" ] ||
  fail "dpkg still knows $name: $(dpkg-query -W -f='${db:Status-Abbrev}' "$name")"
restore
packages_after=$(dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort)
[ "$packages_after" = "$packages_before" ] ||
  fail "the machine's packages changed: $(diff <(echo "$packages_before") <(echo "$packages_after") | grep '^[<>]' | head)"

[ "$failures" -eq 0 ] && echo "package test: all checks passed"
exit $((failures > 0))
