#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool.
#   scripts/run.sh          COM1 is a simulated sensor, so the window opens on a live device
#   scripts/run.sh --real   the tool alone, on the machine's own serial ports
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default qh74t20-tool qh74t20-sim # what it starts; the test command builds the rest
build_dir=build
tool="$build_dir/src/app/qh74t20-tool"

if [ "${1:-}" = "--real" ]; then
    exec "$tool"
fi

dir=$(mktemp -d)
"$build_dir/tools/sim/qh74t20-sim" --link "$dir/com1" --pace </dev/null >"$dir/sim.log" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 50); do [ -e "$dir/com1" ] && break; sleep 0.1; done
QH74T20_PORTS="COM1=$dir/com1" "$tool"
