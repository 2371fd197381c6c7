#!/usr/bin/env bash
# mbpoll (libmodbus) reads all ten registers of the simulator and writes one:
# every reply must be accepted as well-formed Modbus RTU.
set -euo pipefail
sim=$1
dir=$(mktemp -d)
"$sim" --link "$dir/com" --lux 1234 --pace </dev/null >"$dir/out" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 50); do [ -e "$dir/com" ] && break; sleep 0.1; done

poll() { timeout 10 mbpoll -m rtu -b 9600 -P none -a 1 -t 4 -0 -1 "$dir/com" "$@"; }

read=$(poll -r 0 -c 10)
echo "$read"
expected=(1234 - 10000 0 20000 813 4065 0 65535 1)
for i in "${!expected[@]}"; do
    [ "${expected[$i]}" = - ] && continue
    grep -Eq "^\[$i\]:\s+${expected[$i]}( |$)" <<<"$read" || { echo "register $i wrong"; exit 1; }
done

written=$(poll -r 0x0A01 12345)
grep -q "Written 1 references" <<<"$written" || { echo "write refused"; exit 1; }
poll -r 2 -c 1 | grep -Eq '^\[2\]:\s+12345' || { echo "write not taken"; exit 1; }

# Beyond register 9 the sensor answers an exception, which mbpoll must report as such.
if out=$(poll -r 9 -c 2 2>&1); then echo "no exception: $out"; exit 1; fi
grep -qi "illegal data address" <<<"$out" || { echo "unexpected: $out"; exit 1; }
echo "mbpoll accepted every reply"

# A bus: each sensor hears only its own address at its own baud rate.
kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
"$sim" --link "$dir/bus" --device 2@9600:222 --device 7@19200:777 --pace </dev/null >"$dir/out" &
pid=$!
for _ in $(seq 50); do [ -e "$dir/bus" ] && break; sleep 0.1; done
at() { timeout 10 mbpoll -m rtu -b "$1" -P none -a "$2" -t 4 -0 -1 -o 0.3 -r 0 -c 1 "$dir/bus"; }
at 9600 2 | grep -Eq '^\[0\]:\s+222' || { echo "sensor 2 at 9600 not read"; exit 1; }
at 19200 7 | grep -Eq '^\[0\]:\s+777' || { echo "sensor 7 at 19200 not read"; exit 1; }
if at 9600 7 >/dev/null 2>&1; then echo "sensor 7 answered at 9600"; exit 1; fi
echo "the bus answered each sensor at its own baud rate"
