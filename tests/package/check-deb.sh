#!/bin/sh
# make package: the Debian package CPack builds holds the program and its manual page under
# /usr, owned by root, and depends on every library the program loads and on what it runs.
# Usage: check-deb.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
set -- "$work"/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single package: $*"
deb=$1
[ "$(basename "$deb")" = "qdm_$(dpkg-deb -f "$deb" Version)_$(dpkg --print-architecture).deb" ] ||
    fail "the package is called $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = qdm ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
# The package names of Depends, without versions or alternatives.
depended=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//')
depends_on() {
    printf '%s\n' "$depended" | grep -qx "$1"
}
for tool in fdisk coreutils; do
    depends_on "$tool" || fail "Depends: $depends lacks $tool, whose tools qdm runs"
done
printf '%s\n' "$depends" | grep -q 'libc6 (>= ' || fail "Depends: $depends gives no version of libc6"
# Mode, owner and name of every file that is no directory.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k3)
expected="-rwxr-xr-x root/root ./usr/bin/qdm
-rw-r--r-- root/root ./usr/share/man/man1/qdm.1.gz"
[ "$files" = "$expected" ] || fail "the package holds:
$files
instead of:
$expected"

dpkg-deb -x "$deb" "$work/root"
head -c 4 "$work/root/usr/bin/qdm" | od -An -c | grep -q 'E   L   F' || fail "qdm is no ELF program"

# Every library the packaged program loads comes from a package that Depends names, so that it
# starts on a machine that has nothing but those.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
needed=$(readelf -d "$work/root/usr/bin/qdm" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf finds no NEEDED library in qdm"
for library in $needed; do
    owner=$(dpkg-query -S "*/$multiarch/$library" 2>/dev/null | sed -n '1s/[:,].*//p')
    [ -n "$owner" ] || fail "no installed package holds $library"
    depends_on "$owner" || fail "qdm needs $library from $owner, which Depends ($depends) lacks"
done
gzip -dc "$work/root/usr/share/man/man1/qdm.1.gz" | cmp -s - "$source/qdm.1" ||
    fail "the packaged manual page is not qdm.1"
echo "$(basename "$deb"): Depends: $depends"
