#!/bin/bash
# The Windows Installer package under wine, in the running wineserver of WINEPREFIX: a missing
# WebView2 Runtime installs nothing; `msiexec /i … /qn` installs for every user (files in Program
# Files, Start-menu shortcut, HKLM Run value, one uninstall entry) beside a per-user installation
# that it leaves alone and names in its log; the per-user setup then refuses; the installed agent
# starts, reports its version and never fetches the update the feed offers; the newer package
# upgrades in place while the agent runs; `msiexec /x` removes everything while the agent runs;
# AUTOSTART=0 leaves out the Run value.
#   msi_test.sh BUILD_DIR TOOL_EXE FEED_DIR AGENT_RUNS
# BUILD_DIR holds marivane-0.1.2.msi, marivane-0.2.0.msi and marivane-setup-0.1.2.exe.
set -u
bin=$1 tool=$2 feed=$3 agent_runs=$4
source "$(dirname "$0")/../../../shell/updater/tests/feed_setup.sh"
source "$(dirname "$0")/package_steps.sh"

MACHINE_UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
MACHINE_RUN='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
MACHINE_KEY='HKLM\Software\Marivane\Agent'
USER_UNINSTALL='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Marivane'
MANAGED='[Updater] Updates are managed by your organisation'
# Windows Installer's exit status reaches a unix caller of wine modulo 256 (1603 → 67).
MSI_FAILED=$((1603 % 256))
EXIT_MACHINE_INSTALL=7

msiexec() { local log=$1; shift; wine msiexec "$@" /qn /l*v "$(winepath -w "$work/$log" 2>/dev/null)" </dev/null >/dev/null 2>&1; }
msi() { winepath -w "$bin/marivane-$1.msi" 2>/dev/null; }
# The uninstall entries named Marivane under HKLM: "KEY VERSION" per line.
entries() {
  win reg query "$MACHINE_UNINSTALL" /s | awk '
    /^HKEY_/ { key = $0; name = ""; version = "" }
    /^ *DisplayName +REG_SZ +Marivane$/ { name = 1 }
    /^ *DisplayVersion +REG_SZ/ { version = $3 }
    name && version && !done[key]++ { print key, version }'
}
agent_has_ended() { [ -z "$(running_agent)" ]; }
shortcut() { find "$WINEPREFIX/drive_c" -name Marivane.lnk 2>/dev/null | head -1; }

