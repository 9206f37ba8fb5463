#!/bin/bash
# A release configuration (MARIVANE_RELEASE=ON) is refused at configure time, with a message
# naming each offending setting, when it keeps development or test settings; scripts/build-windows
# configures as a release; good settings configure, with the public STUN server by default.
#   release_configuration_test.sh SOURCE_DIR WORK_DIR
set -u
src=$1 work=$2
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

test_key=$(tr -d '\n' <"$src/shell/updater/tests/keys/feed-test.pub.base64")
# Some other minisign public key (its secret half is nowhere): stands for the release key.
release_key=$(printf 'untrusted comment: minisign public key D11C49B6529D103E\nRWQ+EJ1Stkkc0aT1ijIcx0bQR+YAptwE52/wEJaTQFKU2uDaF6jdqc93\n' | base64 -w0)
good=(-DMARIVANE_API_BASE_URL=https://api.example.com -DMARIVANE_DASHBOARD_BASE_URL=https://app.example.com
  -DMARIVANE_IP_LOOKUP_URL=https://geo.example.com -DMARIVANE_UPDATE_ENDPOINT=https://releases.example.com/latest.json
  "-DMARIVANE_UPDATE_PUBKEY=$release_key")
refusal="Release configuration refused (MARIVANE_RELEASE=ON)"

case_number=0
# configure NAME CMAKE_ARGS...: configures a fresh tree; its output in $out, its status in $status.
configure() {
  local name=$1
  shift
  case_number=$((case_number + 1))
  out=$(cmake -S "$src" -B "$work/$case_number" -G Ninja -DMARIVANE_RELEASE=ON "$@" 2>&1)
  status=$?
}
# refused NAME EXPECTED_LINE... -- CMAKE_ARGS...
refused() {
  local name=$1 expected=()
  shift
  while [ "$1" != "--" ]; do expected+=("$1"); shift; done
  shift
  configure "$name" "$@"
  [ $status -ne 0 ] || fail "$name: configured although it should be refused"
  grep -qF "$refusal" <<<"$out" || fail "$name: no refusal message:"$'\n'"$out"
  for line in "${expected[@]}"; do
    grep -qF -- "- $line" <<<"$out" || fail "$name: the message does not say \"$line\":"$'\n'"$out"
  done
  echo "refused as expected: $name"
}

dev=http://127.0.0.1:47800
refused "nothing set" \
  "MARIVANE_UPDATE_PUBKEY is empty" \
  "MARIVANE_API_BASE_URL is left at its development default ($dev)" \
  "MARIVANE_DASHBOARD_BASE_URL is left at its development default ($dev)" \
  "MARIVANE_IP_LOOKUP_URL is left at its development default ($dev)" \
  "MARIVANE_UPDATE_ENDPOINT is left at its development default ($dev/updates/latest.json)" -- 
refused "empty key" "MARIVANE_UPDATE_PUBKEY is empty" -- "${good[@]}" -DMARIVANE_UPDATE_PUBKEY=
refused "test key" "MARIVANE_UPDATE_PUBKEY is the test feeds' key" -- "${good[@]}" "-DMARIVANE_UPDATE_PUBKEY=$test_key"
refused "plain-http API" "MARIVANE_API_BASE_URL is not an https address (http://api.example.com)" -- \
  "${good[@]}" -DMARIVANE_API_BASE_URL=http://api.example.com
refused "plain-http update endpoint" "MARIVANE_UPDATE_ENDPOINT is not an https address (HTTP://releases.example.com/latest.json)" -- \
  "${good[@]}" -DMARIVANE_UPDATE_ENDPOINT=HTTP://releases.example.com/latest.json
refused "local dashboard over https" "MARIVANE_DASHBOARD_BASE_URL points at the local development backend (https://LocalHost:8443)" -- \
  "${good[@]}" -DMARIVANE_DASHBOARD_BASE_URL=https://LocalHost:8443
refused "local IP lookup, not the exact default" "MARIVANE_IP_LOOKUP_URL points at the local development backend ($dev/)" -- \
  "${good[@]}" "-DMARIVANE_IP_LOOKUP_URL=$dev/"
refused "update endpoint on IPv6 loopback" "MARIVANE_UPDATE_ENDPOINT points at the local development backend (https://[::1]/latest.json)" -- \
  "${good[@]}" "-DMARIVANE_UPDATE_ENDPOINT=https://[::1]/latest.json"
refused "test build" "MARIVANE_TEST_BUILD is ON: a release configuration builds no test executable" -- "${good[@]}" -DMARIVANE_TEST_BUILD=ON
refused "local STUN" "MARIVANE_STUN_URL points at the local machine (stun:127.0.0.1:3478)" -- "${good[@]}" -DMARIVANE_STUN_URL=stun:127.0.0.1:3478
refused "STUN not a stun: address" "MARIVANE_STUN_URL is not a stun: address (https://stun.example.com)" -- \
  "${good[@]}" -DMARIVANE_STUN_URL=https://stun.example.com

# The Windows release script configures as a release: left at the defaults, it stops there.
out=$(BUILD_DIR="$work/build-windows" "$src/scripts/build-windows" 2>&1)
status=$?
[ $status -ne 0 ] || fail "scripts/build-windows built with development settings"
grep -qF "$refusal" <<<"$out" || fail "scripts/build-windows: no refusal message:"$'\n'"$out"
grep -qF -- "- MARIVANE_UPDATE_PUBKEY is empty" <<<"$out" || fail "scripts/build-windows: the message does not name the key"
echo "refused as expected: scripts/build-windows with development settings"

# With good settings it stops before the build when the loader DLL is missing or is not the loader,
# saying where the DLL comes from.
for loader in "" "$src/scripts/build-windows"; do
  out=$(WEBVIEW2_LOADER="$loader" BUILD_DIR="$work/build-windows" "$src/scripts/build-windows" "${good[@]}" 2>&1)
  status=$?
  [ $status -ne 0 ] || fail "scripts/build-windows packaged without the loader DLL (WEBVIEW2_LOADER=$loader)"
  grep -qF "Microsoft.Web.WebView2" <<<"$out" || fail "scripts/build-windows: no word of where the loader comes from:"$'\n'"$out"
  ! grep -qF "== build:" <<<"$out" || fail "scripts/build-windows built before refusing the loader"
  echo "refused as expected: scripts/build-windows with WEBVIEW2_LOADER=${loader:-(unset)}"
done

# Good settings configure; the STUN server defaults to the public one.
configure "good settings" "${good[@]}"
[ $status -eq 0 ] || fail "good settings were refused:"$'\n'"$out"
grep -qF 'kStunUrl = R"marivane(stun:stun.l.google.com:19302)marivane"' "$work/$case_number/shell/generated/build_settings.h" \
  || fail "the release's STUN server is not the public default"
echo "configured: good settings, STUN stun:stun.l.google.com:19302"
echo "PASS"
