#!/usr/bin/env python3
"""A Modbus TCP gateway in front of an RTU line, as the test's own stand-in for one: each
MBAP request goes to the station of its unit id as an RTU frame, one at a time, and the
RTU reply, told by its function code, byte count and CRC, goes back with the request's
transaction id. A station that does not answer gets exception 0x0B, as a gateway says.

    modbus_gateway.py PORT DEVICE [TIMEOUT_MS]

Prints "ready" once it listens. Python's standard library only.
"""
import os
import selectors
import socket
import struct
import sys
import termios
import time
import tty


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return struct.pack("<H", crc)


def reply_length(frame):
    """The length of the RTU reply that begins frame, or None while too short to tell."""
    if len(frame) < 2:
        return None
    function = frame[1]
    if function & 0x80:
        return 5
    if function in (1, 2, 3, 4):
        return 5 + frame[2] if len(frame) >= 3 else None
    return 8


def ask(line, rtu, timeout):
    """The station's RTU reply to rtu, or None."""
    termios.tcflush(line, termios.TCIFLUSH)
    os.write(line, rtu)
    reply = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            reply += os.read(line, 256)
        except BlockingIOError:
            time.sleep(0.0005)
            continue
        length = reply_length(reply)
        if length and len(reply) >= length:
            frame = reply[:length]
            return frame if crc16(frame[:-2]) == frame[-2:] else None
    return None


def main():
    port, device = int(sys.argv[1]), sys.argv[2]
    timeout = (int(sys.argv[3]) if len(sys.argv) > 3 else 500) / 1000
    line = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(line)
    server = socket.create_server(("127.0.0.1", port))
    server.setblocking(False)
    sel = selectors.DefaultSelector()
    sel.register(server, selectors.EVENT_READ)
    buffers = {}
    print("ready", flush=True)
    while True:
        for key, _ in sel.select():
            if key.fileobj is server:
                client, _ = server.accept()
                client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                sel.register(client, selectors.EVENT_READ)
                buffers[client] = b""
                continue
            client = key.fileobj
            data = client.recv(4096)
            if not data:
                sel.unregister(client)
                buffers.pop(client, None)
                client.close()
                continue
            buffers[client] += data
            while len(buffers[client]) >= 7:
                tid, _, length, unit = struct.unpack(">HHHB", buffers[client][:7])
                if len(buffers[client]) < 6 + length:
                    break
                pdu = buffers[client][7:6 + length]
                buffers[client] = buffers[client][6 + length:]
                rtu = bytes([unit]) + pdu
                reply = ask(line, rtu + crc16(rtu), timeout)
                answer = reply[1:-2] if reply else bytes([pdu[0] | 0x80, 0x0B])
                client.sendall(struct.pack(">HHHB", tid, 0, len(answer) + 1, unit) + answer)


if __name__ == "__main__":
    main()
