#!/usr/bin/env bash
# The watch as the bus's one master, soaked (see soak-serve.py).
#   scripts/soak-serve.sh [requests]     default 10000; the test command serves 2000
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 scripts/soak-serve.py "${1:-10000}" --build build
