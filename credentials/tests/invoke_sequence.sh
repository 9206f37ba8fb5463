#!/bin/sh
# The token commands end to end through marivane-invoke, as the page uses them: store, read,
# clear, read again, clear again. Nothing of the (test) token may appear on standard error.
#   invoke_sequence.sh INVOKE-COMMAND...   (e.g. path/marivane-invoke, or wine path/marivane-invoke.exe)
set -u
# Non-ASCII text straight on the command line: marivane-invoke reads its arguments as UTF-8 on
# both targets (on Windows from the wide command line).
token_arg='{"token":"mv-7f3a9c-Tøken-😀"}'
token_reply='"mv-7f3a9c-Tøken-😀"'
token_part='7f3a9c'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# step EXPECTED-REPLY COMMAND [JSON-ARGS]
step() {
  want="$1"
  shift
  "$@" >"$work/out" 2>>"$work/err"
  status=$?
  got=$(tr -d '\r' <"$work/out")
  echo "$* -> $got (exit $status)"
  if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    echo "  FAILED: expected $want with exit 0"
    failures=$((failures + 1))
  fi
}


step null "$@" clear_auth_token
step null "$@" set_auth_token "$token_arg"
step "$token_reply" "$@" get_auth_token
step null "$@" clear_auth_token
step null "$@" get_auth_token
step null "$@" clear_auth_token

if grep -q "$token_part" "$work/err"; then
  echo "FAILED: the token appears on standard error"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "invoke sequence passed"
exit "$failures"
