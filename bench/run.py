#!/usr/bin/env python3
"""Benchmark of the tool against references measured in the same run.

Prints one table: polling fidelity beside mbpoll, cost per transaction beside
mbpoll, instructions per decoded reply (callgrind), start-up time and peak
memory beside a bare Qt window, the window under a flooding device, the port
list's opening, the sensor sweep against its line-time floor, the command
line's watch against the line limit and mbpoll, a bus of 30 sensors watched
by the command line and by the window, the watch on network ports, and the watch
serving Modbus TCP: how long a served request waits for the line, and what cached
reads cost it; and the light record: its CPU beside the same watch without it, a
query of a month of minutes, the status page's first draw of 30 stations' charts, the
line's pace while clients loop the page's history, a year of logs imported (its memory,
and the next watch's longest gap), and the store's bytes per station-day; and what the
service costs a small box: its package's size with its dependencies on a minimal Debian
beside the window's, and its resident memory watching 30 stations.
"""
import argparse
import datetime
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR", os.path.join(ROOT, "build"))
TOOL = os.path.join(BUILD, "src/app/qh74t20-tool")
SIM = os.path.join(BUILD, "tools/sim/qh74t20-sim")
DRIVE = os.path.join(BUILD, "tools/drive/qh74t20-drive")
BARE = os.path.join(BUILD, "bench/bench-barewindow")
MAPWAIT = os.path.join(BUILD, "bench/bench-mapwait")
COREPATH = os.path.join(BUILD, "bench/bench-corepath")
POPUP = os.path.join(BUILD, "bench/bench-popup")
BUSWINDOW = os.path.join(BUILD, "bench/bench-buswindow")
CLI = os.path.join(BUILD, "src/cli/qh74t20-cli")
LINEMODEL = os.path.join(BUILD, "bench/bench-linemodel")
MENU_BAR = 23  # the menu bar's height: the client area starts below it
LUX = 1234


def offscreen_env():
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


