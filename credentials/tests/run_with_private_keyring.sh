#!/usr/bin/env bash
# Runs a command against a private, unlocked gnome-keyring on a private session bus.
#   run_with_private_keyring.sh COMMAND [ARGS...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/private_keyring.sh"
trap stop_private_bus EXIT
start_private_bus
start_private_keyring --unlock
"$@"
