#!/bin/sh
# Runs one fuzz target for a bounded time, as a test: first over its committed seeds (which hold
# the inputs of earlier findings too), then on what it finds in a scratch corpus of this run
# only. An input that breaks the target is kept as <findings>/<target>-crash-...; the run ends
# with the target's figures, on standard output and in <findings>/<target>.figures.
#   run-fuzzer.sh <target> <seed directory> <seconds> <findings directory> [libFuzzer flag...]
set -eu
target=$1
seeds=$2
seconds=$3
findings=$4
shift 4

# The editor's targets rewrite their work files at every key: on a disk file system the
# truncations cost more than the editor does, so they go to memory where it can be had.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
scratch=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$scratch" "$log"' EXIT
mkdir -p "$findings"

# Absolute paths only: some targets change the current directory for their work files.
status=0
"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$(basename "$target")-" "$@" "$scratch" "$seeds" >"$log" 2>&1 ||
    status=$?

if [ "$status" -ne 0 ]; then
    cat "$log"
    exit "$status"
fi
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
corpus=$(ls "$scratch" | wc -l)
echo "$(basename "$target"): $executions executions in $seconds s, $corpus new inputs kept" |
    tee "$findings/$(basename "$target").figures"
