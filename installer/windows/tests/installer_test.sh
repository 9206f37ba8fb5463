#!/bin/bash
# The setup program under wine, in the running wineserver of WINEPREFIX: silent install (files,
# Start-menu shortcut, uninstall entry, start-at-sign-in value, the agent started), a second start
# of the agent while one runs, the update through the running agent's updater (a tampered setup
# refused, then the signed 0.2.0 setup installed in place and started), updates that cannot
# replace the files (the agent never ends; a file held open) keeping the installed version
# startable, the organisation's policy value keeping the agent from updating itself, a missing
# WebView2 Runtime refused before anything is installed, the
# start-at-sign-in option, and silent uninstall ending the running agent and removing everything
# it added, with a true exit status.
#   installer_test.sh BUILD_DIR TOOL_EXE FEED_DIR AGENT_RUNS
# BUILD_DIR holds marivane-setup-0.1.2.exe and marivane-setup-0.2.0.exe; AGENT_RUNS is 1 when the
# setups carry the stand-in WebView2 runtime (the agent then runs under wine), else 0.
set -u
bin=$1 tool=$2 feed=$3 agent_runs=$4
source "$(dirname "$0")/../../../shell/updater/tests/feed_setup.sh"
source "$(dirname "$0")/package_steps.sh"

UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Marivane'
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
POLICY_KEY='HKLM\Software\Policies\Marivane\Agent'
ALREADY_RUNNING='[Host] another copy of the agent is running for this user: its window was brought to the front'
EXIT_NO_WEBVIEW2=3 EXIT_AGENT_RUNNING=4 EXIT_NOT_REPLACED=5 EXIT_BAD_SWITCHES=6

last_log() { tail -n "${1:-1}" "$install/install.log" 2>/dev/null | tr -d '\r'; }
setup() { local version=$1; shift; wine "$bin/marivane-setup-$version.exe" "$@" </dev/null >/dev/null 2>&1; }
close_agent() { win "$tool" close >/dev/null; }
no_install_folder() { [ ! -e "$install" ]; }
skip_without_agent() { [ "$agent_runs" = 1 ] || { echo "SKIPPED without the stand-in runtime: $*"; return 1; }; }

