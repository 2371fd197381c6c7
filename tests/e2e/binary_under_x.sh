#!/usr/bin/env bash
# The real qh74t20-tool binary in a real X server, against the simulated sensor:
# start-up opens COM1 at 9600 8N1, and clicks on its controls reach the sensor.
set -euo pipefail
tool=$1
sim=$2
dir=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

# A display of our own; -displayfd tells us which number it took.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$dir/display")"

mkfifo "$dir/commands"
"$sim" --link "$dir/com1" --lux 4321 <"$dir/commands" >"$dir/sim.out" &
pids+=($!)
exec 4>"$dir/commands"
for _ in $(seq 100); do [ -e "$dir/com1" ] && break; sleep 0.05; done

ask() { # command, answer prefix
    local before
    before=$(wc -l <"$dir/sim.out")
    echo "$1" >&4
    for _ in $(seq 100); do
        tail -n +"$((before + 1))" "$dir/sim.out" | grep -m1 "^$2" && return 0
        sleep 0.05
    done
    echo "no answer to $1" >&2
    return 1
}

# An option the tool does not know is said, and no window opens; Qt's own are taken.
set +e
message=$(QT_QPA_PLATFORM=xcb "$tool" --bogus 2>&1)
rc=$?
set -e
[ $rc -eq 2 ] || { echo "an unknown option exited $rc"; exit 1; }
[ "$message" = "qh74t20-tool: unknown option 'bogus' (see qh74t20-tool --help)" ] ||
    { echo "an unknown option said: $message"; exit 1; }

QH74T20_PORTS="COM1=$dir/com1" QT_QPA_PLATFORM=xcb "$tool" -name qh74t20 &
tool_pid=$!
pids+=($tool_pid)
for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name QH74T20 2>/dev/null | head -1) && [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "${wid:-}" ] || { echo "the window did not appear"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
menu=23 # the menu bar's height: the client area starts below it
click() { xdotool mousemove $((X + $1)) $((Y + menu + $2)) click 1; sleep 0.3; }

[ "$(ask line line)" = "line 9600,N,8,1" ] || { echo "COM1 not opened at 9600 8N1"; exit 1; }

click 384 404 # "单次"
ask stats stats | grep -q "requests 1 " || { echo "单次 sent no request"; exit 1; }

click 301 233 # txtValue(2)
xdotool key ctrl+a type 12000
click 356 233 # cmdSet(0), "设置" of the range coefficient
[ "$(ask "get 2" "reg 2")" = "reg 2 12000" ] || { echo "设置 did not reach the sensor"; exit 1; }

# The wheel over the baud box, which does not have the focus, leaves the line alone.
xdotool mousemove $((X + 100)) $((Y + menu + 51)) click 5 click 5; sleep 0.3
[ "$(ask line line)" = "line 9600,N,8,1" ] || { echo "the wheel changed the baud rate"; exit 1; }

# Return on the focused "单次" sends its request: Tab from the interval box reaches it.
click 300 401 # txtTimerSet
xdotool key Tab Return; sleep 0.3
ask stats stats | grep -q "requests 3 " || { echo "Return on 单次 sent nothing"; exit 1; }

kill "$tool_pid"
echo "the binary opened COM1 at 9600 8N1; its clicks and keys reached the sensor, the wheel did not"
