#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build-fuzz"
seconds="${PENDRAKE_FUZZ_SECONDS:-20}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DPENDRAKE_FUZZ=ON \
  -DPENDRAKE_BUILD_UI=OFF -DPENDRAKE_TEST_BUILD=OFF >/dev/null
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ -z "$targets" ]; then echo "fuzz: the fuzz build has no targets (is CXX clang++?)" >&2; exit 1; fi
ninja -C "$build" $targets
for t in $targets; do
  echo "fuzz: $t for ${seconds}s"
  corpus=$(mktemp -d)
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus" >"$build/$t.log" 2>&1 || {
    tail -50 "$build/$t.log"; rm -rf "$corpus"; exit 1; }
  rm -rf "$corpus"
done
echo "fuzz: all targets ran clean"
