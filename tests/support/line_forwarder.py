#!/usr/bin/env python3
"""The test's own stand-in for what sits between the tool and an RS-485 line on a network,
for the faults a real serial server does not make on demand. Python's standard library only.

    line_forwarder.py server PORT DEVICE [--split] [--merge] [--echo] [--late MS]
        a serial server in transparent mode: bytes pass between one TCP client and the
        device; --split sends each reply a byte at a time, --merge holds every other reply
        and sends it with the next one in one write, --echo sends each request back
        first, as a half-duplex converter does, --late delays each reply by MS.
    line_forwarder.py dtu HOST PORT DEVICE [--id TEXT] [--heartbeat TEXT] [--every S]
        a DTU that dials out to HOST:PORT, says TEXT first, sends its heartbeat every S
        seconds, and passes bytes between the connection and the device.

Prints "ready" once it listens or is connected; "hung up" when the far end closes.
"""
import argparse
import os
import selectors
import socket
import sys
import time
import tty


def open_line(device):
    line = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(line)
    return line


def read_all(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            return data
        if not chunk:
            return data
        data += chunk


class Server:
    def __init__(self, args):
        self.args = args
        self.line = open_line(args.device)
        self.listener = socket.create_server(("127.0.0.1", args.port))
        self.client = None
        self.held = b""      # a reply held back to be merged with the next
        self.replies = 0
        self.pending = []    # (due, bytes) replies delayed

    def send(self, data):
        if self.args.split:
            for i in range(len(data)):
                self.client.sendall(data[i:i + 1])
                time.sleep(0.002)
        else:
            self.client.sendall(data)

    def reply(self, data):
        """A reply from the line, on its way to the client with the faults asked for."""
        self.replies += 1
        if self.args.merge and self.replies % 2 == 1:
            self.held += data
            return
        data, self.held = self.held + data, b""
        if self.args.late:
            self.pending.append((time.monotonic() + self.args.late / 1000, data))
        else:
            self.send(data)

    def run(self):
        print("ready", flush=True)
        sel = selectors.DefaultSelector()
        sel.register(self.listener, selectors.EVENT_READ, "accept")
        sel.register(self.line, selectors.EVENT_READ, "line")
        quiet_since = None
        from_line = b""
        while True:
            for key, _ in sel.select(timeout=0.002):
                if key.data == "accept":
                    client, _ = self.listener.accept()
                    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    if self.client:
                        sel.unregister(self.client)
                        self.client.close()
                    self.client = client
                    sel.register(client, selectors.EVENT_READ, "client")
                elif key.data == "client":
                    data = self.client.recv(4096)
                    if not data:
                        sel.unregister(self.client)
                        self.client.close()
                        self.client = None
                        continue
                    if self.args.echo:
                        self.client.sendall(data)
                    os.write(self.line, data)
                else:
                    from_line += read_all(self.line)
                    quiet_since = time.monotonic()
            # A reply is what came from the line until a few ms of silence.
            if from_line and quiet_since and time.monotonic() - quiet_since > 0.004:
                if self.client:
                    self.reply(from_line)
                from_line = b""
            now = time.monotonic()
            while self.pending and self.pending[0][0] <= now and self.client:
                self.send(self.pending.pop(0)[1])


def dtu(args):
    line = open_line(args.device)
    conn = socket.create_connection((args.host, args.port))
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if args.id:
        conn.sendall(args.id.encode())
    print("ready", flush=True)
    sel = selectors.DefaultSelector()
    sel.register(conn, selectors.EVENT_READ, "conn")
    sel.register(line, selectors.EVENT_READ, "line")
    next_beat = time.monotonic() + args.every
    from_line, quiet_since = b"", None
    while True:
        for key, _ in sel.select(timeout=0.002):
            if key.data == "conn":
                data = conn.recv(4096)
                if not data:
                    print("hung up", flush=True)
                    return
                os.write(line, data)
            else:
                from_line += read_all(line)
                quiet_since = time.monotonic()
        if from_line and time.monotonic() - quiet_since > 0.004:
            conn.sendall(from_line)
            from_line = b""
        if args.heartbeat and time.monotonic() >= next_beat and not from_line:
            conn.sendall(args.heartbeat.encode())
            next_beat = time.monotonic() + args.every


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="mode", required=True)
    s = sub.add_parser("server")
    s.add_argument("port", type=int)
    s.add_argument("device")
    s.add_argument("--split", action="store_true")
    s.add_argument("--merge", action="store_true")
    s.add_argument("--echo", action="store_true")
    s.add_argument("--late", type=float, default=0)
    d = sub.add_parser("dtu")
    d.add_argument("host")
    d.add_argument("port", type=int)
    d.add_argument("device")
    d.add_argument("--id", default="")
    d.add_argument("--heartbeat", default="")
    d.add_argument("--every", type=float, default=0.3)
    args = parser.parse_args()
    if args.mode == "server":
        Server(args).run()
    else:
        dtu(args)


if __name__ == "__main__":
    sys.exit(main())
