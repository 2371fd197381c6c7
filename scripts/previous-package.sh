#!/usr/bin/env bash
# Builds 1.2.0, the last release of one package, from its own tree (once; it is kept in
# build-release/) and prints its path: what an upgrade starts from.
#   scripts/previous-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
previous=09ee6b194f3d7290dd9950ca1a399b8df1e0d6f3
old=build-release/qh74t20-tool_1.2.0_amd64.deb
if [ ! -e "$old" ]; then
    rm -rf build-release/1.2.0
    mkdir -p build-release/1.2.0
    git archive "$previous" | tar -x -C build-release/1.2.0
    cp "$(build-release/1.2.0/scripts/package.sh | tail -n 1)" "$old"
    rm -rf build-release/1.2.0
fi
echo "$(pwd)/$old"
