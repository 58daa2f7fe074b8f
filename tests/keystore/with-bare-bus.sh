#!/usr/bin/env bash
# Runs a command on a private session bus that offers no services, so nothing
# is D-Bus-activated, in throw-away HOME and XDG folders, without a display.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/sandbox.sh"
trap 'rm -rf "$sandbox"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session --config-file="$here/bare-bus.conf" -- "$@"
