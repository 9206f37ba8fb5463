#!/bin/bash
# The throwaway key that signs the test feeds (its secret half is in the repository) is compiled
# into the test executable only: the release executable of the same tree must not trust it.
#   update_key_by_flavour_test.sh RELEASE_EXE TEST_EXE TEST_KEY_BASE64
set -u
release=$1 test=$2 key=$3
fail() { echo "FAIL: $*"; exit 1; }
grep -qaF "$key" "$test" || fail "the test executable does not hold the test key (is the check looking for the right text?)"
grep -qaF "$key" "$release" && fail "the release executable holds the test feeds' key"
echo "PASS"
