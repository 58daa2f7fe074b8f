#!/usr/bin/env bash
# Runs a command with a private session bus and an unlocked gnome-keyring holding a
# "login" collection, in throw-away HOME and XDG folders. Stops the daemon by process id.
set -u
if [ -z "${PENDRAKE_IN_KEYRING_SESSION:-}" ]; then
  . "$(dirname "$0")/sandbox.sh"
  trap 'rm -rf "$sandbox"' EXIT
  PENDRAKE_IN_KEYRING_SESSION=1 env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- "$0" "$@"
  exit $?
fi
keyring_pid=""
cleanup() { [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null && wait "$keyring_pid" 2>/dev/null; }
trap cleanup EXIT
# The newline on stdin is the password ("\n" itself) that creates and unlocks "login".
echo | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
# Waiting for the name, not calling a method, so D-Bus does not activate a second daemon.
if ! timeout 10 gdbus wait --session org.freedesktop.secrets; then
  echo "with-keyring: gnome-keyring did not start" >&2; exit 1
fi
# Tests rely on an unlocked default collection; say so plainly when there is none.
secrets() { gdbus call --session --dest org.freedesktop.secrets "$@"; }
login=$(secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.ReadAlias default | sed -n "s/.*'\(.*\)'.*/\1/p")
if [ -z "$login" ] || [ "$login" = "/" ] || [ "$(secrets --object-path "$login" \
  --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked)" != "(<false>,)" ]; then
  echo "with-keyring: no unlocked default collection" >&2; exit 1
fi
"$@"
