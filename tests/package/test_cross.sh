#!/usr/bin/env bash
# The packages of another architecture, as a board would get them: cross-built, clean
# under lintian, and the command line run on the target's instructions under
# qemu-user-static, against the simulator (cross-built too) on a pseudo-terminal: read,
# scan, and the watch with its light record, a real mosquitto and its status page, each
# value checked. What this cannot show is the timing of a real UART.
#   tests/package/test_cross.sh arm64|armhf
set -euo pipefail
cd "$(dirname "$0")/../.."
arch=${1:?usage: tests/package/test_cross.sh arm64|armhf}
case "$arch" in
    arm64) qemu=qemu-aarch64-static machine=aarch64 ;;
    armhf) qemu=qemu-arm-static machine=arm ;;
    *) echo "test_cross: no cross build for $arch" >&2; exit 2 ;;
esac
dir=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "cross $arch: $*"; exit 1; }
. tests/package/common.sh

version=$(project_version)
mapfile -t debs < <(scripts/package.sh --arch "$arch" | tail -n 2)
cli=${debs[0]} window=${debs[1]}
[ "$(basename "$cli")" = "qh74t20-cli_${version}_${arch}.deb" ] || fail "named $(basename "$cli")"
[ "$(basename "$window")" = "qh74t20-tool_${version}_${arch}.deb" ] || fail "named $(basename "$window")"
for deb in "$cli" "$window"; do
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not $arch"
    lintian_clean "$deb"
done
# The service's package needs nothing of a desktop, down to its programs' libraries.
dpkg-deb -x "$cli" "$dir/root"
for program in qh74t20-cli qh74t20-sim; do
    file "$dir/root/usr/bin/$program" | grep -q "$(sed 's/aarch64/ARM aarch64/;s/^arm$/ARM, EABI5/' <<<"$machine")" ||
        fail "$program is not built for $arch"
done
if readelf -d "$dir/root/usr/bin/qh74t20-cli" | grep -E 'NEEDED.*(Gui|Widgets|OpenGL|libGL|libX|xcb)'; then
    fail "qh74t20-cli needs a desktop's library"
fi
depends=$(dpkg-deb -f "$cli" Depends)
if grep -E 'libqt6(gui|widgets|opengl|charts)|fonts-|libgl|libx' <<<"$depends"; then fail "qh74t20-cli depends on a desktop"; fi

bin=$dir/root/usr/bin
run() { "$qemu" "$bin/$1" "${@:2}"; }
# Two sensors: one at any baud rate, one at 4800 only.
start_sim com "$qemu" "$bin/qh74t20-sim" --device 1:1234 --device 2@4800:567

out=$(run qh74t20-cli read --port "$dir/com" --station 1 --json)
grep -q '"raw":\[1234,430,10000,0,20000,813,4065,0,65535,1\]' <<<"$out" || fail "read: $out"
grep -q '"illuminance":123.4,' <<<"$out" || fail "read's illuminance: $out"

out=$(run qh74t20-cli scan --port "$dir/com" --from 1 --to 3 --json)
found=$(grep '"status":"ok"' <<<"$out" | sed 's/.*"station":\([0-9]*\),"baud":\([0-9]*\).*"illuminance":\([0-9.]*\),.*/\1@\2:\3/' | sort | tr '\n' ' ')
[ "$found" = "1@19200:123.4 1@2400:123.4 1@4800:123.4 1@9600:123.4 2@4800:56.7 " ] || fail "scan found: $found ($out)"

# The watch of station 1 with its record, a broker and its page.
broker=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\nlog_dest none\nuser %s\n' "$broker" "$(id -un)" >"$dir/mosquitto.conf"
mosquitto -c "$dir/mosquitto.conf" &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$broker") 2>/dev/null && break; sleep 0.05; done
mosquitto_sub -p "$broker" -t 'qh74t20/bus/1/state' -C 3 -W 60 >"$dir/readings" &
sub=$!
http=$(free_port)
"$qemu" "$bin/qh74t20-cli" watch --port "$dir/com" --station 1 --interval 500 --json --history "$dir/light.db" \
    --mqtt "mqtt://127.0.0.1:$broker" --mqtt-id bus --http "127.0.0.1:$http" >"$dir/watch.out" 2>"$dir/watch.err" &
watch=$!
pids+=($watch)
wait "$sub" || fail "no readings at the broker: $(cat "$dir/watch.err")"
[ "$(grep -c '"illuminance":123.4,' "$dir/readings")" = 3 ] || fail "the broker heard: $(cat "$dir/readings")"
page=$(curl -sf "http://127.0.0.1:$http/") || fail "no status page"
grep -q "chart.js" <<<"$page" || fail "the page does not load its charts"
curl -sf -o "$dir/chart.js" "http://127.0.0.1:$http/chart.js" || fail "no chart.js"
cmp -s "$dir/chart.js" /usr/share/javascript/chart.js/chart.min.js || fail "chart.js is not the system's"
stations=$(curl -sf "http://127.0.0.1:$http/api/stations") || fail "no /api/stations"
grep -q '"illuminance":123.4' <<<"$stations" || fail "/api/stations: $stations"
# Another light, as a hand over the sensor; the watch follows it, then stops as systemd
# stops it.
echo "lux 1 777" >&4
for _ in $(seq 100); do grep -q '"illuminance":77.7,' "$dir/watch.out" && break; sleep 0.1; done
grep -q '"illuminance":77.7,' "$dir/watch.out" || fail "the watch did not follow the light"
kill -TERM "$watch"
wait "$watch" || fail "the watch ended with $?: $(cat "$dir/watch.err")"

# The record kept on the target's instructions, read back by the same: both lights, in
# the minute or two the watch ran.
out=$(run qh74t20-cli history --history "$dir/light.db" --every minute --json)
grep -q '"station":1,.*"max":123.400' <<<"$out" || fail "the record lacks the first light: $out"
grep -q '"station":1,.*"min":77.700' <<<"$out" || fail "the record lacks the second light: $out"
echo "cross $arch: both packages lintian clean; read, scan and the watch with its record, broker and page right under $qemu"