class Sim:
    """The simulated sensor behind a fixed link, paced at the line rate."""

    def __init__(self, *options, lux=True):
        self.dir = tempfile.TemporaryDirectory()
        self.link = os.path.join(self.dir.name, "com1")
        self.proc = subprocess.Popen(
            [SIM, "--link", self.link, "--pace", *(["--lux", str(LUX)] if lux else []),
             *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        if not self.proc.stdout.readline().startswith("ready"):
            raise RuntimeError("the simulator did not start")

    def ask(self, command, prefix):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            if line.startswith(prefix):
                return line.split()

    def tell(self, command):
        self.ask(command + "\nping", "pong")

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.dir.cleanup()


def timing(words):
    # timing requests N span_s S median_ms M p99_ms P
    n, span, median, p99 = int(words[2]), float(words[4]), float(words[6]), float(words[8])
    return {"requests": n, "rate": (n - 1) / span if span > 0 else 0.0,
            "median": median, "p99": p99}


def run_tool(seconds, interval, count, baud, fault="none", watch_stalls=False):
    out = subprocess.run(
        [DRIVE, "--sim", SIM, "--seconds", str(seconds + 2), "--interval", str(interval),
         "--count", str(count), "--baud", str(baud), "--fault", fault]
        + ([] if watch_stalls else ["--no-stall-watch"]),
        env=offscreen_env(), capture_output=True, text=True, check=True).stdout
    t = timing(re.search(r"timing .*", out).group(0).split())
    part = re.search(r"measured part\s+(\d+) requests, (\d+) decoded, ([\d.]+) cpu s", out)
    t["sent"], t["decoded"], t["cpu"] = int(part[1]), int(part[2]), float(part[3])
    t["stall"] = int(re.search(r"longest stall\s+(\d+) ms", out)[1])
    t["growth_mib"] = float(re.search(r"\(([+-][\d.]+) MiB\)", out)[1])
    return t


def run_mbpoll(seconds, interval, count, baud):
    sim = Sim()
    try:
        poller = subprocess.Popen(
            ["mbpoll", "-m", "rtu", "-b", str(baud), "-P", "none", "-a", "1", "-t", "4", "-0",
             "-r", "0", "-c", str(count), "-l", str(interval), "-o", "1", sim.link],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        sim.tell("timing reset")
        time.sleep(seconds)
        t = timing(sim.ask("timing", "timing"))
        poller.terminate()
        # Its whole life, start-up included, from the kernel's accounting of the child.
        _, _, usage = os.wait4(poller.pid, 0)
        total = int(sim.ask("stats", "stats")[2])
    finally:
        sim.close()
    t["cpu_per_1000"] = (usage.ru_utime + usage.ru_stime) / total * 1000
    return t


class Display:
    """A private Xvfb for the start-up and memory runs."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=[w],
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        self.name = ":" + os.read(r, 64).decode().strip()
        os.close(r)
        self.env = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM="xcb")

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def launch_until_mapped(display, argv, env):
    waiter = subprocess.Popen([MAPWAIT], env=display.env, stdout=subprocess.PIPE, text=True)
    assert waiter.stdout.readline().strip() == "listening"
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mapped = float(waiter.stdout.readline().split()[1])
    waiter.wait()
    return proc, (mapped - t0) * 1000


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmHWM:\s+(\d+) kB", f.read())[1]) / 1024


def xdo(display, *args):
    return subprocess.run(["xdotool", *args], env=display.env, capture_output=True,
                          text=True).stdout


def start_polling(display):
    """Types 50 into the interval box and clicks "循环", as a user would."""
    wid = xdo(display, "search", "--onlyvisible", "--name", "QH74T20").split()[0]
    geo = dict(line.split("=") for line in
               xdo(display, "getwindowgeometry", "--shell", wid).split())
    x, y = int(geo["X"]), int(geo["Y"])
    y += MENU_BAR
    xdo(display, "mousemove", str(x + 300), str(y + 401), "click", "1")  # txtTimerSet
    xdo(display, "key", "ctrl+a", "type", "50")
    xdo(display, "mousemove", str(x + 456), str(y + 404), "click", "1")  # cmdOneM


def startup_and_memory(runs, memory_runs, seconds):
    """Medians of launch-to-mapped time and of peak resident memory after some
    seconds (the tool polling at 50 ms), for the tool, the bare window and the
    bare window with one Chinese label."""
    display = Display()
    sim = Sim()
    tool_env = dict(display.env, QH74T20_PORTS="COM1=" + sim.link)
    programs = (("tool", [TOOL], tool_env), ("bare", [BARE], display.env),
                ("label", [BARE, "--label"], display.env))
    result = {f"{name}_{kind}": [] for name, _, _ in programs for kind in ("ms", "mib")}
    try:
        for i in range(max(runs, memory_runs)):
            for name, argv, env in programs:
                proc, ms = launch_until_mapped(display, argv, env)
                if i < runs:
                    result[name + "_ms"].append(ms)
                if i < memory_runs:
                    if name == "tool":
                        time.sleep(0.5)
                        start_polling(display)
                    time.sleep(seconds)
                    result[name + "_mib"].append(peak_rss_mib(proc.pid))
                proc.terminate()
                proc.wait()
        requests = int(sim.ask("stats", "stats")[2])
    finally:
        sim.close()
        display.close()
    if memory_runs and requests < memory_runs * seconds * 10:
        raise RuntimeError(f"the tool did not poll during the memory runs ({requests} requests)")
    return {k: statistics.median(v) for k, v in result.items() if v}


def instructions_per_reply(n=2000):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=corePathOnce*",
                        f"--callgrind-out-file={out}", COREPATH, str(n)],
                       env=offscreen_env(), capture_output=True, check=True)
        with open(out) as f:
            total = int(re.search(r"^summary:\s+(\d+)", f.read(), re.M)[1])
    return total / n


def popup_ms(runs=3):
    """Median time for the port list to open with its 25 entries, under Xvfb."""
    display = Display()
    try:
        env = {k: v for k, v in display.env.items() if k != "QH74T20_PORTS"}
        medians, listings = [], []
        for _ in range(runs):
            out = subprocess.run([POPUP], env=env, capture_output=True, text=True,
                                 check=True).stdout.split()
            medians.append(float(out[2]))
            listings.append(float(out[6]))
    finally:
        display.close()
    return statistics.median(medians), statistics.median(listings)


def line_model(baud):
    """The line's times as the tool itself models them (bench-linemodel): the time of a
    byte, t3.5, the sweep's and the watch's timeouts, a ten-register transaction."""
    return json.loads(subprocess.run([LINEMODEL, str(baud)], capture_output=True, text=True,
                                     check=True).stdout)


def line_ms(nbytes, baud):
    return nbytes * line_model(baud)["byte_ms"]


def inter_frame_ms(baud):
    """The silence kept before each frame: 3.5 characters."""
    return line_model(baud)["silence_ms"]


def sweep_floor_s(baud, addresses=250):
    """Each silent address costs the silence before its request and the timeout, which
    runs while the request crosses the line; the timeout at its default: a request
    and a one-register reply on the line, two silences of 3.5 characters and the
    sweep's turnaround margin."""
    timeout = line_model(baud)["sweep_timeout_ms"]
    return addresses * (inter_frame_ms(baud) + timeout) / 1000, timeout


def sweep_s(baud=9600):
    """The sweep of addresses 1 to 250 at one baud rate, a sensor at 100."""
    sim = Sim("--device", f"100@{baud}", lux=False)
    try:
        t0 = time.monotonic()
        out = subprocess.run([CLI, "scan", "--port", sim.link, "--bauds", str(baud), "--json"],
                             capture_output=True, text=True, check=True).stdout
        elapsed = time.monotonic() - t0
    finally:
        sim.close()
    if '"station":100' not in out:
        raise RuntimeError("the sweep missed the sensor: " + out)
    return elapsed


def watch_limit(baud):
    """Readings a second the line allows: the request (8 bytes), a silence of 3.5
    characters, the ten-register reply (25 bytes), and another silence."""
    return 1000 / line_model(baud)["transaction_ms"]


def cpu_ns(pid):
    """Time on a CPU so far, from the scheduler's own clock rather than ticks."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def watch_beside_mbpoll(baud, seconds, windows=5):
    """qh74t20-cli watch --interval 0 and mbpoll at the same settings (ten registers from
    0, its shortest poll interval of 10 ms), each on a simulator of its own, side by
    side so that both meet the same machine. Rates over the whole run; CPU per 1,000
    readings as the median over some windows, each program's time on a CPU over the
    readings its simulator saw in that window."""
    sims = {"watch": Sim("--turnaround", "0"), "mbpoll": Sim("--turnaround", "0")}
    procs = {}
    try:
        procs["watch"] = subprocess.Popen(
            [CLI, "watch", "--port", sims["watch"].link, "--baud", str(baud), "--interval", "0",
             "--json"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs["mbpoll"] = subprocess.Popen(
            ["mbpoll", "-m", "rtu", "-b", str(baud), "-P", "none", "-a", "1", "-t", "4", "-0",
             "-r", "0", "-c", "10", "-l", "10", "-o", "1", sims["mbpoll"].link],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        for sim in sims.values():
            sim.tell("timing reset")
        ratios, per1000 = [], {"watch": [], "mbpoll": []}
        for _ in range(windows):
            before = {k: (cpu_ns(p.pid), int(sims[k].ask("stats", "stats")[2]))
                      for k, p in procs.items()}
            time.sleep(seconds / windows)
            for k, p in procs.items():
                ns = cpu_ns(p.pid) - before[k][0]
                readings = int(sims[k].ask("stats", "stats")[2]) - before[k][1]
                per1000[k].append(ns / 1e9 / max(1, readings) * 1000)
            ratios.append(per1000["watch"][-1] / per1000["mbpoll"][-1])
        rates = {k: timing(sim.ask("timing", "timing"))["rate"] for k, sim in sims.items()}
        procs["watch"].send_signal(signal.SIGINT)
        if procs["watch"].wait(5) != 0:
            raise RuntimeError("watch did not end cleanly on Ctrl-C")
    finally:
        for p in procs.values():
            if p.poll() is None:
                p.kill()
                p.wait()
        for sim in sims.values():
            sim.close()
    return {"rate": rates, "cpu": {k: statistics.median(v) for k, v in per1000.items()},
            "ratio": statistics.median(ratios)}


def bus_exchange_ms(baud):
    """One station's exchange of ten registers on the line: the request, 3.5 characters
    of silence, the simulator's turnaround, the reply, and 3.5 characters of silence
    before the next."""
    return line_model(baud)["exchange_ms"]


def replies_per_second(sim, seconds):
    """The simulator's replies a second over the next seconds."""
    replies = int(sim.ask("stats", "stats")[4])
    t0 = time.monotonic()
    time.sleep(seconds)
    return (int(sim.ask("stats", "stats")[4]) - replies) / (time.monotonic() - t0)


def bus_watch(sensors, listed, seconds, baud=9600):
    """qh74t20-cli watch over stations 1 to listed, of which 1 to sensors answer, as
    fast as the line allows: readings a second of each answering station."""
    sim = Sim(*sum((["--device", str(n)] for n in range(1, sensors + 1)), []), lux=False)
    try:
        proc = subprocess.Popen([CLI, "watch", "--station", f"1-{listed}", "--port", sim.link,
                                 "--baud", str(baud), "--interval", "0", "--json"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)  # past the first rounds, in which the silent ones are each asked
        rate = replies_per_second(sim, seconds)
        proc.send_signal(signal.SIGINT)
        proc.wait(5)
    finally:
        sim.close()
    return rate / sensors


def free_port():
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def network_watch(seconds, kind, stations=10):
    """watch of 10 stations at 9600 baud, as fast as the line allows, directly on the
    simulator's line ("line"), through ser2net as a serial server ("tcp"), or through a
    Modbus TCP gateway in front of it ("modbus-tcp"): rounds a second."""
    sim = Sim(*sum((["--device", str(n)] for n in range(1, stations + 1)), []), lux=False)
    helper = None
    folder = tempfile.TemporaryDirectory()
    try:
        device = os.path.realpath(sim.link)
        port = free_port()
        if kind == "tcp":
            conf = os.path.join(folder.name, "ser2net.yaml")
            with open(conf, "w") as f:
                f.write(f"connection: &bus\n  accepter: tcp,127.0.0.1,{port}\n"
                        f"  connector: serialdev,{device},9600n81,local\n")
            helper = subprocess.Popen(["ser2net", "-n", "-d", "-c", conf],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            url = f"tcp://127.0.0.1:{port}"
        elif kind == "modbus-tcp":
            helper = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests/support/modbus_gateway.py"),
                                       str(port), device], stdout=subprocess.PIPE, text=True)
            helper.stdout.readline()
            url = f"modbus-tcp://127.0.0.1:{port}"
        else:
            url = sim.link
        time.sleep(0.5)
        proc = subprocess.Popen([CLI, "watch", "--station", f"1-{stations}", "--port", url,
                                 "--interval", "0"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        rate = replies_per_second(sim, seconds)
        proc.send_signal(signal.SIGINT)
        proc.wait(5)
    finally:
        if helper:
            helper.terminate()
            helper.wait(5)
        sim.close()
        folder.cleanup()
    return rate / stations


def bus_window(seconds, sensors=30):
    out = subprocess.run([BUSWINDOW, SIM, str(sensors), str(seconds)], env=offscreen_env(),
                         capture_output=True, text=True, check=True).stdout
    words = out.split()
    return {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}


class Broker:
    """Debian's mosquitto on a free loopback port."""

    def __init__(self):
        import socket
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.dir = tempfile.TemporaryDirectory()
        conf = os.path.join(self.dir.name, "mosquitto.conf")
        with open(conf, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\nlog_dest none\n")
        self.proc = subprocess.Popen(["mosquitto", "-c", conf])
        time.sleep(0.5)

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.dir.cleanup()


def watch_cost(seconds, extra, baud=9600):
    """qh74t20-cli watch --interval 0, ten registers, on a simulator of its own: readings
    a second, CPU seconds per 1,000 readings, and what it said on standard error."""
    sim = Sim("--turnaround", "0")
    try:
        proc = subprocess.Popen([CLI, "watch", "--port", sim.link, "--baud", str(baud),
                                 "--interval", "0", "--json", *extra],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        time.sleep(2)
        before = (cpu_ns(proc.pid), int(sim.ask("stats", "stats")[2]))
        t0 = time.monotonic()
        time.sleep(seconds)
        ns = cpu_ns(proc.pid) - before[0]
        readings = int(sim.ask("stats", "stats")[2]) - before[1]
        elapsed = time.monotonic() - t0
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=10)
    finally:
        sim.close()
    return {"rate": readings / elapsed, "cpu": ns / 1e9 / max(1, readings) * 1000, "err": err}


def page_cost(requests=400, stations=30):
    """The watch of 30 stations serving its status page's update (/api/stations) and the
    page itself: CPU ms of the watch per request, above what it spends meanwhile on the
    bus alone."""
    import socket
    import urllib.request
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    sim = Sim(*sum((["--device", str(n)] for n in range(1, stations + 1)), []), lux=False)
    try:
        proc = subprocess.Popen([CLI, "watch", "--port", sim.link, "--station", f"1-{stations}",
                                 "--interval", "0", "--http", str(port)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(3)  # every station read
        def cpu_over(seconds, fetch):
            before, t0, n = cpu_ns(proc.pid), time.monotonic(), 0
            while time.monotonic() - t0 < seconds:
                if fetch:
                    path = "/" if n % 20 == 0 else "/api/stations"
                    urllib.request.urlopen(f"http://127.0.0.1:{port}{path}").read()
                    n += 1
                else:
                    time.sleep(0.05)
            return (cpu_ns(proc.pid) - before) / 1e6 / (time.monotonic() - t0), n, time.monotonic() - t0
        idle_ms_per_s, _, _ = cpu_over(4, False)
        busy_ms_per_s, n, elapsed = cpu_over(4, True)
        idle_again, _, _ = cpu_over(4, False)
        proc.send_signal(signal.SIGINT)
        proc.wait(10)
    finally:
        sim.close()
    baseline = (idle_ms_per_s + idle_again) / 2
    return max(0.0, (busy_ms_per_s - baseline) * elapsed / max(1, n)), n


def served_watch(seconds, client, extra=(), stations=30, interval=0):
    """watch of 30 stations at 9600 baud, replies paced at the line rate, serving Modbus
    TCP to one client (modbus_client.py poll ...): what the client said, the watch's
    summary, its own readings, and the line's requests as the simulator counted them."""
    sim = Sim(*sum((["--device", str(n)] for n in range(1, stations + 1)), []), lux=False)
    port = free_port()
    out, err = tempfile.TemporaryFile("w+"), tempfile.TemporaryFile("w+")
    try:
        proc = subprocess.Popen([CLI, "watch", "--station", f"1-{stations}", "--port", sim.link,
                                 "--interval", str(interval), "--json", "--serve", str(port), *extra],
                                stdout=out, stderr=err, text=True)
        time.sleep(2)  # every station read once
        said = subprocess.run([sys.executable, os.path.join(ROOT, "tests/support/modbus_client.py"),
                               client[0], str(port), str(seconds), *client[1:]],
                              capture_output=True, text=True, timeout=seconds + 60).stdout
        proc.send_signal(signal.SIGINT)
        proc.wait(10)
        requests = int(sim.ask("stats", "stats")[2])
    finally:
        sim.close()
    out.seek(0)
    err.seek(0)
    own = sum(1 for line in out if line.startswith("{"))
    return {"said": said, "err": err.read(), "own": own, "line_requests": requests}


def bus_cost(seconds, extra, stations=30, sim_options=(), settle=2):
    """qh74t20-cli watch of 30 stations at 9600 baud as fast as the line allows: CPU
    seconds per 1,000 readings, and readings a second. A run is at least 65 s, so that
    the light record's minute write falls in it."""
    sim = Sim(*sum((["--device", str(n)] for n in range(1, stations + 1)), []), *sim_options,
              lux=False)
    try:
        proc = subprocess.Popen([CLI, "watch", "--station", f"1-{stations}", "--port", sim.link,
                                 "--interval", "0", "--json", *extra],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(settle)
        before = (cpu_ns(proc.pid), int(sim.ask("stats", "stats")[4]))
        t0 = time.monotonic()
        time.sleep(max(seconds, 65))
        ns = cpu_ns(proc.pid) - before[0]
        readings = int(sim.ask("stats", "stats")[4]) - before[1]
        elapsed = time.monotonic() - t0
        proc.send_signal(signal.SIGINT)
        proc.wait(10)
    finally:
        sim.close()
    return {"rate": readings / elapsed, "cpu": ns / 1e9 / max(1, readings) * 1000}


def minimal_debian(folder):
    """Debian 12 as debootstrap's minbase makes it, once, with apt's lists: what a small
    gateway starts from."""
    root = os.path.join(folder, "minbase")
    if not os.path.exists(os.path.join(root, "var/lib/apt/lists/lock")):
        subprocess.run(["debootstrap", "--variant=minbase", "bookworm", root,
                        "http://deb.debian.org/debian"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cp", "/etc/resolv.conf", os.path.join(root, "etc/resolv.conf")], check=True)
        subprocess.run(["chroot", root, "apt-get", "update", "-qq"], check=True)
    return root


def installed_mb(root, debs):
    """What apt says installing the packages would take on that system, with everything
    they depend on: MB downloaded and MB of disk."""
    inside = []
    for deb in debs:
        subprocess.run(["cp", deb, os.path.join(root, "tmp")], check=True)
        inside.append("/tmp/" + os.path.basename(deb))
    said = subprocess.run(["chroot", root, "apt-get", "install", "--assume-no", "--no-install-recommends",
                           *inside], capture_output=True, text=True, env={**os.environ, "LC_ALL": "C"}).stdout
    scale = {"B": 1e-6, "kB": 1e-3, "MB": 1, "GB": 1e3}
    def figure(pattern):
        m = re.search(pattern + r" ([\d.,]+) (B|kB|MB|GB)", said)
        return float(m[1].replace(",", "")) * scale[m[2]] if m else float("nan")
    return figure("Need to get"), figure("After this operation,")


def service_memory(seconds, stations=30):
    """The watch as a gateway runs it, 30 stations at the service's own interval with the
    light record and the status page asked as a browser asks it: its resident memory at
    the end and at its peak, MiB."""
    import urllib.request
    sim = Sim(*sum((["--device", str(n)] for n in range(1, stations + 1)), []), lux=False)
    folder = tempfile.TemporaryDirectory()
    port = free_port()
    try:
        proc = subprocess.Popen([CLI, "watch", "--port", sim.link, "--station", f"1-{stations}",
                                 "--history", os.path.join(folder.name, "light.db"),
                                 "--http", str(port)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(3)
        t0 = time.monotonic()
        while time.monotonic() - t0 < seconds:
            for path in ("/", "/chart.js", "/api/stations", "/api/history?every=minute&hours=24",
                         "/api/history?every=day&days=14"):
                urllib.request.urlopen(f"http://127.0.0.1:{port}{path}").read()
            time.sleep(5)
        with open(f"/proc/{proc.pid}/status") as f:
            status = f.read()
        proc.send_signal(signal.SIGINT)
        proc.wait(10)
    finally:
        sim.close()
        folder.cleanup()
    rss = int(re.search(r"VmRSS:\s+(\d+) kB", status)[1]) / 1024
    return rss, int(re.search(r"VmHWM:\s+(\d+) kB", status)[1]) / 1024


def zones_config(folder, zones=12, live=True):
    """A site of 12 zones of two stations each, their lamps on board 100's channels, the
    light sum steering them, in live mode; the lamps' measured light beside it."""
    conf = os.path.join(folder, "zones.conf")
    with open(conf, "w", encoding="utf-8") as f:
        for z in range(1, zones + 1):
            f.write(f"[zone z{z}]\nstations = {2 * z - 1},{2 * z}\nlamps = modbus:100/coil/{z - 1}\n"
                    f"lamps-window = 00:00-24:00\ndli-target = 12\nlamps-light-source = hps\n"
                    f"lamp-watts = 6000\nsun-credit = recent\nmode = {'live' if live else 'advisory'}\n")
    with open(os.path.join(folder, "zones.lamps.json"), "w", encoding="utf-8") as f:
        json.dump({"zones": {f"z{z}": {"measured": "2026-01-01T00:00:00Z",
                                         "stations": {str(2 * z - 1): {"lux": 12295},
                                                      str(2 * z): {"lux": 12295}}}
                             for z in range(1, zones + 1)}}, f)
    return conf


def zones_cost(seconds, folder, with_zones, stations=24):
    """The watch of 24 stations at 9600 baud as fast as the line allows, with the record:
    CPU seconds per 1,000 readings with 12 live zones and without."""
    name = "with" if with_zones else "without"
    extra = ["--history", os.path.join(folder, f"zones-{name}.db")]
    if with_zones:
        extra += ["--config", zones_config(folder)]
    return bus_cost(seconds, extra, stations, sim_options=("--board", "100:coil:16"), settle=3)


def replay_month(folder, zones=12, days=35):
    """control --replay of 12 zones over 35 days of a greenhouse's light (and the week
    before, for the sun it counts on): seconds, best of three."""
    logs = os.path.join(folder, "greenhouse")
    db = os.path.join(folder, "greenhouse.db")
    subprocess.run(["python3", os.path.join(ROOT, "tools/greenhouse/month.py"), "--out", logs,
                    "--days", str(days + 7), "--stations", ",".join(str(n) for n in range(1, 2 * zones + 1))],
                   capture_output=True, check=True)
    subprocess.run([CLI, "history", "--history", db, "--import", logs, "--history-keep-days", "36500"],
                   capture_output=True, check=True)
    conf = zones_config(folder, zones, live=False)
    first = datetime.date(2026, 3, 1) + datetime.timedelta(days=7)
    args = [CLI, "control", "--replay", "--config", conf, "--history", db, "--from", first.isoformat(),
            "--to", (first + datetime.timedelta(days=days - 1)).isoformat(), "--json"]
    best = float("inf")
    for _ in range(3):
        t0 = time.monotonic()
        out = subprocess.run(args, capture_output=True, check=True).stdout
        best = min(best, time.monotonic() - t0)
    days_out = sum(1 for line in out.splitlines() if b'"day"' in line)
    return best, days_out


def month_of_minutes(path, stations=30, days=35):
    """A light record of 30 stations with 35 days of minutes, written straight into a
    store the command line made, its hours and days rolled up as the watch rolls them."""
    import sqlite3
    with tempfile.TemporaryDirectory() as nothing:
        subprocess.run([CLI, "history", "--history", path, "--import", nothing], capture_output=True, check=True)
    now = int(time.time()) // 60 * 60
    first = now - days * 86400
    db = sqlite3.connect(path)
    with db:
        db.executemany("INSERT INTO minutes (station, start, readings, seconds, lux_seconds, min, max) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)",
                       ((s, t, 2, 60.0, 60.0 * (100.4 + s + (t // 60) % 1440), 100.1 + s,
                         100.7 + s + (t // 60) % 1440)
                        for s in range(1, stations + 1) for t in range(first, now, 60)))
        db.execute("INSERT INTO hours (station, start, readings, seconds, lux_seconds, min, max) "
                   "SELECT station, start / 3600 * 3600, sum(readings), sum(seconds), "
                   "sum(lux_seconds), min(min), max(max) FROM minutes GROUP BY station, start / 3600")
        db.execute("INSERT INTO days (station, day, start, length, readings, seconds, lux_seconds, min, max) "
                   "SELECT station, date(start, 'unixepoch', 'localtime'), "
                   "min(start), 86400, sum(readings), sum(seconds), sum(lux_seconds), min(min), max(max) "
                   "FROM minutes GROUP BY station, date(start, 'unixepoch', 'localtime')")
    db.close()
    return first, now


def history_query(path, days=35):
    """history of every station's minutes over the days, as CSV into a file, as a site
    would take it: seconds, and rows. Not through a pipe to this script, which reads
    90 MB slower than the command writes them and would time itself."""
    today = time.strftime("%Y-%m-%d")
    first = time.strftime("%Y-%m-%d", time.localtime(time.time() - (days - 1) * 86400))
    best, rows = float("inf"), 0
    with tempfile.TemporaryFile() as out:
        for _ in range(3):
            out.seek(0)
            out.truncate()
            t0 = time.monotonic()
            subprocess.run([CLI, "history", "--history", path, "--every", "minute", "--from", first,
                            "--to", today, "--csv"], stdout=out, stderr=subprocess.DEVNULL, check=True)
            best = min(best, time.monotonic() - t0)
        out.seek(0)
        rows = sum(1 for _ in out) - 1
    return best, rows


def history_beside_bus(path, seconds, clients=16, stations=30, baud=19200):
    """A watch of 30 stations at 19200 baud as fast as the line allows, its record the
    month, and clients looping the status page's own 24-hour request: the line's
    requests a second while nobody asks and while they do, and the requests that got no
    whole answer."""
    import http.client
    port = free_port()
    sim = Sim(*sum((["--device", str(n)] for n in range(1, stations + 1)), []), lux=False)
    failed = [0]
    asked = [0]
    stop = threading.Event()

    def loop():
        while not stop.is_set():
            try:
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                c.request("GET", "/api/history?every=minute&hours=24")
                r = c.getresponse()
                body = r.read()
                if r.status != 200 or not body.endswith(b"}"):
                    failed[0] += 1
                c.close()
            except OSError:
                failed[0] += 1
            asked[0] += 1

    try:
        proc = subprocess.Popen([CLI, "watch", "--station", f"1-{stations}", "--port", sim.link,
                                 "--baud", str(baud), "--interval", "0", "--history", path,
                                 "--http", str(port)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(3)
        def requests_per_second():
            before, t0 = int(sim.ask("stats", "stats")[2]), time.monotonic()
            time.sleep(seconds)
            return (int(sim.ask("stats", "stats")[2]) - before) / (time.monotonic() - t0)
        quiet = requests_per_second()
        threads = [threading.Thread(target=loop) for _ in range(clients)]
        for t in threads:
            t.start()
        busy = requests_per_second()
        stop.set()
        for t in threads:
            t.join()
        proc.send_signal(signal.SIGINT)
        proc.wait(10)
    finally:
        sim.close()
    return quiet, busy, asked[0], failed[0]


def a_year_imported(days, stations=30):
    """history --import of 30 stations' daily logs, a reading a minute, over days: the
    import's peak resident memory (MiB) and seconds; then the first start of a watch on
    the record, which prunes what is past the days kept: its longest gap between two
    readings (ms) and the summary's longest response time (ms)."""
    import resource
    folder = tempfile.TemporaryDirectory()
    try:
        logs = os.path.join(folder.name, "logs")
        os.mkdir(logs)
        header = ("time,station,start,illuminance_raw,output_current,range_coefficient,offset,unused,"
                  "da_min,da_max,display_min,display_max,decimal_point,illuminance\n")
        first = (int(time.time()) // 86400 - days) * 86400
        for d in range(days):
            day = first + d * 86400
            name = time.strftime("qh74t20-%Y%m%d.csv", time.localtime(day + 43200))
            with open(os.path.join(logs, name), "w") as f:
                f.write(header)
                for m in range(1440):
                    t = time.strftime("%Y-%m-%dT%H:%M:%S.000+00:00", time.gmtime(day + m * 60))
                    for s in range(1, stations + 1):
                        f.write(f"{t},{s},0,5000,0,1,0,0,0,0,0,0,1,500.0\n")
        db = os.path.join(folder.name, "year.db")
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        t0 = time.monotonic()
        subprocess.run([CLI, "history", "--history", db, "--import", logs], check=True,
                       capture_output=True)
        seconds = time.monotonic() - t0
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        sim = Sim(*sum((["--device", str(n)] for n in range(1, stations + 1)), []), lux=False)
        try:
            out = subprocess.run([CLI, "watch", "--station", f"1-{stations}", "--port", sim.link,
                                  "--interval", "0", "--json", "--history", db, "--count", "20"],
                                 capture_output=True, text=True, timeout=300)
        finally:
            sim.close()
        times = [datetime.datetime.fromisoformat(json.loads(line)["time"].replace("Z", "+00:00"))
                 for line in out.stdout.splitlines() if line.startswith("{")]
        gap = max(((b - a).total_seconds() * 1000 for a, b in zip(times, times[1:])), default=0)
        slowest = re.findall(r"response ms mean [\d.]+, p95 ([\d.]+)", out.stderr)
        return peak / 1024 if peak > before else before / 1024, seconds, gap, slowest[0] if slowest else "?"
    finally:
        folder.cleanup()


def charts_first_draw(path, stations=30):
    """The status page of a watch of 30 stations whose record holds a month, in headless
    chromium: when the page says its charts were first drawn (ms from the navigation),
    and the drawing itself."""
    port = free_port()
    sim = Sim(*sum((["--device", str(n)] for n in range(1, stations + 1)), []), lux=False)
    profile = tempfile.TemporaryDirectory()
    try:
        proc = subprocess.Popen([CLI, "watch", "--station", f"1-{stations}", "--port", sim.link,
                                 "--interval", "1000", "--history", path, "--http", str(port)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(3)
        said = []
        for _ in range(3):
            out = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                  "--user-data-dir=" + profile.name, "--enable-logging=stderr", "--v=0",
                                  "--window-size=1280,1024", "--virtual-time-budget=5000", "--dump-dom",
                                  f"http://127.0.0.1:{port}/"], capture_output=True, text=True, timeout=120).stderr
            m = re.search(r"(\d+) 站的图于 (\d+) ms 首次画好（画图 (\d+) ms）", out)
            if m:
                said.append((int(m[2]), int(m[3]), int(m[1])))
        proc.send_signal(signal.SIGINT)
        proc.wait(10)
    finally:
        sim.close()
        profile.cleanup()
    if not said:
        return float("inf"), float("inf"), 0
    return statistics.median(s[0] for s in said), statistics.median(s[1] for s in said), said[0][2]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--seconds", type=int, default=30, help="length of each polling run")
    parser.add_argument("--runs", type=int, default=5, help="start-up runs per program")
    parser.add_argument("--bus-seconds", type=int, default=600,
                        help="how long the window watches a bus of 30 sensors")
    parser.add_argument("--import-days", type=int, default=365,
                        help="days of 30 stations' logs the import row imports")
    args = parser.parse_args()
    targets = []

    def target(name, ok):
        targets.append((name, ok))
        return "ok" if ok else "MISSED"

    print(f"Polling fidelity, {args.seconds} s a run, replies paced at the line rate")
    print(f"{'interval':>8} {'baud':>6} {'regs':>4} | {'tool rate':>9} {'decoded':>8} "
          f"{'median':>7} {'p99':>7} | {'mbpoll rate':>11} {'median':>7} {'p99':>7}")
    cost = {}
    for interval in (50, 100):
        for baud in (9600, 19200):
            for count in (1, 10):
                nominal = 1000 / interval
                t = run_tool(args.seconds, interval, count, baud)
                m = run_mbpoll(args.seconds, interval, count, baud)
                fidelity = t["rate"] / nominal
                decoded = t["decoded"] / t["sent"] if t["sent"] else 0.0
                print(f"{interval:>6}ms {baud:>6} {count:>4} | {fidelity:>9.4f} {decoded:>8.3f} "
                      f"{t['median']:>5.1f}ms {t['p99']:>5.1f}ms | {m['rate'] / nominal:>11.4f} "
                      f"{m['median']:>5.1f}ms {m['p99']:>5.1f}ms")
                if interval == 50:
                    target(f"fidelity >= 0.995 at 50 ms ({baud} baud, {count} regs)",
                           fidelity >= 0.995)
                target(f"replies decoded 1.000 ({interval} ms, {baud} baud, {count} regs)",
                       decoded == 1.0)
                if (interval, baud, count) == (50, 9600, 1):
                    cost = {"tool": t["cpu"] / t["sent"] * 1000, "mbpoll": m["cpu_per_1000"]}

    print("\nCost at 50 ms, 9600 baud, 1 register")
    ratio = cost["tool"] / cost["mbpoll"] if cost["mbpoll"] > 0 else float("inf")
    print(f"  CPU s per 1,000 transactions: tool {cost['tool']:.3f}, mbpoll {cost['mbpoll']:.3f}, "
          f"ratio {ratio:.2f} (target <= 2: {target('CPU per 1,000 transactions <= 2x mbpoll', ratio <= 2)})")
    print(f"  instructions per decoded reply (request build + decode + box writes, callgrind): "
          f"{instructions_per_reply():,.0f}")

    s = startup_and_memory(args.runs, 3, 10)
    start_ratio = s["tool_ms"] / s["bare_ms"]
    mem_ratio = s["tool_mib"] / s["bare_mib"]
    print(f"\nStart-up and memory, medians ({args.runs} start-ups, 3 memory runs) under Xvfb")
    print(f"  launch to window shown: tool {s['tool_ms']:.0f} ms, bare Qt window {s['bare_ms']:.0f} ms, "
          f"ratio {start_ratio:.2f} (target <= 1.25: {target('start-up <= 1.25x bare Qt', start_ratio <= 1.25)})")
    print(f"  peak resident after 10 s (tool polling at 50 ms): tool {s['tool_mib']:.1f} MiB, "
          f"bare {s['bare_mib']:.1f} MiB, ratio {mem_ratio:.2f} "
          f"(target <= 1.25: {target('peak memory <= 1.25x bare Qt', mem_ratio <= 1.25)})")
    print(f"  for reference, the bare window with one Chinese label: {s['label_ms']:.0f} ms "
          f"(tool {s['tool_ms'] / s['label_ms']:.2f}x), {s['label_mib']:.1f} MiB "
          f"(tool {s['tool_mib'] / s['label_mib']:.2f}x)")

    f = run_tool(10, 50, 1, 9600, fault="flood", watch_stalls=True)
    print("\nFlood, 10 s of noise from the device")
    print(f"  longest event-loop stall {f['stall']} ms "
          f"(target < 50: {target('flood stall < 50 ms', f['stall'] < 50)}), "
          f"memory growth {f['growth_mib'] * 1024:+.0f} KiB "
          f"(target 0, read as below glibc's 128 KiB trim step: "
          f"{target('flood memory growth 0', f['growth_mib'] * 1024 < 128)})")

    median, listing = popup_ms()
    print("\nThe port list, 25 entries, under Xvfb")
    print(f"  opening: median {median:.1f} ms "
          f"(target < 20: {target('port list opens in < 20 ms', median < 20)}); "
          f"one listing of the system's ports, now done away from the GUI thread: "
          f"{listing:.1f} ms")

    floor, timeout = sweep_floor_s(9600)
    sweep = sweep_s(9600)
    print("\nSensor sweep, addresses 1 to 250 at 9600 baud, replies paced at the line rate")
    print(f"  floor 250 x (silence {inter_frame_ms(9600):.2f} ms + timeout {timeout} ms) = "
          f"{floor:.2f} s; sweep {sweep:.2f} s = {sweep / floor:.3f} x the floor "
          f"(target <= 1.3: {target('sweep <= 1.3x the line-time floor', sweep <= 1.3 * floor)})")

    print(f"\nqh74t20-cli watch --interval 0, ten registers, {args.seconds} s a run, "
          f"replies paced at the line rate with no turnaround")
    for baud in (9600, 19200):
        limit = watch_limit(baud)
        w = watch_beside_mbpoll(baud, args.seconds)
        rate, mbpoll = w["rate"]["watch"], w["rate"]["mbpoll"]
        share = rate / limit
        print(f"  {baud} baud: line limit {limit:.2f}/s ({1000 / limit:.2f} ms a reading); "
              f"watch {rate:.2f}/s = {share:.3f} of it "
              f"(target >= 0.9: {target(f'watch >= 0.9 of the line limit at {baud}', share >= 0.9)}); "
              f"mbpoll -l 10 {mbpoll:.2f}/s "
              f"(watch >= mbpoll: {target(f'watch rate >= mbpoll at {baud}', rate >= mbpoll)})")
        print(f"    CPU s per 1,000 readings, side by side: watch {w['cpu']['watch']:.3f}, "
              f"mbpoll {w['cpu']['mbpoll']:.3f}, ratio {w['ratio']:.2f} "
              f"(target <= 2: {target(f'watch CPU <= 2x mbpoll at {baud}', w['ratio'] <= 2)})")

    exchange = bus_exchange_ms(9600)
    limit = 1000 / (30 * exchange)
    print(f"\nA bus of 30 sensors at 9600 baud, qh74t20-cli watch --station 1-30 --interval 0, "
          f"ten registers, {args.seconds} s a run")
    rate = bus_watch(30, 30, args.seconds)
    print(f"  line limit 1 / (30 x {exchange:.2f} ms: request and reply {line_ms(33, 9600):.2f} ms, "
          f"two silences of 3.5 characters, {line_model(9600)['turnaround_ms']} ms turnaround) = {limit:.3f} rounds/s; "
          f"watch {rate:.3f} rounds/s = {rate / limit:.3f} of it "
          f"(target >= 0.9: {target('bus rounds >= 0.9 of the line limit', rate >= 0.9 * limit)})")
    silent = bus_watch(25, 30, args.seconds)
    print(f"  5 of the 30 silent: each of the 25 read {silent:.3f}/s = {silent / rate:.3f} of the rate "
          f"with none silent (target >= 0.75: "
          f"{target('25 answering read >= 0.75 as often with 5 silent', silent >= 0.75 * rate)})")
    w = bus_window(args.bus_seconds)
    growth = w["rss_end_mib"] - w["rss_start_mib"]
    print(f"  the window's 总线监视 at that pace (the illuminance alone) for {args.bus_seconds} s: "
          f"{w['readings_per_s']:.1f} readings/s, longest event-loop stall {w['stall_ms']:.0f} ms "
          f"(target < 50: {target('bus window stall < 50 ms', w['stall_ms'] < 50)}), "
          f"memory {w['rss_start_mib']:.1f} -> {w['rss_end_mib']:.1f} MiB, growth {growth * 1024:+.0f} KiB "
          f"(target < 2 MiB: {target('bus window memory growth < 2 MiB', growth < 2)})")

    print(f"\nqh74t20-cli watch --interval 0 at 9600 baud publishing to a local mosquitto, "
          f"beside the same watch without it, {args.seconds} s each")
    plain = watch_cost(args.seconds, [])
    broker = Broker()
    try:
        mqtt = watch_cost(args.seconds, ["--mqtt", f"mqtt://127.0.0.1:{broker.port}"])
        # Shown beside the default: most of the extra is the loopback TCP send of each
        # PUBLISH, which QoS 0 keeps, so this says how much of it the PUBACK is.
        qos0 = watch_cost(args.seconds, ["--mqtt", f"mqtt://127.0.0.1:{broker.port}", "--mqtt-qos", "0"])
    finally:
        broker.close()
    extra = mqtt["cpu"] / plain["cpu"] - 1
    p99 = re.search(r"within ([0-9.]+) ms \(p99\)", mqtt["err"])
    p99 = float(p99[1]) if p99 else float("inf")
    print(f"  CPU s per 1,000 readings: plain {plain['cpu']:.3f}, publishing {mqtt['cpu']:.3f}, "
          f"{extra * 100:+.1f}% (target <= +25%: {target('MQTT costs <= 25% more CPU a reading', extra <= 0.25)})")
    print(f"  at --mqtt-qos 0, beside it: {qos0['cpu']:.3f}, {(qos0['cpu'] / plain['cpu'] - 1) * 100:+.1f}%")
    print(f"  readings a second: plain {plain['rate']:.2f}, publishing {mqtt['rate']:.2f} "
          f"(target: not lower: {target('MQTT does not lower the reading rate', mqtt['rate'] >= 0.99 * plain['rate'])})")
    print(f"  a decoded reply to the broker holding it: p99 {p99:.1f} ms "
          f"(target < 10 ms: {target('MQTT p99 to the broker < 10 ms', p99 < 10)})")

    line = network_watch(args.seconds, "line")
    print(f"\nwatch of 10 stations at 9600 baud, --interval 0, {args.seconds} s each: on the line "
          f"{line:.3f} rounds/s")
    for kind, name in (("tcp", "through ser2net (tcp://)"), ("modbus-tcp", "through a Modbus TCP gateway (modbus-tcp://)")):
        rate = network_watch(args.seconds, kind)
        print(f"  {name}: {rate:.3f} rounds/s = {rate / line:.3f} of the line "
              f"(target >= 0.9: {target(f'watch {kind} >= 0.9 of the line', rate >= 0.9 * line)})")

    per_request, fetched = page_cost()
    print(f"\nThe status page's update (/api/stations) and the page, watch --http of 30 stations "
          f"at 9600 baud, {fetched} requests")
    print(f"  CPU of the watch per request, above the bus's own: {per_request:.3f} ms "
          f"(target <= 0.5 ms: {target('/api/stations at 30 stations <= 0.5 ms CPU a request', per_request <= 0.5)})")

    exchange = bus_exchange_ms(9600)
    print(f"\nwatch of 30 stations at 9600 baud serving Modbus TCP (--serve), {args.seconds} s each; "
          f"a transaction of ten registers takes {exchange:.2f} ms on the line")
    for pause, label in ((100, "a SCADA asking one station every 100 ms"), (0, "a client asking flat out")):
        r = served_watch(args.seconds, ["poll", str(pause), "1", *map(str, range(1, 31))])
        p99 = re.search(r"waited for the line within ([0-9.]+) ms \(p99\)", r["err"])
        p99 = float(p99[1]) if p99 else float("inf")
        line = f"  {label}: {r['said'].strip()}; waited for the line {p99:.1f} ms (p99) = {p99 / exchange:.2f} transactions"
        if pause:
            line += f" (target <= 2: {target('a served request waits <= 2 transactions (p99)', p99 <= 2 * exchange)})"
        else:
            # The watch keeps over half its pace whatever the clients ask: one of theirs for
            # two of its own at most.
            own = r["own"] / args.seconds
            limit = 1000 / exchange
            line += (f"; the watch's own readings {own:.1f}/s of the line's {limit:.1f}/s "
                     f"(target >= 0.5: {target('the watch keeps over half its pace beside a client flat out', own >= 0.5 * limit)})")
        print(line)
    r = served_watch(args.seconds, ["poll", "0", "10", *map(str, range(1, 31))], extra=["--serve-cache", "2000"],
                     interval=1000)
    asked = re.search(r"requests (\d+)", r["said"])
    extra = r["line_requests"] - r["own"]
    print(f"  --serve-cache 2000 beside a watch of one round a second, a client reading registers 0 "
          f"to 9 flat out: {asked[1] if asked else 0} requests answered; requests on the line "
          f"{r['line_requests']}, the watch's own readings {r['own']}: {extra} for the client "
          f"(target 0: {target('cached reads cost no transaction on the line', extra == 0)})")

    print(f"\nThe light record (--history), watch of 30 stations at 9600 baud as fast as the line "
          f"allows, {max(args.seconds, 65)} s, with and without side by side, three times, the medians")
    folder = tempfile.TemporaryDirectory()
    try:
        # This machine's pace drifts between runs by more than the 5% asked of the record,
        # so the two watches run at once, each on its own simulator, meeting the same
        # pace; the median of three such pairs is taken.
        pairs = []
        for n in range(3):
            pair = {}
            runs = [threading.Thread(target=lambda: pair.update(plain=bus_cost(args.seconds, []))),
                    threading.Thread(target=lambda n=n: pair.update(kept=bus_cost(
                        args.seconds, ["--history", os.path.join(folder.name, f"cpu{n}.db")])))]
            for r in runs:
                r.start()
            for r in runs:
                r.join()
            pairs.append(pair)
        plain = {k: statistics.median(p["plain"][k] for p in pairs) for k in ("cpu", "rate")}
        kept = {k: statistics.median(p["kept"][k] for p in pairs) for k in ("cpu", "rate")}
        extra = statistics.median(p["kept"]["cpu"] / p["plain"]["cpu"] - 1 for p in pairs)
        print(f"  CPU s per 1,000 readings: without {plain['cpu']:.3f}, with the record {kept['cpu']:.3f}, "
              f"{extra * 100:+.1f}% (target <= +5%: {target('the light record costs <= 5% more CPU a reading', extra <= 0.05)}); "
              f"readings a second {plain['rate']:.1f} and {kept['rate']:.1f}")
        month = os.path.join(folder.name, "month.db")
        month_of_minutes(month)
        seconds, rows = history_query(month)
        print(f"  history --every minute of 30 stations x 35 days, as CSV to a file: {rows} rows in {seconds:.2f} s "
              f"(target < 1 s: {target('a month of 30 stations minutes queried < 1 s', seconds < 1)})")
        t0 = time.monotonic()
        subprocess.run([CLI, "history", "--history", month, "--csv"], capture_output=True, check=True)
        print(f"  history of those 35 days by the day (lux-hours, DLI, coverage): {time.monotonic() - t0:.2f} s")
        size = sum(os.path.getsize(month + ext) for ext in ("", "-wal") if os.path.exists(month + ext))
        print(f"  the store: {size / 1e6:.1f} MB for 30 stations x 35 days of minutes, "
              f"{size / (30 * 35) / 1024:.1f} KiB a station-day (its hours and days kept beyond, "
              f"{24 * 64 / 1024:.1f} KiB or so a station-day)")
        at, draw, drawn = charts_first_draw(month)
        print(f"  the status page in headless chromium, {drawn} stations: charts first drawn at {at:.0f} ms "
              f"from the navigation, the drawing {draw:.0f} ms "
              f"(target < 1 s: {target('the page first draws 30 stations charts < 1 s', at < 1000)})")
        quiet, busy, asked, failed = history_beside_bus(month, min(args.seconds, 20))
        print(f"  a watch of 30 stations at 19200 baud on that record, 16 clients looping the page's "
              f"24-hour request: the line's pace {busy:.1f} requests/s against {quiet:.1f} quiet, "
              f"{busy / quiet:.2f} of it (target >= 0.9: "
              f"{target('the page history keeps 0.9 of the line pace', busy >= 0.9 * quiet)}); "
              f"{asked} requests, {failed} without a whole answer "
              f"(target 0: {target('every history request under the bound answered', failed == 0)})")
        peak, took, gap, slowest = a_year_imported(args.import_days)
        print(f"  history --import of 30 stations x {args.import_days} days, a reading a minute: {took:.0f} s, "
              f"peak {peak:.0f} MiB resident (target < 200: "
              f"{target('an import of a year stays under 200 MB', peak < 200)}); the next watch's longest gap "
              f"between readings {gap:.0f} ms, its response p95 {slowest} ms")
    finally:
        folder.cleanup()

    print("\nZones: the light sum steering lamps")
    folder = tempfile.TemporaryDirectory()
    try:
        took, days = replay_month(folder.name)
        print(f"  control --replay of 12 zones x 35 days of greenhouse light: {days} zone-days in {took:.2f} s "
              f"(target < 1 s: {target('a replay of 35 days x 12 zones < 1 s', took < 1)})")
        pairs = []
        for n in range(3):
            pair = {}
            runs = [threading.Thread(target=lambda: pair.update(plain=zones_cost(args.seconds, folder.name, False))),
                    threading.Thread(target=lambda: pair.update(zoned=zones_cost(args.seconds, folder.name, True)))]
            for r in runs:
                r.start()
            for r in runs:
                r.join()
            pairs.append(pair)
        extra = statistics.median(p["zoned"]["cpu"] / p["plain"]["cpu"] - 1 for p in pairs)
        plain = statistics.median(p["plain"]["cpu"] for p in pairs)
        zoned = statistics.median(p["zoned"]["cpu"] for p in pairs)
        print(f"  the watch of 24 stations with the record, CPU s per 1,000 readings: without zones {plain:.3f}, "
              f"with 12 live zones {zoned:.3f}, {extra * 100:+.1f}% "
              f"(target <= +5%: {target('12 live zones cost <= 5% more CPU a reading', extra <= 0.05)})")
    finally:
        folder.cleanup()

    print("\nA small box: the service's package on a minimal Debian 12, and the service's memory")
    packages = subprocess.run([os.path.join(ROOT, "scripts/package.sh"), BUILD], capture_output=True,
                              text=True, check=True).stdout.split()[-2:]
    previous = subprocess.run([os.path.join(ROOT, "scripts/previous-package.sh")], capture_output=True,
                              text=True, check=True).stdout.split()[-1]
    root = minimal_debian(os.path.join(BUILD, "bench-debian"))
    for label, debs in (("1.2.0, the single package", [previous]),
                        ("qh74t20-cli alone", packages[:1]),
                        ("qh74t20-cli and qh74t20-tool", packages)):
        fetched, disk = installed_mb(root, debs)
        print(f"  {label:<30} {fetched:>7.1f} MB to download, {disk:>7.1f} MB on disk")
    rss, peak = service_memory(args.bus_seconds // 5)
    print(f"  the watch of 30 stations with the record and the page, {args.bus_seconds // 5} s: "
          f"{rss:.1f} MiB resident, peak {peak:.1f} MiB")

    missed = [name for name, ok in targets if not ok]
    print(f"\nTargets: {len(targets) - len(missed)} of {len(targets)} met" +
          ("" if not missed else "; missed: " + "; ".join(missed)))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
