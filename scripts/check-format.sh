#!/bin/sh
# Fails when a C++ source of the project differs from what clang-format makes of it.
set -eu
cd "$(dirname "$0")/.."
if git rev-parse --git-dir >/dev/null 2>&1; then
    files=$(git ls-files '*.cpp' '*.h')
else
    files=$(find app console disks host structure editor sandbox tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null || true)
fi
# shellcheck disable=SC2086
exec clang-format --dry-run --Werror $files
