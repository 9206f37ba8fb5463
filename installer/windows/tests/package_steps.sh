# The steps both package tests under wine share (installer_test.sh, msi_test.sh), sourced after
# shell/updater/tests/feed_setup.sh. The caller sets `bin` and `tool`; `install` and `agent_win`
# before the steps that read them run.
work=$(mktemp -d)
# Shortcuts would otherwise also become desktop files under HOME.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winemenubuilder.exe=d"

WEBVIEW2_KEY='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

win() { wine "$@" </dev/null 2>/dev/null | tr -d '\r'; }
reg_get() { win reg query "$1" /v "$2" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
# wait_until SECONDS COMMAND...: polls COMMAND every 0.2 s.
wait_until() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $deadline ] && return 1; sleep 0.2; done
}
running_agent() { win "$tool" agent-pid "$agent_win" | head -1; }
agent_is_running() { [ -n "$(running_agent)" ]; }
package_agent() { echo "$bin/installer_test_setup_${1//./_}-package/marivane-agent.exe"; }
installed_is() { cmp -s "$install/marivane-agent.exe" "$(package_agent "$1")"; }

holders=()
# hold SECONDS [WINDOWS_PATH]: a process that stays (holding the file open); sets `held_pid`.
hold() {
  local out="$work/hold-${#holders[@]}"
  wine "$tool" hold "$@" </dev/null >"$out" 2>/dev/null &
  holders+=($!)
  wait_until 30 test -s "$out" || fail "the holder did not start"
  held_pid=$(tr -d '\r\n' <"$out")
}
