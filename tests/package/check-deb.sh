#!/bin/sh
# make package: the Debian package CPack builds holds the program and its manual page under
# /usr, owned by root, and depends on every library the program loads and on what it runs; in a
# root with nothing but what Depends brings, the program starts.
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
for tool in fdisk coreutils util-linux; do
    depends_on "$tool" || fail "Depends: $depends lacks $tool, whose tools qdm runs"
done
printf '%s\n' "$depends" | grep -q 'libc6 (>= ' || fail "Depends: $depends gives no version of libc6"
# The engines of images and remote disks are optional: recommended or suggested, never required.
optional="$(dpkg-deb -f "$deb" Recommends), $(dpkg-deb -f "$deb" Suggests)"
for package in qemu-utils libnbd-bin fuse3 nbdkit ewf-tools; do
    ! depends_on "$package" || fail "Depends: $depends requires the optional $package"
    printf '%s\n' "$optional" | tr ',' '\n' | sed 's/^ *//' | grep -qx "$package" ||
        fail "neither Recommends nor Suggests names $package: $optional"
done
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

# A bare machine: a root that holds the package and nothing but the installed files of what
# Depends names and what those depend on in turn, where the program starts with every symbol
# bound at once.
if [ "$(id -u)" -ne 0 ]; then
    echo "*** SKIPPED: the bare root needs chroot, which needs root ***"
    exit 77
fi
bare=$work/bare
mkdir "$bare"
# The merged-/usr links of this machine, so that each file lands where its package says.
for top in bin sbin lib lib32 lib64 libx32; do
    if [ -L "/$top" ]; then
        mkdir -p "$bare/$(readlink "/$top")"
        ln -s "$(readlink "/$top")" "$bare/$top"
    fi
done
# The first installed package of each alternative, without versions or architectures.
dependencies() {
    dpkg-query -W -f='${Pre-Depends},${Depends}\n' "$1" 2>/dev/null | tr ',' '\n' |
        sed 's/([^)]*)//g; s/:[a-z0-9]*//g' | while read -r choice; do
            for name in $(printf '%s' "$choice" | tr '|' ' '); do
                if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed'; then
                    echo "$name"
                    break
                fi
            done
        done
}
closure=""
todo=$depended
while [ -n "$todo" ]; do
    next=""
    for package in $todo; do
        case " $closure " in *" $package "*) continue ;; esac
        closure="$closure $package"
        next="$next $(dependencies "$package" | tr '\n' ' ')"
    done
    todo=$(echo $next)
done
# shellcheck disable=SC2086
dpkg-query -L $closure | sort -u | while read -r path; do
    if [ -L "$path" ] || [ -f "$path" ]; then echo "${path#/}"; fi
done | tar -C / -cf - --no-recursion -T - | tar -C "$bare" -xf - --keep-directory-symlink
cp -a "$work/root/usr/bin/qdm" "$bare/usr/bin/qdm"
# With /proc, as every Linux machine has (a sanitized build needs it), in a mount namespace of
# its own that ends with the run.
mkdir -p "$bare/proc"
version=$(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin unshare --mount --propagation private sh -c \
    'mount -t proc proc "$1/proc" && LD_BIND_NOW=1 exec chroot "$1" /usr/bin/qdm --version' \
    sh "$bare" 2>&1) ||
    fail "qdm does not start in a root of only its Depends ($closure ): $version"
[ "$version" = "qdm $(dpkg-deb -f "$deb" Version)" ] || fail "qdm --version there: $version"
echo "$(basename "$deb"): Depends: $depends"
