#!/usr/bin/env bash
# Runs a Windows test program under wine with two monitors, the secondary left of the primary at
# a negative origin: an own Xvfb split into two RandR monitors, and an own wine prefix told to
# take its monitors from Xinerama (UseXRandR=N), where wine sees that layout. Ends what it started.
#   wine_two_monitors.sh PROGRAM.exe PREFIX_DIR [gtest arguments]
set -euo pipefail
program="$1" prefix="$2"
shift 2
work=$(mktemp -d /tmp/marivane-two-monitors.XXXXXX)
xvfb_pid=""
cleanup() {
  WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 3200x1080x24 -nolisten tcp -noreset -ac 3>"$work/displayfd" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 number <"$work/displayfd"
export DISPLAY=":$number"
xrandr --setmonitor '*RIGHT' 1920/508x1080/286+1280+0 screen >/dev/null
xrandr --setmonitor LEFT 1280/339x1024/271+0+0 none >/dev/null

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wine wineboot -i </dev/null >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
# The setting and the display are read when the wineserver session starts.
wineserver -w </dev/null >/dev/null 2>&1 || true
wine "$program" "$@" </dev/null >"$work/out.txt" 2>&1 && status=0 || status=$?
cat "$work/out.txt"
exit "$status"
