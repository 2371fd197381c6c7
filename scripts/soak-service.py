#!/usr/bin/env python3
"""The watch as an unattended service, soaked: qh74t20-cli watch of 10 simulated stations
with MQTT and the HTTP listener, while the broker is stopped and started, the line
vanishes and returns, the configuration is reloaded, and the status page, the stations
and the metrics are fetched every second. Fails on a reading lost or out of order on
the broker, memory growth over 2 MiB, a growing count of open file descriptors, or a
health check that says 200 while the line is gone.

    soak-service.py MINUTES [--build DIR]

A run of ten minutes keeps the service's own pace (the broker every 2 minutes, the line
every 3, a reload every minute); a shorter one keeps them in the same proportion.
"""

import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

STATIONS = 10
MIB = 1024 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url):
    """The status code and body of a GET, 0 when nothing answers."""
    try:
        with urllib.request.urlopen(url, timeout=3) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
    except OSError:
        return 0, b""


def resident_bytes(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def open_files(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Broker:
    def __init__(self, folder):
        self.port = free_port()
        self.conf = os.path.join(folder, "mosquitto.conf")
        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        with open(self.conf, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\npersistence true\n"
                    f"persistence_location {folder}/\nlog_dest none\nallow_anonymous true\n"
                    f"user {user}\n")
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(["mosquitto", "-c", self.conf], stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the broker did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("minutes", type=float, nargs="?", default=10)
    parser.add_argument("--build", default="build")
    args = parser.parse_args()
    seconds = args.minutes * 60
    scale = min(1.0, args.minutes / 10)
    broker_every, line_every, reload_every = 120 * scale, 180 * scale, 60 * scale
    line_away = 5 * max(scale, 0.5)

    cli = os.path.join(args.build, "src/cli/qh74t20-cli")
    sim_program = os.path.join(args.build, "tools/sim/qh74t20-sim")
    folder = tempfile.mkdtemp(prefix="qh74t20-soak-service-")
    link = os.path.join(folder, "by-id-adapter")
    http = free_port()
    base = f"http://127.0.0.1:{http}"
    failures = []

    sim = subprocess.Popen([sim_program, "--pace", "--link", link] +
                           sum((["--device", str(n)] for n in range(1, STATIONS + 1)), []),
                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    while not os.path.exists(link):
        time.sleep(0.05)
    broker = Broker(folder)
    # Into a file: a pipe nobody reads would fill and stall the subscriber.
    received_file = open(os.path.join(folder, "received.jsonl"), "w+")
    sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1",
                            "-c", "-i", "qh74t20-soak", "-t", "qh74t20/soak/+/state", "-F", "%p"],
                           stdout=received_file, text=True)
    time.sleep(0.5)
    config = os.path.join(folder, "site.conf")
    intervals = [500, 600]

    def write_config(interval):
        with open(config, "w") as f:
            f.write(f"port = {link}\nstation = 1-{STATIONS}\ninterval = {interval}\n"
                    f"mqtt = mqtt://127.0.0.1:{broker.port}\nmqtt-id = soak\n"
                    f"http = {http}\ncsv-dir = {folder}\n")
        os.chmod(config, 0o600)

    write_config(intervals[0])
    watch = subprocess.Popen([cli, "watch", "--config", config], stderr=subprocess.PIPE, text=True)
    start = time.monotonic()
    while fetch(base + "/healthz")[0] != 200:
        if time.monotonic() - start > 10:
            raise RuntimeError("the watch did not become healthy")
        time.sleep(0.1)

    next_broker, next_line, next_reload = broker_every, line_every, reload_every
    line_gone_since = None
    broker_down = False
    reloads = 0
    samples = []  # (elapsed, resident bytes, open files) while all is up
    while (elapsed := time.monotonic() - start) < seconds:
        if elapsed >= next_broker:
            if broker_down:
                broker.start()
                next_broker += broker_every
            else:
                broker.stop()
                next_broker += min(10, broker_every / 4)
            broker_down = not broker_down
        if elapsed >= next_line:
            if line_gone_since is None:
                sim.stdin.write("vanish\n")
                line_gone_since = elapsed
                next_line += line_away
            else:
                sim.stdin.write("return\n")
                line_gone_since = None
                next_line += line_every
            sim.stdin.flush()
        if elapsed >= next_reload:
            reloads += 1
            write_config(intervals[reloads % 2])
            watch.send_signal(signal.SIGHUP)
            next_reload += reload_every
        # Counted before this round's fetches, whose connections close a moment later.
        files_now = open_files(watch.pid)
        status, body = fetch(base + "/healthz")
        # A second for the line's loss to be seen.
        if line_gone_since is not None and elapsed - line_gone_since > 1.5 and status == 200:
            failures.append(f"/healthz said 200 at {elapsed:.1f} s, the line gone since "
                            f"{line_gone_since:.1f} s")
        bus = {}
        for page in ("/", "/api/stations", "/metrics"):
            code, body = fetch(base + page)
            if code != 200:
                failures.append(f"{page} did not answer at {elapsed:.1f} s")
            elif page == "/api/stations":
                bus = json.loads(body)["bus"]
        # Counted only while all is up, the broker's connection made again included.
        if (line_gone_since is None and not broker_down and status == 200 and
                bus.get("broker") == "connected" and bus.get("line") == "open"):
            samples.append((elapsed, resident_bytes(watch.pid), files_now))
        time.sleep(1)

    if broker_down:
        broker.start()
    if line_gone_since is not None:
        sim.stdin.write("return\n")
        sim.stdin.flush()
    time.sleep(min(8, seconds / 6))  # reconnected, and what waited published
    watch.send_signal(signal.SIGTERM)
    _, err = watch.communicate(timeout=20)
    if watch.returncode != 0:
        failures.append(f"the watch exited {watch.returncode}")
    time.sleep(1.5)
    sub.terminate()
    sub.wait(10)
    received_file.seek(0)
    published = []
    seen = set()
    for line in received_file.read().splitlines():
        key = line  # the whole reading: time, station and values
        if key not in seen:
            seen.add(key)
            published.append(json.loads(line))
    logged = []
    for name in sorted(os.listdir(folder)):
        if name.startswith("qh74t20-") and name.endswith(".csv"):
            with open(os.path.join(folder, name)) as f:
                for row in f.read().splitlines()[1:]:
                    fields = row.split(",")
                    logged.append((fields[0], int(fields[1])))
    received = [(p["time"], p["station"]) for p in published]
    if received != logged:
        missing = [r for r in logged if r not in set(received)]
        failures.append(f"the broker got {len(received)} readings of {len(logged)} logged, "
                        f"{len(missing)} missing; order kept: {sorted(received) == received}")

    # Growth, between the first samples after warming up and the last ones.
    if len(samples) >= 6:
        third = len(samples) // 3
        early, late = samples[third:2 * third], samples[2 * third:]
        grown = max(s[1] for s in late) - max(s[1] for s in early)
        if grown > 2 * MIB:
            failures.append(f"memory grew by {grown / MIB:.2f} MiB")
        files = min(s[2] for s in late) - min(s[2] for s in early)
        if files > 0:
            failures.append(f"open file descriptors grew by {files}")
    else:
        grown, files = 0, 0

    broker.stop()
    sim.terminate()
    sim.wait(5)
    print(f"service soak, {seconds:.0f} s: {len(logged)} readings logged, {len(received)} on the broker, "
          f"{reloads} reloads, the line away {err.count('every station is away')} times; "
          f"memory {grown / MIB:+.2f} MiB, descriptors {files:+d}")
    summary = [l for l in err.splitlines()
               if (l.startswith("watch: ") and " requests, " in l) or " published, " in l
               or l.startswith("log: ")]
    print("  " + "\n  ".join(summary))
    if "reload refused" in err:
        failures.append("a reload was refused")
    for f in failures:
        print("  FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
