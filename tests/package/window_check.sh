#!/usr/bin/env bash
# Runs inside tests/support/with-display.sh, with the package installed. Starts the installed
# program from a folder outside the tree, under strace, checks its window, compiles the default
# document and exports the PDF through the window; then starts it again from the application
# list. Every program started here is ended by its own Quit or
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

# Clicks the toolbar's title, which takes no focus, so that the next Tab reaches the first
# button (Open); then presses Tab $2 times and Return. Without a window manager the window
# sits at 0,0 and the page starts below the 24 px menubar; the toolbar is 44 px high.
# A wrong count opens another flow's dialog, and the checks after it fail.
press_toolbar_button() {
  xdotool windowfocus --sync "$1"
  xdotool mousemove --window "$1" 32 46 click 1
  # Keys sent faster than the (traced) page takes them move the focus unreliably.
  sleep 0.5
  for _ in $(seq "$2"); do
    xdotool key --clearmodifiers Tab
    sleep 0.3
  done
  xdotool key --clearmodifiers Return
}

tex_children() { pgrep -P "$1" -x 'xetex|xdvipdfmx|bibtex|biber'; }

# Compile (the third button) typesets the default document; Export PDF (the fourth, enabled
# once there is a PDF) saves it through the real Save dialog. Nothing here needs a test hook.
compile_and_export() {
  local id=$1 pid=$2 pdf=$3 seen=""
  for attempt in 1 2 3; do
    press_toolbar_button "$id" 3
    for _ in $(seq 100); do
      seen=$(tex_children "$pid") && break
      sleep 0.1
    done
    [ -n "$seen" ] && break
    echo "no typesetting after Compile (attempt $attempt): the page may still be loading"
  done
  [ -n "$seen" ] || { fail "pressing Compile started no typesetting program"; return; }
  # Done when no typesetting program has run for 1.5 s.
  local quiet=0
  for _ in $(seq 600); do
    if tex_children "$pid" >/dev/null; then quiet=0; else quiet=$((quiet + 1)); fi
    [ "$quiet" -ge 15 ] && break
    sleep 0.1
  done
  [ "$quiet" -ge 15 ] || { fail "the compile did not end within a minute"; return; }
  sleep 1
  press_toolbar_button "$id" 4
  node "$root/tests/support/dialogs.mjs" answer "Save File" "$pdf" --save ||
    { fail "Export PDF opened no Save dialog that took $pdf"; return; }
  for _ in $(seq 100); do
    [ -s "$pdf" ] && break
    sleep 0.1
  done
  [ "$(head -c 5 "$pdf" 2>/dev/null)" = "%PDF-" ] || { fail "Export PDF wrote no PDF to $pdf"; return; }
  local text
  text=$(pdftotext "$pdf" - 2>&1)
  for words in "My Document" "Introduction" "Hello, world! Here is the quadratic formula:"; do
    grep -qF "$words" <<<"$text" || fail "the exported PDF lacks \"$words\": $text"
  done
  echo "compiled and exported the default document: $(stat -c %s "$pdf") bytes, $(pdfinfo "$pdf" | grep Pages)"
}

# 0. The check on what the program touched can fail: started with its configuration folder
# in the build folder, the installed program reads GTK's settings from there.
planted="$build/planted-config"
bash "$here/traced.sh" "$work/planted-trace" env XDG_CONFIG_HOME="$planted" /usr/bin/pendrake \
  >"$work/planted-output" 2>&1 &
tracer=$!
started+=("$tracer")
if id=$(window_titled "$title"); then
  pid=$(xdotool getwindowpid "$id")
  started+=("$pid")
  kill "$pid"
  gone_within "$tracer" 15 || fail "the program started with a planted configuration folder did not end"
  wait "$tracer" 2>/dev/null
  /usr/bin/python3 "$here/trace_check.py" "$work/planted-trace" "$root" "$build" >"$work/planted-found"
  case $? in
    1) echo "the planted read in the build folder was found: $(head -n1 "$work/planted-found")" ;;
    0) fail "the read of $planted was not found: the check on what the program touched cannot fail" ;;
    *) fail "the trace of the planted read could not be read" ;;
  esac
else
  fail "no window titled \"$title\" appeared with a planted configuration folder"
  cat "$work/planted-output" >&2
fi
rm -rf "$planted"

# 1. /usr/bin/pendrake started by hand; strace records every file it and its helpers touch.
mkdir "$work/export"
bash "$here/traced.sh" "$work/trace" /usr/bin/pendrake >"$work/output" 2>&1 &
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
  # The traced page takes a few seconds to load; keys sent before then are lost.
  sleep 4
  compile_and_export "$id" "$pid" "$work/export/document.pdf"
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
  # What it opened or read below the tree or the build folder; a file dialog's listing of a
  # folder that holds the tree only names it.
  inside=$(/usr/bin/python3 "$here/trace_check.py" "$work/trace" "$root" "$build")
  case $? in
    0) ;;
    1) fail "the installed program looked into the tree: $inside" ;;
    *) fail "the trace could not be read: $inside" ;;
  esac
  [ -z "$(ls -A "$work/cwd")" ] || fail "the program left files in its working folder: $(ls -A "$work/cwd")"
  # The compile's files went where the installed program keeps them: the TeX format in the
  # XDG cache folder, the document's run in a private folder in memory.
  grep -qE "\"$XDG_CACHE_HOME/pendrake/formats/[^\"]+\.fmt\"" "$work/trace" ||
    fail "no TeX format was written under \$XDG_CACHE_HOME/pendrake"
  grep -qE "\"($XDG_RUNTIME_DIR|/dev/shm)/pendrake-run-[^/\"]+/texput\.tex\"" "$work/trace" ||
    fail "the compile did not run in a folder under \$XDG_RUNTIME_DIR or /dev/shm"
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
