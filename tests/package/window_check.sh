#!/usr/bin/env bash
# Runs inside tests/support/with-display.sh, with the package installed. Starts the installed
# program from a folder outside the tree, under strace, and checks its window; then starts it
# again from the application list. Every program started here is ended by its own Quit or
# Close Window key, or by process id.
#   window_check.sh <source tree> <build folder> <desktop id> <title>
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$1 build=$2 desktop_id=$3 title=$4
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
case "$work/" in "$root"/* | "$build"/*) echo "FAIL: $work is inside the tree" >&2; exit 1 ;; esac
mkdir "$work/cwd"
cd "$work/cwd" || exit 1

# Waits up to 30 s for one visible window with this title; prints its id.
window_titled() {
  local id
  id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
  [ -n "$id" ] && echo "$id"
}

# Waits up to $2 s for process $1 to end.
gone_within() {
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# 1. /usr/bin/pendrake started by hand; strace records every file it and its helpers touch.
strace -f -qq -e trace=%file,chdir -o "$work/trace" /usr/bin/pendrake >"$work/output" 2>&1 &
tracer=$!
started+=("$tracer")
if id=$(window_titled "$title"); then
  echo "window $id titled \"$title\""
  pid=$(xdotool getwindowpid "$id")
  started+=("$pid")
  [ "$(readlink "/proc/$pid/exe")" = /usr/bin/pendrake ] ||
    fail "the window belongs to $(readlink "/proc/$pid/exe"), not /usr/bin/pendrake"
  [ "$(readlink "/proc/$pid/cwd")" = "$work/cwd" ] || fail "the program runs in $(readlink "/proc/$pid/cwd")"
  xprop -id "$id" WM_CLASS | grep -q '"pendrake", "pendrake"' || fail "WM_CLASS: $(xprop -id "$id" WM_CLASS)"
  xprop -id "$id" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "the window has no 32x32 icon"
  # The page gets time to load from the packed files before the program is quit.
  sleep 3
  kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
  xdotool windowfocus --sync "$id"
  xdotool key --clearmodifiers ctrl+q
  if gone_within "$tracer" 15; then
    wait "$tracer"
    status=$?
    [ "$status" -eq 0 ] || fail "Quit ended the program with status $status"
  else
    fail "Ctrl+Q did not end the program"
  fi
else
  fail "no window titled \"$title\" appeared"
  cat "$work/output" >&2
fi

# Nothing the program or its web processes touched lies in the tree or the build folder.
if [ ! -s "$work/trace" ]; then
  fail "strace recorded nothing"
else
  echo "strace: $(wc -l <"$work/trace") file calls, $(grep -c 'WebKit' "$work/trace") naming WebKit"
  inside=$(grep -F -e "$root" -e "$build" "$work/trace" | head -n5)
  [ -z "$inside" ] || fail "the installed program looked into the tree: $inside"
  [ -z "$(ls -A "$work/cwd")" ] || fail "the program left files in its working folder: $(ls -A "$work/cwd")"
fi

# 2. The application list: the entry found by its id, its icon from the theme, started from there.
# The started program inherits the output: a file, so that nothing waits for it to end.
if /usr/bin/python3 "$here/app_list.py" "$desktop_id" launch >"$work/facts" 2>&1; then
  facts=$(cat "$work/facts")
  echo "$facts"
  expect() { grep -qxF "$1" <<<"$facts" || fail "application list: expected \"$1\""; }
  expect "file /usr/share/applications/$desktop_id"
  expect "name $title"
  expect "shown True"
  expect "executable pendrake"
  expect "icon pendrake"
  expect "icon 32@1 /usr/share/icons/hicolor/32x32/apps/pendrake.png"
  expect "icon 128@1 /usr/share/icons/hicolor/128x128/apps/pendrake.png"
  expect "icon 128@2 /usr/share/icons/hicolor/128x128@2/apps/pendrake.png"
  expect "launched True"
  if id=$(window_titled "$title"); then
    pid=$(xdotool getwindowpid "$id")
    started+=("$pid")
    [ "$(readlink "/proc/$pid/exe")" = /usr/bin/pendrake ] ||
      fail "the entry started $(readlink "/proc/$pid/exe"), not /usr/bin/pendrake"
    sleep 1
    xdotool windowfocus --sync "$id"
    xdotool key --clearmodifiers ctrl+w
    gone_within "$pid" 15 || fail "Ctrl+W did not end the program started from the entry"
  else
    fail "starting the entry opened no window titled \"$title\""
  fi
else
  fail "application list: $(cat "$work/facts")"
fi

exit $((failures > 0))
