#!/usr/bin/env bash
# What a release is checked for beyond the test command, the packages for the boards a
# site puts beside its bus: the upgrade from the single package of 1.2 to today's two,
# and the arm64 and armhf packages cross-built and run under qemu. Installs into this
# machine (the foreign architectures' libraries among it): run as root or with sudo.
#   scripts/test-release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

old=$(scripts/previous-package.sh | tail -n 1)
echo "== the upgrade from 1.2.0 =="
mapfile -t debs < <(scripts/package.sh | tail -n 2)
tests/package/test_upgrade.sh "$old" "${debs[@]}"

for arch in arm64 armhf; do
    echo "== $arch, cross-built and run under qemu =="
    tests/package/test_cross.sh "$arch"
done
