#!/usr/bin/env bash
# Installs everything Pendrake needs on Debian 12 and the front end's npm packages.
# Safe to run again: apt-get and npm ci skip what is already in place.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang clang-format
  libgtk-4-dev libwebkitgtk-6.0-dev libbrotli-dev libpng-dev nlohmann-json3-dev
  libgtest-dev libsecret-1-dev libcurl4-openssl-dev libxxhash-dev
  # packages: .deb and .rpm, their checks
  dpkg-dev rpm lintian desktop-file-utils file
  # benchmarks
  latexmk
  # tests: display, session bus, secret store, window driver and capture, TLS fixtures, processes, clipboard,
  # installed program, PDF text
  xvfb xauth x11-utils dbus webkit2gtk-driver xdotool gnome-keyring libsecret-tools procps xclip
  x11-apps poppler-utils
  openssl ca-certificates libglib2.0-bin libssl-dev gsettings-desktop-schemas
  strace python3-gi gir1.2-gtk-4.0 poppler-utils
)
# running: typesetting and the secret store, the same lists the .deb depends on and recommends
mapfile -t -O "${#packages[@]}" packages < <(grep -hv '^#' "$here/packaging/run-depends" "$here/packaging/run-recommends")

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
# The machine image ships Node.js 20 with its own npm; Debian's nodejs is only a fallback.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci is slow even when nothing changed: only run it when the lock file is newer than the install.
if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$here/ui/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/ui" && npm ci --no-audit --no-fund)
  fi
fi
