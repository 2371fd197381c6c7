#!/usr/bin/env bash
# Builds the two Debian packages with CPack and prints their paths as the last two
# lines: qh74t20-cli (the command line, the service and the simulator) first, then
# qh74t20-tool (the window), e.g. build-package/qh74t20-cli_<version>_amd64.deb.
#   scripts/package.sh [--arch amd64|arm64|armhf] [BUILD_DIR]
# --arch arm64 or armhf cross-builds them with Debian's multiarch toolchain, into
# build-cross-ARCH/build. With BUILD_DIR, an existing build's programs are packaged
# instead (stripped, as always): the test command packages the very binaries its tests ran.
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(dpkg --print-architecture)
arch=$native
if [ "${1:-}" = "--arch" ]; then
    arch=${2:?usage: scripts/package.sh [--arch amd64|arm64|armhf] [BUILD_DIR]}
    shift 2
fi
if [ "$arch" = "$native" ]; then
    scripts/setup.sh
    preset=package
    build_dir=build-package
else
    scripts/setup-cross.sh "$arch"
    preset=cross-$arch
    build_dir=build-cross-$arch/build
fi
if [ $# -gt 0 ]; then
    build_dir=$1
else
    scripts/build.sh "$preset" >&2
fi
rm -f "$build_dir"/qh74t20-{cli,tool}_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
for package in qh74t20-cli qh74t20-tool; do
    ls "$(pwd)/$build_dir/${package}"_*_"$arch".deb
done
