#!/usr/bin/python3
"""Modbus TCP clients for the watch's server.

    modbus_client.py pymodbus PORT COUNT STATION...
        Debian's pymodbus as a second client we did not write: COUNT reads of register 0
        of the stations in turn; prints "ok N" or "wrong STATION VALUE", and "exception
        STATION CODE" for each refusal.
    modbus_client.py pipeline PORT COUNT STATION
        COUNT reads sent at once, each with its own transaction id; prints the exception
        codes and the transaction ids of the replies, in order ("tid 1 ok", "tid 2 ex 6").
    modbus_client.py garbage PORT
        sends bytes that are no Modbus; prints "closed" when the server hangs up.
    modbus_client.py hangup PORT STATION
        asks a station that does not answer and hangs up while the request is on the line.
    modbus_client.py poll PORT SECONDS PAUSE_MS COUNT STATION...
        a SCADA's poll: COUNT registers from 0 of the stations in turn, PAUSE_MS between
        requests, for SECONDS; prints "requests N exceptions E".
    modbus_client.py check PORT COUNT SILENT STATION...
        COUNT reads of registers 0 to 9 of the stations in turn, and now and then of the
        station SILENT, where no sensor is; prints "ok N silent S slowest_silent_ms T", or
        "wrong STATION VALUE" for a register 0 that is not 1111 times the station.
"""
import logging
import socket
import struct
import sys
import time


def pymodbus(port, count, stations):
    logging.disable(logging.CRITICAL)
    from pymodbus.client import ModbusTcpClient
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=3)
    client.connect()
    ok = 0
    for i in range(count):
        station = stations[i % len(stations)]
        reply = client.read_holding_registers(0, 1, slave=station)
        if reply.isError():
            print(f"exception {station} {getattr(reply, 'exception_code', '?')}", flush=True)
        elif reply.registers[0] != 1111 * station:
            print(f"wrong {station} {reply.registers[0]}", flush=True)
        else:
            ok += 1
    print(f"ok {ok}", flush=True)


def pipeline(port, count, station):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"".join(struct.pack(">HHHBBHH", tid, 0, 6, station, 3, 0, 1) for tid in range(1, count + 1)))
    data = b""
    s.settimeout(10)
    answered = 0
    while answered < count:
        data += s.recv(4096)
        while len(data) >= 7:
            tid, _, length = struct.unpack(">HHH", data[:6])
            if len(data) < 6 + length:
                break
            pdu = data[7:6 + length]
            data = data[6 + length:]
            answered += 1
            print(f"tid {tid} " + (f"ex {pdu[1]}" if pdu[0] & 0x80 else "ok"), flush=True)


def garbage(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET / HTTP/1.0\r\n\r\n" * 4)
    s.settimeout(5)
    try:
        print("closed" if s.recv(100) == b"" else "answered", flush=True)
    except ConnectionResetError:
        print("closed", flush=True)


def hangup(port, station):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(struct.pack(">HHHBBHH", 1, 0, 6, station, 3, 0, 1))
    time.sleep(0.02)
    s.close()
    print("gone", flush=True)


def ask(s, tid, station, count):
    """One read of count registers from 0: the reply's PDU."""
    s.sendall(struct.pack(">HHHBBHH", tid & 0xFFFF, 0, 6, station, 3, 0, count))
    data = b""
    while len(data) < 6 or len(data) < 6 + struct.unpack(">H", data[4:6])[0]:
        chunk = s.recv(512)
        if not chunk:
            raise ConnectionError("the server hung up")
        data += chunk
    if struct.unpack(">H", data[:2])[0] != tid & 0xFFFF:
        raise ValueError("a reply with another transaction id")
    return data[7:]


def poll(port, seconds, pause_ms, count, stations):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    requests = exceptions = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pdu = ask(s, requests, stations[requests % len(stations)], count)
        requests += 1
        exceptions += pdu[0] & 0x80 != 0
        time.sleep(pause_ms / 1000)
    print(f"requests {requests} exceptions {exceptions}", flush=True)


def check(port, count, silent, stations):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    ok = silent_count = 0
    slowest = 0.0
    for i in range(count):
        if i % 50 == 49:
            t0 = time.monotonic()
            pdu = ask(s, i, silent, 10)
            slowest = max(slowest, (time.monotonic() - t0) * 1000)
            if pdu[:2] != bytes([0x83, 0x0B]):
                print(f"wrong {silent} {pdu.hex()}", flush=True)
                return
            silent_count += 1
            continue
        station = stations[i % len(stations)]
        pdu = ask(s, i, station, 10)
        value = struct.unpack(">H", pdu[2:4])[0] if pdu[0] == 3 and pdu[1] == 20 else None
        if value != 1111 * station % 65536:
            print(f"wrong {station} {pdu.hex()}", flush=True)
            return
        ok += 1
    print(f"ok {ok} silent {silent_count} slowest_silent_ms {slowest:.1f}", flush=True)


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "pymodbus":
        pymodbus(port, int(sys.argv[3]), [int(s) for s in sys.argv[4:]])
    elif mode == "pipeline":
        pipeline(port, int(sys.argv[3]), int(sys.argv[4]))
    elif mode == "poll":
        poll(port, float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), [int(s) for s in sys.argv[6:]])
    elif mode == "check":
        check(port, int(sys.argv[3]), int(sys.argv[4]), [int(s) for s in sys.argv[5:]])
    elif mode == "garbage":
        garbage(port)
    else:
        hangup(port, int(sys.argv[3]))


if __name__ == "__main__":
    main()
