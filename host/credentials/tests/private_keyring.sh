# Sourced by the credential store tests: a private D-Bus session bus of the test's own, so that
# nothing touches the user's real keyring and every case starts from an empty store.
#   start_private_bus              — throwaway HOME/XDG_RUNTIME_DIR and a bus that activates no
#                                    services (nothing provides org.freedesktop.secrets on it)
#   start_private_keyring [--unlock] — on that bus, gnome-keyring's Secret Service; with
#                                    --unlock its login collection exists and is unlocked
#   stop_private_bus               — ends exactly the processes started here
_keyring_pids=()
_keyring_dir=""

start_private_bus() {
  _keyring_dir=$(mktemp -d /tmp/marivane-keyring.XXXXXX)
  export HOME="$_keyring_dir/home" XDG_RUNTIME_DIR="$_keyring_dir/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat >"$_keyring_dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  local bus_info
  bus_info=$(dbus-daemon --config-file="$_keyring_dir/bus.conf" --fork --nopidfile --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(echo "$bus_info" | sed -n 1p)
  _keyring_pids+=("$(echo "$bus_info" | sed -n 2p)")
}

start_private_keyring() {
  local keyring_env
  if [ "${1:-}" = "--unlock" ]; then
    keyring_env=$(echo -n "test-password" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)
  else
    keyring_env=$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)
  fi
  local pid
  pid=$(echo "$keyring_env" | sed -n 's/^GNOME_KEYRING_PID=//p')
  [ -n "$pid" ] && _keyring_pids+=("$pid")
  # The daemon claims its bus name shortly after it forks.
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && return 0
    sleep 0.1
  done
  echo "gnome-keyring did not appear on the private bus" >&2
  return 1
}

stop_private_bus() {
  local pid
  for pid in "${_keyring_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_keyring_pids[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  _keyring_pids=()
  [ -n "$_keyring_dir" ] && rm -rf "$_keyring_dir"
  _keyring_dir=""
}
