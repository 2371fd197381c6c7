#!/usr/bin/env bash
# Builds the Debian package with CPack and prints its path as the last line:
# build-package/qh74t20-tool_<version>_amd64.deb (the folder: $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${BUILD_DIR:-build-package}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQH74_TESTS=OFF >/dev/null
cmake --build "$build_dir"
rm -f "$build_dir"/qh74t20-tool_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$(pwd)/$build_dir"/qh74t20-tool_*.deb
