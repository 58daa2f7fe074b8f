#!/usr/bin/env bash
# Builds the release program (no test hooks) and makes the Debian and RPM packages from it.
#   bash scripts/package.sh [build folder]     default build folder: build-release
# The packages land in <build folder>/packages.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$here/build-release}")
bash "$here/scripts/setup.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENDRAKE_TEST_BUILD=OFF \
  -DPENDRAKE_BUILD_UI=ON >/dev/null
# Only what the packages hold: the tests and benchmarks are not built here.
ninja -C "$build" pendrake pendrake_desktop_entry pendrake_docs
rm -f "$build"/packages/*.deb "$build"/packages/*.rpm
# rpmbuild takes no blank in its paths, which a build folder may hold: the packages are made
# in a temporary folder and moved.
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
case $staging in *[[:space:]]*)
  echo "package.sh: rpmbuild cannot work in $staging; set TMPDIR to a folder without blanks" >&2
  exit 1 ;;
esac
(cd "$build" && cpack -G "DEB;RPM" -B "$staging" >/dev/null)
mkdir -p "$build/packages"
mv "$staging"/*.deb "$staging"/*.rpm "$build/packages/"
ls -1 "$build"/packages/*.deb "$build"/packages/*.rpm
