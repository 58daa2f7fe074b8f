#!/usr/bin/env bash
# Sets everything up, builds the release program and starts the editor.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENDRAKE_TEST_BUILD=OFF >/dev/null
ninja -C "$here/build" pendrake
exec "$here/build/pendrake"
