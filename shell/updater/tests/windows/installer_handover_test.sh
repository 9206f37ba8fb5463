#!/bin/bash
# The whole update on Windows, under wine: the update probe finds the feed's newer version,
# fetches and verifies it through WinHTTP, starts the downloaded installer with the unattended
# update switches and its own process id, and ends with status 0. A package signed by another key,
# a correctly signed old package advertised as 99.0.0 and, without --allow-http (as in a release
# executable), the plain-http feed are refused and no installer starts.
#   installer_handover_test.sh PROBE_EXE FEED_DIR      (WINEPREFIX of a running wineserver)
set -u
probe=$1 feed=$2
source "$(dirname "$0")/../feed_setup.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_probe PROBE_ARGS...: one probe run against the feed; its output in $work/out and $work/err
# (wine's line ends removed, both shown), its exit status in $status.
run_probe() {
  wine "$probe" "$@" "$url/updates/latest.json" "$pubkey" >"$work/out.raw" 2>"$work/err.raw"
  status=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"
  tr -d '\r' <"$work/err.raw" >"$work/err"
  cat "$work/out" "$work/err"
}

cp "$feed/manifests/newer.json" "$feed/data/updates/latest.json"
run_probe --allow-http
[ $status -eq 0 ] || fail "the probe should end with status 0 after starting the installer, got $status"
grep -q '^check ok {.*"version":"0.2.0"' "$work/out" || fail "check did not offer 0.2.0"
# The process ends at the hand-over, before the install answers: nothing can follow it.
grep -q '^download_and_install' "$work/out" && fail "the install answered before the process ended"
installer=$(sed -n 's/^\[Updater\] started the installer \(.*\)$/\1/p' "$work/err")
[ -n "$installer" ] || fail "no installer was started"
unix_installer=$(winepath -u "$installer" 2>/dev/null | tr -d '\r')
cmp -s "$unix_installer" "$feed/agent-0.2.0" || fail "the started installer is not the signed package"
for _ in $(seq 1 150); do [ -s "$unix_installer.ran" ] && break; sleep 0.1; done
[ -s "$unix_installer.ran" ] || fail "the installer did not run"
grep -qE '^"[^"]+" /S /UPDATE /PID=[0-9]+$' "$unix_installer.ran" \
  || fail "the installer was not started with the unattended update switches: $(cat "$unix_installer.ran")"

# Refused at the check: nothing downloaded, no installer started.
refused_at_check() {  # MANIFEST EXPECTED_ERROR_START PROBE_ARGS...
  local manifest=$1 expected=$2
  shift 2
  cp "$feed/manifests/$manifest.json" "$feed/data/updates/latest.json"
  run_probe "$@"
  [ $status -eq 1 ] || fail "$manifest: the check should fail, got $status"
  grep -qF "check error \"$expected" "$work/out" || fail "$manifest: the refusal does not say why"
  grep -q "started the installer" "$work/err" && fail "$manifest: an installer started"
  return 0
}
refused_at_check other-key "the update's signature did not verify: the signature was made by another key" --allow-http
refused_at_check rollback 'the signature is for another release: signed as \"marivane 0.1.0 windows-x86_64\", offered as \"marivane 99.0.0 windows-x86_64\"' --allow-http
refused_at_check newer "failed to fetch the update manifest: a release build fetches updates over https only: $url/updates/latest.json"
echo "PASS"
