#!/bin/bash
# The whole update on Linux, as the agent runs it: a copy of the update probe finds the feed's
# newer version, verifies and installs it over its own executable, and the same process
# (same pid) carries on as the new version with the same arguments. A tampered package is
# refused and leaves the executable as it was, and so are a correctly signed old package
# advertised as 99.0.0 and, without --allow-http (as in a release executable), the plain-http feed.
#   reexec_after_update_test.sh PROBE FEED_DIR
set -u
probe=$1 feed=$2
source "$(dirname "$0")/../feed_setup.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Newer version: the package (a script printing its pid and arguments) replaces the probe.
cp "$feed/manifests/newer.json" "$feed/data/updates/latest.json"
cp "$probe" "$work/agent"
"$work/agent" --allow-http "$url/updates/latest.json" "$pubkey" >"$work/out" 2>"$work/err" &
pid=$!
wait $pid
status=$?
cat "$work/out" "$work/err"
[ $status -eq 0 ] || fail "the new version should have run and exited 0, got $status"
grep -q '^check ok {.*"version":"0.2.0"' "$work/out" || fail "check did not offer 0.2.0"
grep -qx "marivane 0.2.0 started as $pid: --allow-http $url/updates/latest.json $pubkey" "$work/out" \
  || fail "the new version did not start in place of pid $pid with the same arguments"
cmp -s "$work/agent" "$feed/agent-0.2.0" || fail "the executable was not replaced by the package"
[ -x "$work/agent" ] || fail "the new executable is not executable"
[ "$(ls -A "$work" | grep -c '^\.agent')" -eq 0 ] || fail "a temporary file was left beside the executable"

# Tampered package: refused, nothing replaced, nothing started.
cp "$feed/manifests/tampered.json" "$feed/data/updates/latest.json"
cp "$probe" "$work/agent"
"$work/agent" --allow-http "$url/updates/latest.json" "$pubkey" >"$work/out" 2>"$work/err"
status=$?
cat "$work/out" "$work/err"
[ $status -eq 1 ] || fail "a tampered package should fail the install, got $status"
grep -q "^download_and_install error \"the update's signature did not verify: the package does not match its signature\"" "$work/out" \
  || fail "the refusal does not say why"
cmp -s "$work/agent" "$probe" || fail "the executable changed although the package was refused"
grep -q "started as" "$work/out" && fail "the tampered package ran"

# Refused at the check: nothing downloaded, replaced or started.
refused_at_check() {  # MANIFEST EXPECTED_ERROR_START PROBE_ARGS...
  local manifest=$1 expected=$2
  shift 2
  cp "$feed/manifests/$manifest.json" "$feed/data/updates/latest.json"
  cp "$probe" "$work/agent"
  "$work/agent" "$@" "$url/updates/latest.json" "$pubkey" >"$work/out" 2>"$work/err"
  status=$?
  cat "$work/out" "$work/err"
  [ $status -eq 1 ] || fail "$manifest: the check should fail, got $status"
  grep -qF "check error \"$expected" "$work/out" || fail "$manifest: the refusal does not say why"
  cmp -s "$work/agent" "$probe" || fail "$manifest: the executable changed"
  grep -q "started as" "$work/out" && fail "$manifest: a package ran"
  return 0
}
refused_at_check rollback 'the signature is for another release: signed as \"marivane 0.1.0 linux-x86_64\", offered as \"marivane 99.0.0 linux-x86_64\"' --allow-http
refused_at_check newer "failed to fetch the update manifest: a release build fetches updates over https only: $url/updates/latest.json"
echo "PASS"
