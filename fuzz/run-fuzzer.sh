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

# Everything of the run lives in one directory that goes with it, even when the target dies: the
# scratch corpus, the log, and the work directories the targets make (they honour TMPDIR). The
# editor's targets rewrite their work files at every key, and on a disk file system the
# truncations cost more than the editor does, so the directory is in memory where it can be.
base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    base=/dev/shm
fi
run=$(mktemp -d "$base/qdm-fuzz-XXXXXX")
trap 'rm -rf "$run"' EXIT
scratch=$run/corpus
log=$run/log
mkdir -p "$scratch" "$run/tmp" "$findings"
export TMPDIR="$run/tmp"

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
