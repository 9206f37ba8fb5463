#!/bin/bash
# One agent per user on Linux/X11: while one agent runs, a second start brings the running agent's
# window to the front (it takes the input focus back from another window) and ends at once with
# status 0; once the first has ended, even killed without a chance to clean up, a new start runs;
# a pipe in the lock's place holds no start.
#   single_instance_test.sh AGENT_EXECUTABLE        (needs DISPLAY; exit 77 = skipped)
set -u
agent=$1
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY"; exit 77; }
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# A runtime folder of the test's own: the claim is per user, and other agents may run on this machine.
export XDG_RUNTIME_DIR="$work/run" QTWEBENGINE_DISABLE_SANDBOX=1
mkdir -m 700 "$XDG_RUNTIME_DIR"
already_running="another copy of the agent is running for this user: its window was brought to the front"

window_of() {
  local win="" _
  for _ in $(seq 1 300); do
    win=$(xdotool search --all --onlyvisible --pid "$1" --name '^Marivane Desktop Agent$' 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  echo "$win"
}

"$agent" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
first_window=$(window_of "$first")
[ -n "$first_window" ] || fail "the first agent's window did not appear"

xmessage -title focus-thief "another window" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  other=$(xdotool search --all --onlyvisible --name '^focus-thief$' 2>/dev/null | head -1)
  [ -n "$other" ] && break
  sleep 0.1
done
[ -n "${other:-}" ] || fail "the other window did not appear"
xdotool windowfocus --sync "$other"
[ "$(xdotool getwindowfocus)" = "$other" ] || fail "the other window did not take the focus"

start=$SECONDS
timeout 30 "$agent" >"$work/second.log" 2>&1
status=$?
[ $status -eq 0 ] || fail "the second start should end with status 0, got $status"
grep -qF "[Host] $already_running" "$work/second.log" || fail "the second start did not say why it ended"
kill -0 "$first" 2>/dev/null || fail "the first agent ended"
focus=$(xdotool getwindowfocus)
[ "$focus" = "$first_window" ] || fail "the focus is on $focus, not on the running agent's window $first_window"
echo "second start ended after $((SECONDS - start)) s"

# Killed: the lock goes with the process and the next start runs as the only agent.
kill -9 "$first"
wait "$first" 2>/dev/null
"$agent" >"$work/third.log" 2>&1 &
third=$!
pids+=("$third")
[ -n "$(window_of "$third")" ] || fail "after the first agent was killed, a new start did not open its window"
grep -qF "another copy" "$work/third.log" && fail "the new start still saw a running agent"

# Something else under the lock's name (a pipe) must not hold a later start: it still ends.
kill -9 "$third"
wait "$third" 2>/dev/null
lock="$XDG_RUNTIME_DIR/marivane-agent.lock"
rm -f "$lock" && mkfifo -m 600 "$lock"
"$agent" >"$work/fourth.log" 2>&1 &
fourth=$!
pids+=("$fourth")
[ -n "$(window_of "$fourth")" ] || fail "with a pipe as the lock, the agent did not open its window"
timeout 30 "$agent" >"$work/fifth.log" 2>&1
status=$?
[ $status -eq 0 ] || fail "with a pipe as the lock, a second start should end with status 0, got $status"
grep -qF "[Host] another copy of the agent is running for this user" "$work/fifth.log" || fail "the second start did not say why it ended"
kill -0 "$fourth" 2>/dev/null || fail "the running agent ended"
echo "PASS"
