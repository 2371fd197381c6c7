#!/usr/bin/env bash
# Builds the Debian package with CPack and prints its path as the last line:
# build-package/qh74t20-tool_<version>_amd64.deb, a release build of its own.
#   scripts/package.sh [BUILD_DIR]
# With BUILD_DIR, an existing build's programs are packaged instead (stripped, as
# always): the test command packages the very binaries its tests ran.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ $# -gt 0 ]; then
    build_dir=$1
else
    build_dir=build-package
    scripts/build.sh package
fi
rm -f "$build_dir"/qh74t20-tool_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$(pwd)/$build_dir"/qh74t20-tool_*.deb
