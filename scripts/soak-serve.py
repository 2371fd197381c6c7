#!/usr/bin/env python3
"""The watch as the bus's one master, soaked: qh74t20-cli watch of 30 simulated stations
serving Modbus TCP to three clients we did not write or that check every byte (mbpoll in
TCP mode, Debian's pymodbus, and a client that reads registers 0 to 9 and a station where
no sensor is), while other clients send garbage, connect and say nothing, or hang up
while their request is on the line. Fails on a reply that is not what the sensor holds,
a request on the line before the previous transaction and the gap after it ended (the
simulator's own count), a silent station not answered with exception 0x0B within the
timeout, a client refused or dropped, the watch's own readings stopping, or a growing
count of open file descriptors.

    soak-serve.py [REQUESTS] [--build DIR]      default 10000 requests served
"""

import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

STATIONS = 30
SILENT = 31  # no sensor there
TIMEOUT_MS = 100


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def open_files(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def served(http):
    text = urllib.request.urlopen(f"http://127.0.0.1:{http}/metrics", timeout=3).read().decode()
    return sum(float(m[1]) for m in re.finditer(r"^qh74t20_served_requests_total\{[^}]*\} (\S+)$", text, re.M))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("requests", nargs="?", type=int, default=10000)
    parser.add_argument("--build", default="build")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(root, args.build)
    client = os.path.join(root, "tests/support/modbus_client.py")
    failures = []

    sim_args = ["--turnaround", "1"]
    for n in range(1, STATIONS + 1):
        sim_args += ["--device", f"{n}:{1111 * n % 65536}"]
    link = f"/tmp/qh74t20-soak-serve-{os.getpid()}"
    sim = subprocess.Popen([os.path.join(build, "tools/sim/qh74t20-sim"), "--link", link, *sim_args],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    assert sim.stdout.readline().startswith("ready")

    def sim_says(command, prefix):
        sim.stdin.write(command + "\n")
        sim.stdin.flush()
        while True:
            line = sim.stdout.readline()
            if line.startswith(prefix):
                return line.split()

    port, http = free_port(), free_port()
    # Files, not pipes: what the watch prints must never wait for this script to read it.
    out_file, err_file = tempfile.TemporaryFile("w+"), tempfile.TemporaryFile("w+")
    polled_file = tempfile.TemporaryFile("w+")
    watch = subprocess.Popen([os.path.join(build, "src/cli/qh74t20-cli"), "watch", "--port", link,
                              "--station", f"1-{STATIONS}", "--interval", "0", "--timeout", str(TIMEOUT_MS),
                              "--serve", str(port), "--http", str(http), "--json"],
                             stdout=out_file, stderr=err_file, text=True)
    clients = []
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        # Every kind of connection once, so that what the process keeps open for good is
        # open before the count.
        for mode in (["garbage", str(port)], ["hangup", str(port), str(SILENT)]):
            subprocess.run([sys.executable, client, *mode], capture_output=True, timeout=30)
        time.sleep(0.5)
        files = open_files(watch.pid)
        started = time.monotonic()
        stations = [str(n) for n in range(1, STATIONS + 1)]
        clients.append(subprocess.Popen(["mbpoll", "-m", "tcp", "-p", str(port), "-0", "-a", f"1:{STATIONS}",
                                         "-r", "0", "-c", "1", "-l", "10", "-o", "2", "127.0.0.1"],
                                        stdout=polled_file, stderr=subprocess.STDOUT, text=True))
        # The two that count their own replies make the whole number; mbpoll asks besides.
        share = (args.requests + 1) // 2
        clients.append(subprocess.Popen(["/usr/bin/python3", client, "pymodbus", str(port), str(share), *stations],
                                        stdout=subprocess.PIPE, text=True))
        clients.append(subprocess.Popen([sys.executable, client, "check", str(port), str(share), str(SILENT),
                                          *stations], stdout=subprocess.PIPE, text=True))
        # The ones that misbehave, now and then meanwhile.
        quiet = []
        while served(http) < args.requests and all(c.poll() is None for c in clients[1:]):
            for mode in (["garbage", str(port)], ["hangup", str(port), str(SILENT)]):
                subprocess.run([sys.executable, client, *mode], capture_output=True, timeout=30)
            if len(quiet) < 2:
                quiet.append(socket.create_connection(("127.0.0.1", port)))
            time.sleep(1)
        for q in quiet:
            q.close()
        for c in clients[1:]:
            c.wait(600)
        clients[0].send_signal(signal.SIGINT)
        clients[0].wait(10)
        polled_file.seek(0)
        polled = polled_file.read()
        total = served(http)
        elapsed = time.monotonic() - started

        pymodbus_said = clients[1].stdout.read().strip()
        check_said = clients[2].stdout.read().strip()
        if pymodbus_said != f"ok {share}":
            failures.append(f"pymodbus: {pymodbus_said[-300:]}")
        m = re.fullmatch(r"ok (\d+) silent (\d+) slowest_silent_ms ([0-9.]+)", check_said)
        if not m:
            failures.append(f"checking client: {check_said[-300:]}")
        # On the line it costs one timeout; before that it may wait behind another
        # client's request to a station that is not there, and one of the watch's own.
        elif float(m[3]) > 3 * TIMEOUT_MS + 100:
            failures.append(f"the silent station took {m[3]} ms to give 0x0B (timeout {TIMEOUT_MS} ms)")
        readings = 0
        for value in re.finditer(r"-- Polling slave (\d+)[^\n]*\n\[0\]:\s+(-?\d+)", polled):
            readings += 1
            if int(value[2]) & 0xFFFF != 1111 * int(value[1]) % 65536:
                failures.append(f"mbpoll: station {value[1]} said {value[2]}")
                break
        if "failed" in polled or readings < 100:
            failures.append(f"mbpoll: {readings} readings; {polled[-300:]}")
        clashes = sim_says("clashes", "clashes")
        if clashes[2] != "0" or clashes[4] != "0":
            failures.append(f"the line: {' '.join(clashes)}")
        time.sleep(0.5)
        now_files = open_files(watch.pid)
        if now_files > files:
            failures.append(f"open files {files} -> {now_files}")
        if total < args.requests:
            failures.append(f"{total:.0f} requests served of {args.requests}")
        watch.send_signal(signal.SIGINT)
        watch.wait(30)
        out_file.seek(0)
        err_file.seek(0)
        out, err = out_file.read(), err_file.read()
        own = sum(1 for line in out.splitlines() if line.startswith("{"))
        if own < 10 * STATIONS:
            failures.append(f"the watch's own readings: {own}")
        summary = [line for line in err.splitlines() if line.startswith(("watch:", "serve:"))]
        print(f"{total:.0f} requests served in {elapsed:.0f} s beside {own} readings of the watch's own; "
              f"{check_said}; mbpoll {readings} readings; the line: {' '.join(clashes[1:])}; "
              f"open files {files} -> {now_files}")
        for line in summary:
            print(f"  {line}")
    finally:
        for c in clients:
            if c.poll() is None:
                c.kill()
        if watch.poll() is None:
            watch.kill()
        sim.terminate()
        sim.wait()
    for f in failures:
        print(f"FAILED: {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
