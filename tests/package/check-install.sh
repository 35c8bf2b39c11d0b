#!/bin/sh
# make install with PREFIX and DESTDIR: exactly the program and its manual page land under them,
# and the page reads without a warning, from the source tree and once installed.
# Usage: check-install.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2

if ! command -v man >/dev/null; then
    echo "*** SKIPPED: no man to read the manual page with (Debian package man-db) ***"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# What make install runs.
DESTDIR="$work/root" cmake --install "$build" --prefix /opt/qdm >/dev/null

files=$(cd "$work/root" && find . -type f -o -type l | sort)
expected="./opt/qdm/bin/qdm
./opt/qdm/share/man/man1/qdm.1.gz"
[ "$files" = "$expected" ] || fail "installed files:
$files
instead of:
$expected"
[ -x "$work/root/opt/qdm/bin/qdm" ] || fail "qdm is not executable"
gzip -dc "$work/root/opt/qdm/share/man/man1/qdm.1.gz" | cmp -s - "$source/qdm.1" ||
    fail "the installed manual page is not qdm.1"

for page in "$source/qdm.1" "$work/root/opt/qdm/share/man/man1/qdm.1.gz"; do
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/warnings")
    [ ! -s "$work/warnings" ] || fail "man warns about $page: $(cat "$work/warnings")"
    for section in NAME SYNOPSIS DESCRIPTION KEYS SAFETY FILES "EXIT STATUS"; do
        printf '%s\n' "$text" | grep -qx "$section" || fail "$page has no section $section"
    done
done
echo "installed: $(echo "$files" | tr '\n' ' ')"
