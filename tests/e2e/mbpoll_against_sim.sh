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

poll -r 0x0A01 12345 | grep -q "Written 1 references" || { echo "write refused"; exit 1; }
poll -r 2 -c 1 | grep -Eq '^\[2\]:\s+12345' || { echo "write not taken"; exit 1; }

# Beyond register 9 the sensor answers an exception, which mbpoll must report as such.
if out=$(poll -r 9 -c 2 2>&1); then echo "no exception: $out"; exit 1; fi
grep -qi "illegal data address" <<<"$out" || { echo "unexpected: $out"; exit 1; }
echo "mbpoll accepted every reply"
