#!/usr/bin/env bash
# The token commands when the Secret Service cannot be used: each must give the no-access text
# promptly instead of hanging or reading as "no token".
#   secret_service_failures.sh PATH/marivane-invoke
set -u
invoke="$1"
source "$(dirname "${BASH_SOURCE[0]}")/private_keyring.sh"
trap stop_private_bus EXIT
failures=0
access="Couldn't access platform secure storage: "

# expect_no_access CASE CAUSE-PATTERN — all three commands give the no-access text with that cause
expect_no_access() {
  local name="$1" cause="$2" command out status
  for command in get_auth_token clear_auth_token "set_auth_token {\"token\":\"t\"}"; do
    # shellcheck disable=SC2086
    out=$(timeout 20 "$invoke" $command 2>/dev/null)
    status=$?
    if [ "$status" -eq 1 ] && [[ "$out" == "$access"$cause ]]; then
      echo "$name: ${command%% *} -> $out"
    else
      echo "FAILED $name: ${command%% *} -> $out (exit $status)"
      failures=$((failures + 1))
    fi
  done
}

start_private_bus
DBUS_SESSION_BUS_ADDRESS="unix:path=$_keyring_dir/no-bus-here" \
  expect_no_access "unreachable bus" "*"
expect_no_access "no Secret Service on the bus" "*org.freedesktop.secrets*"
start_private_keyring
expect_no_access "keyring never unlocked" "no default collection"
stop_private_bus

start_private_bus
start_private_keyring --unlock
"$invoke" set_auth_token '{"token":"kept"}' >/dev/null
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >/dev/null
expect_no_access "locked collection" "the default collection is locked"

[ "$failures" -eq 0 ] && echo "secret service failures passed"
exit "$failures"
