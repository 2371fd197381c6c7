#!/usr/bin/env bash
# Installs what the benchmark needs, builds, and prints the benchmark table.
#   bench/run.sh [--seconds 30] [--runs 5]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
missing=()
for p in valgrind python3 libx11-dev debootstrap; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
scripts/build.sh bench >/dev/null
BUILD_DIR=build-bench exec python3 bench/run.py "$@"
