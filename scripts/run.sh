#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool.
#   scripts/run.sh          COM1 is a simulated sensor, so the window opens on a live device
#   scripts/run.sh --real   the tool alone, on the machine's own serial ports
#   scripts/run.sh --zone   the watch running one zone in advisory over a simulated bus of
#                           two sensors, a relay board and its lamps; its page on
#                           http://127.0.0.1:8080/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# What it starts; the test command builds the rest.
if [ "${1:-}" = "--zone" ]; then
    scripts/build.sh default qh74t20-cli qh74t20-sim
else
    scripts/build.sh default qh74t20-tool qh74t20-sim
fi
build_dir=build
tool="$build_dir/src/app/qh74t20-tool"

if [ "${1:-}" = "--real" ]; then
    exec "$tool"
fi

if [ "${1:-}" = "--zone" ]; then
    dir=$(mktemp -d)
    # Two sensors under drifting daylight, lamps on board 20's first two coils that add
    # 8000 lux at both after a 5 s warm-up.
    "$build_dir/tools/sim/qh74t20-sim" --link "$dir/com1" --pace --device 1 --device 2 \
        --board 20:coil:4 --lamp 20/0:8000@1,2~5 </dev/null >"$dir/sim.log" &
    sim=$!
    trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$dir"' EXIT
    for _ in $(seq 50); do [ -e "$dir/com1" ] && break; sleep 0.1; done
    cat >"$dir/site.conf" <<'CONF'
[zone bench-1]
stations = 1,2
lamps = modbus:20/coil/0-1
lamps-window = 00:00-24:00
lamps-on-below = 20000
lamps-off-above = 30000
lamps-delay = 1m
lamps-min-off = 5m
lamps-min-on = 5m
mode = advisory
CONF
    chmod 600 "$dir/site.conf"
    echo "the zone's page: http://127.0.0.1:8080/ (Ctrl-C ends it)"
    "$build_dir/src/cli/qh74t20-cli" watch --port "$dir/com1" --station 1,2 --interval 1000 \
        --http 8080 --history "$dir/light.db" --config "$dir/site.conf" >/dev/null
    exit
fi

dir=$(mktemp -d)
"$build_dir/tools/sim/qh74t20-sim" --link "$dir/com1" --pace </dev/null >"$dir/sim.log" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 50); do [ -e "$dir/com1" ] && break; sleep 0.1; done
QH74T20_PORTS="COM1=$dir/com1" "$tool"
