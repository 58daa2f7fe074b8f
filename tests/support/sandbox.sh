# Sourced by the test wrappers: throw-away HOME and XDG folders, exported, so nothing a
# test runs touches the user's own. The caller removes "$sandbox" when it ends.
sandbox=$(mktemp -d)
mkdir -p "$sandbox"/{home,data,config,cache,runtime}
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config" \
  XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
unset GNOME_KEYRING_CONTROL
