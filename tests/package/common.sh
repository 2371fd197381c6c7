# What the package tests share; sourced after each has made $dir, its pids array and
# its fail(). Run from the project's root.

# The version the packages carry.
project_version() { sed -n 's/^project(qh74t20-tool VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt; }

# Fails unless lintian finds neither errors nor warnings, which it then shows.
lintian_clean() {
    lintian --fail-on error,warning "$1" >/dev/null 2>&1 && return
    lintian "$1" 2>&1 | grep -v "root privileges"
    fail "lintian reports errors or warnings on $(basename "$1")"
}

# A port no one listens on, for a server the test starts.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Starts the simulator (the command given, its options after it) at $dir/LINK, its
# commands taken from descriptor 4, and waits for its device.
start_sim() {
    local link=$1
    shift
    mkfifo "$dir/commands"
    "$@" --link "$dir/$link" <"$dir/commands" >"$dir/sim.out" 2>&1 &
    pids+=($!)
    exec 4>"$dir/commands"
    for _ in $(seq 200); do [ -e "$dir/$link" ] && return; sleep 0.05; done
    fail "the simulator did not start: $(cat "$dir/sim.out")"
}
