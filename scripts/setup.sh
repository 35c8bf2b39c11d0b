#!/bin/sh
# Installs, with apt-get, the Debian packages this machine lacks for one purpose:
#   setup.sh run    building the editor and the launcher, and running them (make run)
#   setup.sh test   all of that, plus building the package and running every test (make test)
# Run as root on Debian. Checking first keeps a second run quick and offline.
set -eu

# The compiler and libraries of the build (zlib for the journal's CRCs and the CRC32 the GPT
# checks itself with, nlohmann-json3-dev for what sfdisk and lsblk say in JSON); console-data
# holds the font that is compiled in; the editor runs sfdisk (fdisk), dd and cp (coreutils),
# blockdev and, for the disks it is given, lsblk (util-linux); the launcher makes the sample
# disks with sfdisk, mkfs.fat (dosfstools), mke2fs (e2fsprogs), mkswap (util-linux), mkfs.ntfs
# (ntfs-3g), mkfs.exfat (exfatprogs) and cryptsetup (cryptsetup-bin); libssl-dev gives the
# SHA-256 of saved and written runs of sectors.
run="g++ make cmake pkg-config libx11-dev libxext-dev zlib1g-dev nlohmann-json3-dev console-data gzip
fdisk coreutils util-linux dosfstools e2fsprogs ntfs-3g exfatprogs cryptsetup-bin libssl-dev"
# GoogleTest, the X server of the end-to-end tests and zlib for their pictures, tmux for the
# terminal's, clang for the fuzz targets, clang-format for the format check, man for the manual
# page, dpkg-dev and file for the package's library dependencies; xz-utils unpacks the disk
# images of ../shared/corpus that the structure view's tests read, and pvck (lvm2), mdadm,
# xfs_db (xfsprogs), btrfs (btrfs-progs), unsquashfs (squashfs-tools), dump.f2fs (f2fs-tools)
# and isoinfo (genisoimage) say what is in them; the engines of the disks that are no raw image
# (qemu-img, qemu-nbd and qemu-io from qemu-utils, nbdkit, nbdfuse from libnbd-bin, fuse3,
# ewfmount and ewfacquire from ewf-tools), optional for running, and sshd and ssh-keygen for the
# disk behind SSH, which the test serves from a throwaway sshd of its own; nbdkit, nbdfuse and
# fuse3 also make the failing disks of the tests of unreadable sectors, and ddrescuelog (gddrescue)
# reads the maps of unreadable sectors.
test="libgtest-dev xvfb libxtst-dev libxdamage-dev zlib1g-dev tmux clang libclang-rt-dev
clang-format man-db dpkg-dev file xz-utils lvm2 mdadm xfsprogs btrfs-progs squashfs-tools f2fs-tools
genisoimage qemu-utils nbdkit libnbd-bin fuse3 ewf-tools openssh-server openssh-client
gddrescue"

case "${1:-}" in
run) packages=$run ;;
test) packages="$run $test" ;;
*)
    echo "gebruik: $0 run|test" >&2
    exit 2
    ;;
esac

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: deze pakketten ontbreken:$missing (installeer ze als root)" >&2
    exit 1
fi
echo "setup: installeert$missing" >&2
export DEBIAN_FRONTEND=noninteractive
# Another apt or an unattended upgrade may hold a lock for a while: wait for it. apt-get waits
# for the dpkg lock itself; the lock of the package lists it cannot wait for, so update is tried
# again while that one is held.
lock="-o DPkg::Lock::Timeout=600"
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
tries=0
# shellcheck disable=SC2086
until apt-get $lock update -qq 2>"$errors"; do
    tries=$((tries + 1))
    if ! grep -q 'Could not get lock' "$errors" || [ "$tries" -ge 120 ]; then
        cat "$errors" >&2
        exit 1
    fi
    [ "$tries" -eq 1 ] && echo "setup: wacht tot een andere apt klaar is" >&2
    sleep 5
done
cat "$errors" >&2
# shellcheck disable=SC2086
apt-get $lock install -y -qq --no-install-recommends $missing >/dev/null
