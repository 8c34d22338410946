#!/usr/bin/env bash
# tools/common.sh's build lock ends with the build: a process the build leaves running (a wine
# session) does not keep the next build in the same tree waiting.
set -euo pipefail
common=$1
scratch=$(mktemp -d)
lingerer=
trap '[ -z "$lingerer" ] || kill "$lingerer" 2>/dev/null; rm -rf "$scratch"' EXIT
leave_a_process() { sleep 60 & echo $! > "$scratch/lingerer"; }
(
    source "$common"
    with_build_lock "$scratch/build" leave_a_process
)
lingerer=$(cat "$scratch/lingerer")
kill -0 "$lingerer"
if ! flock -n "$scratch/build/.build-lock" true; then
    echo "FAILED: the lock is still held by a process the build left running"
    exit 1
fi
