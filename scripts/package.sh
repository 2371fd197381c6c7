#!/usr/bin/env bash
# Builds the Debian package with CPack and prints its path as the last line:
# build-package/qh74t20-tool_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=build-package
scripts/build.sh package
rm -f "$build_dir"/qh74t20-tool_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$(pwd)/$build_dir"/qh74t20-tool_*.deb
