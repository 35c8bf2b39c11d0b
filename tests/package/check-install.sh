#!/bin/sh
# make install with PREFIX and DESTDIR: exactly the program, stripped, and its manual page land
# under them, and the page reads without a warning, from the source tree and once installed.
# Usage: check-install.sh SOURCE_DIR
set -eu
source=$1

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

# make install itself, with a release build of its own in the scratch directory. The make that
# runs the tests must not lend it its job slots.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$source" install DESTDIR="$work/root" \
    PREFIX=/opt/qdm RELEASE_BUILD="$work/build" >"$work/make.log" 2>&1 ||
    fail "make install: $(cat "$work/make.log")"

files=$(cd "$work/root" && find . -type f -o -type l | sort)
expected="./opt/qdm/bin/qdm
./opt/qdm/share/man/man1/qdm.1.gz"
[ "$files" = "$expected" ] || fail "installed files:
$files
instead of:
$expected"
[ -x "$work/root/opt/qdm/bin/qdm" ] || fail "qdm is not executable"
sections=$(readelf -S -W "$work/root/opt/qdm/bin/qdm")
for section in .symtab .debug_info; do
    ! printf '%s\n' "$sections" | grep -qF " $section " || fail "the installed qdm keeps $section"
done
gzip -dc "$work/root/opt/qdm/share/man/man1/qdm.1.gz" | cmp -s - "$source/qdm.1" ||
    fail "the installed manual page is not qdm.1"

for page in "$source/qdm.1" "$work/root/opt/qdm/share/man/man1/qdm.1.gz"; do
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/warnings")
    [ ! -s "$work/warnings" ] || fail "man warns about $page: $(cat "$work/warnings")"
    for section in NAAM OVERZICHT BESCHRIJVING OPTIES TOETSEN VEILIGHEID BESTANDEN AFSLUITWAARDE; do
        printf '%s\n' "$text" | grep -qx "$section" || fail "$page has no section $section"
    done
done
echo "installed: $(echo "$files" | tr '\n' ' ')"
