#!/usr/bin/env bash
# Runs a command with its own X display (Xvfb), its own session bus with an unlocked
# gnome-keyring, and throw-away HOME and XDG folders, so nothing touches the user's own.
# Everything started here is stopped by process id when the command ends.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
xvfb_pid=""
. "$here/sandbox.sh"
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$sandbox"
}
trap cleanup EXIT

# -displayfd lets Xvfb pick a free display number itself.
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
display=$(head -n1 "$fdfile"); rm -f "$fdfile"
if [ -z "$display" ]; then echo "with-display: Xvfb did not start" >&2; exit 1; fi
export DISPLAY=":$display"
export GTK_A11Y=none GSK_RENDERER=cairo WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
PENDRAKE_IN_KEYRING_SESSION=1 dbus-run-session -- "$here/with-keyring.sh" "$@"