remove_everything() {
  [ -n "${agent_win:-}" ] && win "$tool" end-all "$agent_win"
  local key
  for key in $(entries | cut -d' ' -f1); do msiexec cleanup.log /x "${key##*\\}"; done
  [ -n "${user_install:-}" ] && rm -rf "$user_install"
  win reg delete "$USER_UNINSTALL" /f >/dev/null
}
cleanup() {
  remove_everything
  win reg delete "$WEBVIEW2_KEY" /f >/dev/null
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

hold 900
program_files=$(win cmd /c 'echo %ProgramW6432%')
install_win="$program_files\\Marivane"
agent_win="$install_win\\marivane-agent.exe"
install=$(winepath -u "$install_win" 2>/dev/null)
user_install=$(winepath -u "$(win cmd /c 'echo %LOCALAPPDATA%')\\Programs\\Marivane" 2>/dev/null)
[ -n "$install" ] && [ -n "$user_install" ] || fail "the prefix's folders were not found"
remove_everything

echo "== no WebView2 Runtime: the package installs nothing"
win reg delete "$WEBVIEW2_KEY" /f >/dev/null
msiexec no-runtime.log /i "$(msi 0.1.2)"
status=$?
[ $status -eq $MSI_FAILED ] || fail "expected 1603 (seen as $MSI_FAILED), got $status"
[ ! -e "$install" ] || fail "files were installed: $(ls -A "$install")"
[ -z "$(entries)" ] || fail "an uninstall entry was written: $(entries)"
[ -z "$(reg_get "$MACHINE_RUN" Marivane)" ] || fail "the Run value was written"
win reg add "$WEBVIEW2_KEY" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null

echo "== per-machine install beside a per-user one, which is left alone and named in the log"
wine "$bin/marivane-setup-0.1.2.exe" /S /NOAUTOSTART </dev/null >/dev/null 2>&1 || fail "the per-user setup failed"
win "$tool" close >/dev/null
start=$SECONDS
msiexec install.log /i "$(msi 0.1.2)"
status=$?
echo "msiexec /i took $((SECONDS - start)) s"
[ $status -eq 0 ] || fail "msiexec /i ended with $status: $(grep -a -m3 -i 'error\|return value 3' "$work/install.log")"
grep -aq "PERUSER_NOTE.*a per-user installation of Marivane 0.1.2 is present in .*Marivane; it is left alone" "$work/install.log" \
  || fail "the log does not name the per-user installation"
[ -f "$user_install/marivane-agent.exe" ] || fail "the per-user installation was touched"
for f in marivane-agent.exe WebView2Loader.dll; do [ -f "$install/$f" ] || fail "$f is not installed"; done
installed_is 0.1.2 || fail "the installed agent is not the 0.1.2 build"
[ -n "$(shortcut)" ] || fail "no Start-menu shortcut"
[ "$(reg_get "$MACHINE_RUN" Marivane)" = "\"$agent_win\"" ] || fail "the Run value is '$(reg_get "$MACHINE_RUN" Marivane)'"
[ "$(entries | cut -d' ' -f2)" = "0.1.2" ] || fail "uninstall entries: $(entries)"
wine "$user_install/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the per-user uninstall failed"

echo "== the per-user setup refuses while Marivane is installed for every user"
wine "$bin/marivane-setup-0.1.2.exe" /S </dev/null >/dev/null 2>&1
status=$?
[ $status -eq $EXIT_MACHINE_INSTALL ] || fail "expected $EXIT_MACHINE_INSTALL, got $status"
[ ! -e "$user_install/marivane-agent.exe" ] || fail "a per-user copy was installed"
tail -n1 "$user_install/install.log" | grep -q "failed: Marivane is already installed for every user of this computer" \
  || fail "the log does not say why: $(tail -n1 "$user_install/install.log")"
rm -rf "$user_install"

APP_PAGE=http://marivane.localhost/index.html
VERSION_STEP="call $APP_PAGE plugin:app|version {} ->"
NO_UPDATE_STEP="call $APP_PAGE plugin:updater|check {} -> {\"ok\":true,\"value\":null}"
REFUSED_STEP="call $APP_PAGE plugin:updater|download_and_install {\"handle\":1} -> {\"ok\":false,\"error\":\"Updates are managed by your organisation\"}"
script="$work/page.script" page_log="$work/page.log"
# start_agent VERSION: the installed agent as the Run value starts it, its page checking for updates.
start_agent() {
  rm -f "$page_log"
  printf '%s\n' page-loaded "$VERSION_STEP {\"ok\":true,\"value\":\"$1\"}" "$NO_UPDATE_STEP" "$NO_UPDATE_STEP" "$REFUSED_STEP" >"$script"
  MARIVANE_FAKE_WEBVIEW2_SCRIPT=$(winepath -w "$script" 2>/dev/null) MARIVANE_FAKE_WEBVIEW2_LOG=$(winepath -w "$page_log" 2>/dev/null) \
    wine "$install/marivane-agent.exe" </dev/null >/dev/null 2>"$work/agent.err" &
  wait_until 60 eval 'tr -d "\r" <"$page_log" 2>/dev/null | grep -q "script finished"' || fail "the page's script did not finish: $(cat "$page_log")"
  tr -d '\r' <"$page_log" | grep -q "script finished: 5 passed, 0 failed" || fail "the agent's page: $(cat "$page_log")"
  [ "$(tr -d '\r' <"$work/agent.err" | grep -cF "$MANAGED")" = 1 ] || fail "not said once: $(cat "$work/agent.err")"
  ! grep -q 'started the installer' "$work/agent.err" || fail "the agent started an installer"
}

if [ "$agent_runs" = 1 ]; then
  echo "== the installed agent starts, reports 0.1.2 and leaves the offered update to the organisation"
  cp "$feed/manifests/newer.json" "$feed/data/updates/latest.json"
  start_agent 0.1.2
  installed_is 0.1.2 || fail "the installed agent changed"

  echo "== the newer package upgrades in place while the agent runs"
  msiexec upgrade.log /i "$(msi 0.2.0)"
  status=$?
  [ $status -eq 0 ] || fail "the upgrade ended with $status"
  agent_has_ended || fail "the old agent still runs"
  [ "$(entries | cut -d' ' -f2)" = "0.2.0" ] || fail "uninstall entries after the upgrade: $(entries)"
  installed_is 0.2.0 || fail "the installed agent is not the 0.2.0 build"
  [ "$(reg_get "$MACHINE_RUN" Marivane)" = "\"$agent_win\"" ] || fail "the Run value was lost"
  start_agent 0.2.0

  echo "== msiexec /x while the agent runs removes everything"
  start=$SECONDS
  msiexec uninstall.log /x "$(msi 0.2.0)"
  status=$?
  echo "msiexec /x took $((SECONDS - start)) s"
  [ $status -eq 0 ] || fail "msiexec /x ended with $status"
  agent_has_ended || fail "the agent still runs"
  [ ! -e "$install" ] || fail "the install folder is still there: $(ls -A "$install")"
  [ -z "$(shortcut)" ] || fail "the shortcut is still there"
  [ -z "$(entries)" ] || fail "uninstall entries are left: $(entries)"
  [ -z "$(reg_get "$MACHINE_RUN" Marivane)" ] || fail "the Run value is still there"
  wine reg query "$MACHINE_KEY" >/dev/null 2>&1 && fail "$MACHINE_KEY is still there"
else
  echo "SKIPPED without the stand-in runtime: the agent's start, the upgrade and removal while it runs"
fi

echo "== AUTOSTART=0 leaves out the Run value"
msiexec noautostart.log /i "$(msi 0.1.2)" AUTOSTART=0
status=$?
[ $status -eq 0 ] || fail "the install ended with $status"
[ -f "$install/marivane-agent.exe" ] || fail "the agent is not installed"
[ -z "$(reg_get "$MACHINE_RUN" Marivane)" ] || fail "the Run value was written"
msiexec noautostart-remove.log /x "$(msi 0.1.2)" || fail "msiexec /x failed"
[ ! -e "$install" ] || fail "the install folder is still there"

echo "PASS"
