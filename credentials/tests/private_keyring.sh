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
  : >"$_keyring_dir/password"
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
  # In the foreground (backgrounded here) so that its pid is known and it can be ended.
  local args=(--foreground --components=secrets)
  if [ "${1:-}" = "--unlock" ]; then
    printf 'test-password' >"$_keyring_dir/password"
    args+=(--unlock)
  fi
  gnome-keyring-daemon "${args[@]}" <"${_keyring_dir}/password" >/dev/null 2>&1 &
  _keyring_pids+=($!)
  local _
  for _ in $(seq 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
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

# Executed rather than sourced: `private_keyring.sh start` starts an unlocked keyring and prints
# its environment for a test program to adopt (DBUS_SESSION_BUS_ADDRESS=, KEYRING_DIR=,
# KEYRING_PIDS=); the program ends those processes and removes that folder itself.
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = "start" ]; then
  start_private_bus
  if ! start_private_keyring --unlock; then stop_private_bus; exit 1; fi
  echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "KEYRING_DIR=$_keyring_dir"
  echo "KEYRING_PIDS=${_keyring_pids[*]}"
fi
