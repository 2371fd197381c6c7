#!/usr/bin/env bash
# Polls the simulated sensor at 50 ms while it injects faults, and prints the figures.
#   scripts/soak.sh            ten minutes, a vanish every three minutes
#   scripts/soak.sh 30 --ci    thirty seconds with one vanish, failing outside the limits
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build_dir=build
extra=()
vanish=180
if [ "${2:-}" = "--ci" ]; then
    extra=(--limits)
    vanish=$((seconds / 2))
fi
QT_QPA_PLATFORM=offscreen "$build_dir/tools/drive/qh74t20-drive" \
    --sim "$build_dir/tools/sim/qh74t20-sim" --seconds "$seconds" --interval 50 --random 5 \
    --vanish-every "$vanish" "${extra[@]}"
rc=$?
if [ $rc -ge 128 ]; then
    echo "  crashes              1 (signal $((rc - 128)))"
    exit 1
fi
echo "  crashes              0"
exit $rc
