#!/bin/sh
# qdm --help, --version and options it does not know: each prints and ends at once, without a
# display or a terminal, with its status; none of them opens the editor.
# Usage: check-arguments.sh QDM VERSION
set -eu
qdm=$1
version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
failures=0

# The status, standard output and standard error of qdm with these arguments. Without a display
# and with no terminal, an editor that opened by mistake would end at once with status 1.
run() {
    set +e
    (cd "$work" && env -u DISPLAY "$qdm" "$@" </dev/null >"$work/out" 2>"$work/err")
    status=$?
    set -e
}

# expect STATUS STDOUT STDERR ARGUMENT...: the whole of each output, line ends included.
expect() {
    want_status=$1 want_out=$2 want_err=$3
    shift 3
    run "$@"
    printf '%s' "$want_out" >"$work/want-out"
    printf '%s' "$want_err" >"$work/want-err"
    if [ "$status" -ne "$want_status" ] || ! cmp -s "$work/out" "$work/want-out" ||
        ! cmp -s "$work/err" "$work/want-err"; then
        echo "FAILED: qdm $*: status $status (not $want_status)" >&2
        echo "--- standard output:" >&2
        cat "$work/out" >&2
        echo "--- standard error:" >&2
        cat "$work/err" >&2
        failures=$((failures + 1))
    fi
}

usage="gebruik: qdm [--read-only] [DISK...] | --list | --journal [DISK...] | --undo N [DISK...] | --save START AANTAL BESTAND DISK | --load BESTAND START DISK [--yes] | --help | --version"
nl='
'

run --help
help=$(cat "$work/out")
[ "$(printf '%s\n' "$help" | head -n 1)" = "$usage" ] ||
    { echo "FAILED: qdm --help does not begin with the usage line: $help" >&2; exit 1; }

expect 0 "$help$nl" "" --help
expect 0 "$help$nl" "" -h
expect 0 "qdm $version$nl" "" --version
expect 2 "" "qdm: onbekende optie: --bogus$nl$usage$nl" --bogus
expect 2 "" "qdm: onbekende optie: -x$nl$usage$nl" -x
expect 2 "" "qdm: deze optie gaat niet samen met andere argumenten: --version$nl$usage$nl" \
    --version --help

# None of them leaves a work file behind: the editor never started.
leftovers=$(ls -A "$work" | grep '^rsk01' || true)
[ -z "$leftovers" ] || { echo "FAILED: work files appeared: $leftovers" >&2; exit 1; }
[ "$failures" -eq 0 ]
