#!/usr/bin/env bash
# The watch as an unattended service, soaked (see soak-service.py).
#   scripts/soak-service.sh [minutes]     default 10; the test command runs it for 1
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 scripts/soak-service.py "${1:-10}" --build build
