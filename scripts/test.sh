#!/usr/bin/env bash
# Sets everything up, builds the test variant and runs every test: C++ unit and
# integration tests, the front end's tests, end-to-end tests in the real window, and a
# short run of each fuzz target.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$here/scripts/setup.sh"

build="$here/build-test"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENDRAKE_TEST_BUILD=ON >/dev/null
ninja -C "$build"

status=0
(cd "$here/ui" && npm test) || status=1
# A configuration that yields no tests is a failure, not a pass.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" || status=1
bash "$here/scripts/fuzz.sh" || status=1
exit $status
