# Sourced by scripts: a private desktop session for tests and the demo.
#   start_session [WIDTHxHEIGHT]  — throwaway HOME and XDG_RUNTIME_DIR, an own Xvfb (DISPLAY),
#                                    an own D-Bus session bus with an unlocked gnome-keyring and
#                                    accessibility switched on
#   stop_session                  — ends exactly the processes start_session started
# Needs: Xvfb, dbus-daemon; gnome-keyring and at-spi2-core when present.

_session_pids=()
_session_dir=""

start_session() {
  local geometry="${1:-1920x1080}"
  _session_dir=$(mktemp -d /tmp/marivane-session.XXXXXX)
  export HOME="$_session_dir/home" XDG_RUNTIME_DIR="$_session_dir/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"

  # Xvfb picks a free display number and writes it to the pipe.
  local fifo="$_session_dir/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${geometry}x24" -nolisten tcp -noreset -ac 3>"$fifo" >/dev/null 2>&1 &
  _session_pids+=($!)
  local display_number
  read -r -t 30 display_number <"$fifo"
  export DISPLAY=":$display_number"

  local bus_info
  bus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 --address="unix:path=$XDG_RUNTIME_DIR/bus")
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(echo "$bus_info" | sed -n 1p)
  _session_pids+=("$(echo "$bus_info" | sed -n 2p)")

  if command -v gnome-keyring-daemon >/dev/null; then
    # In the foreground (backgrounded here) so its pid is known and stop_session can end it.
    printf 'session-password' >"$_session_dir/keyring-password"
    gnome-keyring-daemon --foreground --unlock --components=secrets <"$_session_dir/keyring-password" >/dev/null 2>&1 &
    _session_pids+=($!)
    local _
    for _ in $(seq 50); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
      sleep 0.1
    done
  fi
  if command -v dbus-send >/dev/null && [ -x /usr/libexec/at-spi-bus-launcher ]; then
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true
  fi
}

stop_session() {
  local pid
  # Processes started on the session bus on demand (accessibility bus, registry) die with it.
  for pid in "${_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_session_pids[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  _session_pids=()
  [ -n "$_session_dir" ] && rm -rf "$_session_dir"
  _session_dir=""
}
