#!/usr/bin/env bash
# Start-up to the page's first command call: Pendrake (test build) against a bare
# WebKitGTK window serving one page, alternating runs, medians and their ratio.
# Usage: bench/shell/startup.sh <build-dir> [runs]   (needs a display: wrap it in
# tests/support/with-display.sh)
set -euo pipefail
build=${1:?build folder}
runs=${2:-15}
grep -qx 'PENDRAKE_TEST_BUILD:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null ||
  { echo "startup.sh: $build is not a test build (configure it with -DPENDRAKE_TEST_BUILD=ON)" >&2; exit 1; }
export PENDRAKE_BENCH_FIRST_CALL=1
# The call waits for the view to be drawn, so the view's own start-up is counted.
export PENDRAKE_TEST_PAGE_SCRIPT="(function wait() { if (document.querySelector('.toolbar')) requestAnimationFrame(() => window.__PENDRAKE_IPC__.invoke('bench_first_call', {}).catch(() => {})); else requestAnimationFrame(wait); })();"
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
time_ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
ours=(); bare=()
time_ms "$build/pendrake" >/dev/null; time_ms "$build/bench/shell/bench_bare_window" >/dev/null  # warm-up
for _ in $(seq "$runs"); do
  ours+=("$(time_ms "$build/pendrake")")
  bare+=("$(time_ms "$build/bench/shell/bench_bare_window")")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(median "${ours[@]}"); m_bare=$(median "${bare[@]}")
echo "pendrake: median ${m_ours} ms; bare window: median ${m_bare} ms; ratio $(awk -v a="$m_ours" -v b="$m_bare" 'BEGIN {printf "%.3f", a / b}')"
