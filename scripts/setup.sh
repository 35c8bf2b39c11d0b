#!/bin/sh
# Installs, with apt-get, whatever the build, the editor and the tests need and this machine lacks.
# Run as root on Debian. Checking first keeps a second run quick and offline.
set -eu

packages="g++ make cmake pkg-config libx11-dev libxext-dev nlohmann-json3-dev libgtest-dev console-data fdisk coreutils util-linux
clang libclang-rt-dev
xvfb libxtst-dev libxdamage-dev clang-format dosfstools e2fsprogs tmux gzip man-db"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages:$missing (run as root to install them)" >&2
    exit 1
fi
echo "setup: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