remove_everything() {
  close_agent
  [ -n "${agent_win:-}" ] && win "$tool" end-all "$agent_win"
  [ -n "${install:-}" ] && rm -rf "$install"
  [ -n "${start_menu:-}" ] && rm -f "$start_menu/Marivane.lnk"
  win reg delete "$UNINSTALL_KEY" /f >/dev/null
  win reg delete "$RUN_KEY" /v Marivane /f >/dev/null
}
cleanup() {
  remove_everything
  win reg delete "$WEBVIEW2_KEY" /f >/dev/null
  win reg delete "$POLICY_KEY" /f >/dev/null
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# A process that lives through the whole suite keeps wine's services up between the steps.
hold 900
local_app=$(win cmd /c 'echo %LOCALAPPDATA%')
install_win="$local_app\\Programs\\Marivane"
agent_win="$install_win\\marivane-agent.exe"
install=$(winepath -u "$install_win" 2>/dev/null)
start_menu=$(winepath -u "$(win cmd /c 'echo %APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)
[ -n "$install" ] && [ -n "$start_menu" ] || fail "the prefix's folders were not found"
remove_everything

echo "== no WebView2 Runtime: refused before anything is installed"
win reg delete "$WEBVIEW2_KEY" /f >/dev/null
setup 0.1.2 /S
status=$?
[ $status -eq $EXIT_NO_WEBVIEW2 ] || fail "a setup without the runtime should end with $EXIT_NO_WEBVIEW2, got $status"
last_log | grep -q "install 0.1.2: failed: the Microsoft Edge WebView2 Runtime is not installed: install it from https://" \
  || fail "the log does not say that the runtime is missing: $(last_log)"
[ "$(ls -A "$install")" = "install.log" ] || fail "something besides the log was installed: $(ls -A "$install")"
[ -z "$(reg_get "$UNINSTALL_KEY" DisplayName)" ] || fail "an uninstall entry was written"
rm -rf "$install"
win reg add "$WEBVIEW2_KEY" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null

echo "== silent install of 0.1.2"
start=$SECONDS
setup 0.1.2 /S
status=$?
echo "setup /S took $((SECONDS - start)) s"
[ $status -eq 0 ] || fail "the silent install ended with $status"
for f in marivane-agent.exe WebView2Loader.dll uninstall.exe install.log; do
  [ -f "$install/$f" ] || fail "$f is not installed"
done
installed_is 0.1.2 || fail "the installed agent is not the 0.1.2 build"
[ -f "$start_menu/Marivane.lnk" ] || fail "no Start-menu shortcut"
last_log | grep -q "install 0.1.2: installed$" || fail "the log does not say installed: $(last_log)"
declare -A expected=(
  [DisplayName]="Marivane" [DisplayVersion]="0.1.2" [Publisher]="Marivane" [DisplayIcon]="$agent_win,0"
  [InstallLocation]="$install_win" [UninstallString]="\"$install_win\\uninstall.exe\""
  [QuietUninstallString]="\"$install_win\\uninstall.exe\" /S")
for name in "${!expected[@]}"; do
  [ "$(reg_get "$UNINSTALL_KEY" "$name")" = "${expected[$name]}" ] \
    || fail "uninstall entry $name is '$(reg_get "$UNINSTALL_KEY" "$name")', expected '${expected[$name]}'"
done
size=$(reg_get "$UNINSTALL_KEY" EstimatedSize)
[ $((size)) -gt 100 ] || fail "EstimatedSize is $size KiB"
[ "$(reg_get "$RUN_KEY" Marivane)" = "\"$agent_win\"" ] || fail "the start-at-sign-in value is '$(reg_get "$RUN_KEY" Marivane)'"
if skip_without_agent "the installed agent starts"; then
  wait_until 30 agent_is_running || fail "the installed agent did not start"
  wait_until 30 win "$tool" window >/dev/null || fail "the installed agent shows no window"
fi

if skip_without_agent "a second start while one runs"; then
  echo "== a second start while the agent runs"
  first=$(running_agent)
  start=$SECONDS
  timeout 60 wine "$install/marivane-agent.exe" </dev/null >/dev/null 2>"$work/second.err"
  status=$?
  echo "the second start ended after $((SECONDS - start)) s"
  [ $status -eq 0 ] || fail "the second start ended with $status"
  tr -d '\r' <"$work/second.err" | grep -qF "$ALREADY_RUNNING" || { cat "$work/second.err"; fail "the second start did not say why it ended"; }
  [ "$(win "$tool" agent-pid "$agent_win")" = "$first" ] || fail "not just the first agent runs: $(win "$tool" agent-pid "$agent_win" | tr '\n' ' '), was $first"
  [ "$(win "$tool" window)" = "$first 1" ] || fail "the running agent's window is not in front: $(win "$tool" window)"
fi

if skip_without_agent "setup while the agent runs"; then
  echo "== a plain setup leaves a running agent alone"
  setup 0.1.2 /S
  status=$?
  [ $status -eq $EXIT_AGENT_RUNNING ] || fail "a setup while the agent runs should end with $EXIT_AGENT_RUNNING, got $status"
  last_log | grep -q "install 0.1.2: failed: Marivane is running: close it, then run this setup again; nothing was changed$" \
    || fail "the log does not say why: $(last_log)"
  [ "$(running_agent)" = "$first" ] || fail "the agent did not keep running"
fi

echo "== an update that cannot wait for the agent to end keeps the installed version"
hold 120
start=$SECONDS
setup 0.2.0 /S /UPDATE "/PID=$held_pid"
status=$?
echo "gave up after $((SECONDS - start)) s"
[ $status -eq $EXIT_AGENT_RUNNING ] || fail "expected status $EXIT_AGENT_RUNNING, got $status"
last_log | grep -q "update 0.2.0: failed: the running agent (process $held_pid) did not end within 30 s; nothing was changed" \
  || fail "the log does not say why: $(last_log)"
installed_is 0.1.2 || fail "the installed agent changed"
[ "$(reg_get "$UNINSTALL_KEY" DisplayVersion)" = "0.1.2" ] || fail "the registered version changed"

echo "== a process id that is not one, or without /UPDATE, is refused"
for switches in "/UPDATE /PID=1x" "/UPDATE /PID=-4" "/PID=$held_pid"; do
  setup 0.2.0 /S $switches
  status=$?
  [ $status -eq $EXIT_BAD_SWITCHES ] || fail "$switches: expected status $EXIT_BAD_SWITCHES, got $status"
  last_log | grep -q "failed: /PID= takes the agent's process id and goes with /UPDATE$" || fail "$switches: $(last_log)"
  installed_is 0.1.2 || fail "$switches: the installed agent changed"
done

echo "== an update that cannot replace a file keeps the installed version and starts it again"
close_agent
hold 120 "$install_win\\WebView2Loader.dll"
setup 0.2.0 /S /UPDATE
status=$?
[ $status -eq $EXIT_NOT_REPLACED ] || fail "expected status $EXIT_NOT_REPLACED, got $status"
last_log 2 | head -1 | grep -q "update 0.2.0: failed: the files in .* could not be replaced; version 0.1.2 is kept" \
  || fail "the log does not say why: $(last_log 2)"
last_log | grep -q "update 0.2.0: started the installed version again" || fail "the log does not say the agent was restarted"
installed_is 0.1.2 || fail "the installed agent changed"
[ -f "$install/WebView2Loader.dll" ] && [ -f "$install/uninstall.exe" ] || fail "installed files went missing"
[ ! -e "$install/.staging" ] && [ ! -e "$install/.previous" ] || fail "staging folders were left behind"
[ "$(reg_get "$UNINSTALL_KEY" DisplayVersion)" = "0.1.2" ] || fail "the registered version changed"
if skip_without_agent "the kept version is started again"; then
  wait_until 30 agent_is_running || fail "the kept version was not started again"
fi
kill "${holders[-1]}" 2>/dev/null

echo "== the same failure keeps the installed files when the uninstall entry has lost its version"
close_agent
win reg delete "$UNINSTALL_KEY" /v DisplayVersion /f >/dev/null
hold 120 "$install_win\\WebView2Loader.dll"
setup 0.2.0 /S /UPDATE
status=$?
[ $status -eq $EXIT_NOT_REPLACED ] || fail "expected status $EXIT_NOT_REPLACED, got $status"
installed_is 0.1.2 || fail "the installed agent was removed or changed: $(ls -A "$install")"
[ -f "$install/WebView2Loader.dll" ] && [ -f "$install/uninstall.exe" ] || fail "installed files went missing"
last_log 2 | head -1 | grep -q "update 0.2.0: failed: the files in .* could not be replaced; the installed version is kept" \
  || fail "the log does not say why: $(last_log 2)"
if skip_without_agent "the kept files are started again"; then
  wait_until 30 agent_is_running || fail "the kept version was not started again"
fi
kill "${holders[-1]}" 2>/dev/null
win reg add "$UNINSTALL_KEY" /v DisplayVersion /t REG_SZ /d 0.1.2 /f >/dev/null

# The agent as the employee runs it, its page played by the stand-in runtime from SCRIPT_FILE
# (steps from the page's origin; results appended to the stand-in's log).
APP_PAGE=http://marivane.localhost/index.html
VERSION_STEP="call $APP_PAGE plugin:app|version {} ->"
CHECK_STEP="call $APP_PAGE plugin:updater|check {} -> {\"ok\":true}"
INSTALL_STEP="call $APP_PAGE plugin:updater|download_and_install {\"handle\":1} ->"
script="$work/page.script" page_log="$work/page.log"
start_scripted_agent() {
  MARIVANE_FAKE_WEBVIEW2_SCRIPT=$(winepath -w "$script" 2>/dev/null) MARIVANE_FAKE_WEBVIEW2_LOG=$(winepath -w "$page_log" 2>/dev/null) \
    wine "$install/marivane-agent.exe" </dev/null >/dev/null 2>"$work/agent.err" &
  agent_process=$!
}
page_logged() { { tr -d '\r' <"$page_log"; } 2>/dev/null | grep -qF "$1"; }
TAMPERED_ERROR="the update's signature did not verify: the package does not match its signature"

if skip_without_agent "updates through the running agent's updater"; then
  echo "== with the organisation's policy value the agent leaves the offered update alone"
  close_agent
  cp "$feed/manifests/newer.json" "$feed/data/updates/latest.json"
  win reg add "$POLICY_KEY" /v UpdatesManagedByOrganisation /t REG_DWORD /d 1 /f >/dev/null
  rm -f "$page_log"
  printf '%s\n' page-loaded "$VERSION_STEP {\"ok\":true,\"value\":\"0.1.2\"}" "$CHECK_STEP" \
    "$INSTALL_STEP {\"ok\":false,\"error\":\"Updates are managed by your organisation\"}" >"$script"
  start_scripted_agent
  wait_until 60 page_logged "script finished" || fail "the page's script did not finish: $(cat "$page_log")"
  page_logged "script finished: 4 passed, 0 failed" || fail "the update was not left alone: $(cat "$page_log")"
  [ "$(tr -d '\r' <"$work/agent.err" | grep -c '^\[Updater\] Updates are managed by your organisation$')" = 1 ] \
    || fail "the agent did not say once that updates are managed: $(cat "$work/agent.err")"
  installed_is 0.1.2 || fail "the installed agent changed"
  close_agent
  wait "$agent_process"
  win reg delete "$POLICY_KEY" /f >/dev/null
  rm -f "$page_log"

  echo "== a tampered update offered to the running agent is refused"
  close_agent
  cp "$feed/manifests/tampered.json" "$feed/data/updates/latest.json"
  log_before=$(wc -l <"$install/install.log")
  printf '%s\n' page-loaded "$VERSION_STEP {\"ok\":true,\"value\":\"0.1.2\"}" "$CHECK_STEP" \
    "$INSTALL_STEP {\"ok\":false,\"error\":\"$TAMPERED_ERROR\"}" >"$script"
  start_scripted_agent
  wait_until 60 page_logged "script finished" || fail "the page's script did not finish: $(cat "$page_log")"
  page_logged "script finished: 4 passed, 0 failed" || fail "the tampered update was not refused as expected: $(cat "$page_log")"
  kill -0 "$agent_process" 2>/dev/null || fail "the agent ended after refusing the update"
  installed_is 0.1.2 || fail "the installed agent changed"
  [ "$(wc -l <"$install/install.log")" = "$log_before" ] || fail "an installer ran: $(last_log)"
  close_agent
  wait "$agent_process"

  echo "== the running agent installs the signed 0.2.0 setup in place"
  cp "$feed/manifests/newer.json" "$feed/data/updates/latest.json"
  rm -f "$page_log"
  printf '%s\n' page-loaded "$VERSION_STEP {\"ok\":true,\"value\":\"0.1.2\"}" "$CHECK_STEP" "$INSTALL_STEP none" >"$script"
  start=$SECONDS
  start_scripted_agent
  old=$(wait_until 30 agent_is_running && running_agent)
  wait_until 60 page_logged "PASS $VERSION_STEP" || fail "the old agent did not report 0.1.2: $(cat "$page_log")"
  # The old agent has read its script; the new one, started by the setup with the same
  # environment, reads this one and reports its own version.
  printf '%s\n' page-loaded "$VERSION_STEP {\"ok\":true,\"value\":\"0.2.0\"}" >"$script"
  wait "$agent_process"
  status=$?
  [ $status -eq 0 ] || fail "the old agent ended with $status after handing over to the setup"
  tr -d '\r' <"$work/agent.err" | grep -q '^\[Updater\] started the installer ' || fail "the old agent started no installer"
  wait_until 90 eval 'last_log | grep -q "update 0.2.0: installed, replacing 0.1.2$"' || fail "the update did not finish: $(last_log)"
  wait_until 60 page_logged "PASS $VERSION_STEP {\"ok\":true,\"value\":\"0.2.0\"}" \
    || fail "the new agent did not start or report 0.2.0: $(cat "$page_log")"
  echo "the update took $((SECONDS - start)) s from the agent's start to the new agent's page"
  new=$(running_agent)
  [ -n "$new" ] && [ "$new" != "$old" ] || fail "no new agent runs (old $old, now '$new')"
  installed_is 0.2.0 || fail "the installed agent is not the 0.2.0 build"
  [ "$(reg_get "$UNINSTALL_KEY" DisplayVersion)" = "0.2.0" ] || fail "the registered version is not 0.2.0"
  [ "$(reg_get "$RUN_KEY" Marivane)" = "\"$agent_win\"" ] || fail "the start-at-sign-in value was lost"
  [ ! -e "$install/.staging" ] && [ ! -e "$install/.previous" ] || fail "staging folders were left behind"

  echo "== the next start reports the update's outcome"
  close_agent
  wine "$install/marivane-agent.exe" </dev/null >/dev/null 2>"$work/next.err" &
  next_process=$!
  wait_until 60 eval 'tr -d "\r" <"$work/next.err" | grep -q "^\[Installer\] last run: .* update 0.2.0: installed, replacing 0.1.2$"' \
    || fail "the next start did not report the update: $(cat "$work/next.err")"
  close_agent
  wait "$next_process"
fi

echo "== silent uninstall while the agent runs: it is ended, everything goes, and the status says so"
if skip_without_agent "the agent running during the uninstall"; then
  agent_is_running || { wine "$install/marivane-agent.exe" </dev/null >/dev/null 2>&1 & wait_until 30 agent_is_running; } \
    || fail "the agent did not start"
fi
start=$SECONDS
wine "$install/uninstall.exe" /S </dev/null >/dev/null 2>&1
status=$?
echo "uninstall took $((SECONDS - start)) s"
[ $status -eq 0 ] || fail "the uninstaller ended with $status"
agent_is_running && fail "the agent still runs"
[ "$(ls -A "$install")" = "uninstall.exe" ] || [ ! -e "$install" ] || fail "left behind: $(ls -A "$install")"
# The uninstaller's own file and the folder go a moment after it has ended.
wait_until 30 no_install_folder || fail "the install folder is still there: $(ls -A "$install")"
[ ! -e "$start_menu/Marivane.lnk" ] || fail "the shortcut is still there"
wine reg query "$UNINSTALL_KEY" >/dev/null 2>&1 && fail "the uninstall entry is still there"
[ -z "$(reg_get "$RUN_KEY" Marivane)" ] || fail "the start-at-sign-in value is still there"

echo "== without switches the setup is the interactive wizard"
wine "$bin/marivane-setup-0.1.2.exe" </dev/null >/dev/null 2>&1 &
wizard=$!
wait_until 30 win "$tool" titled "Marivane Setup" >/dev/null || fail "no setup wizard appeared"
win "$tool" end-all "$(winepath -w "$bin/marivane-setup-0.1.2.exe" 2>/dev/null)"
wait "$wizard"
no_install_folder || fail "the wizard installed something before anyone clicked: $(ls -A "$install")"

echo "== install without the start-at-sign-in entry"
setup 0.1.2 /S /NOAUTOSTART
status=$?
[ $status -eq 0 ] || fail "the install ended with $status"
[ -z "$(reg_get "$RUN_KEY" Marivane)" ] || fail "the start-at-sign-in value was written"
[ -f "$install/marivane-agent.exe" ] || fail "the agent is not installed"

echo "PASS"
