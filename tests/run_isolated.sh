#!/bin/sh
# Runs one test process with a HOME, TMPDIR and XDG_RUNTIME_DIR of its own, so
# that settings, the single-instance segment and sound servers never meet
# another test's or the user's. Removes them afterwards.
root=$(mktemp -d "${TMPDIR:-/tmp}/tavella-test.XXXXXX") || exit 1
mkdir -p "$root/home" "$root/tmp" "$root/run"
chmod 700 "$root/run"
HOME="$root/home" TMPDIR="$root/tmp" XDG_RUNTIME_DIR="$root/run" "$@"
rc=$?
rm -rf "$root"
exit $rc
