#!/usr/bin/python3
"""A Modbus TCP server of Debian's pymodbus, a real peer we did not write: units 1 and 2
hold ten holding registers each, as a QH74T20 does, register 0 being 1111 and 2222.

    modbus_server.py PORT

Prints "ready" once it listens.
"""
import logging
import sys
import threading

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartTcpServer


def main():
    logging.disable(logging.CRITICAL)
    port = int(sys.argv[1])
    slaves = {}
    for unit in (1, 2):
        registers = [1111 * unit, 505, 10000, 0, 20000, 813, 4065, 0, 65535, 1]
        # pymodbus's blocks count from 1: address 0 is the block's second value.
        slaves[unit] = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [0] + registers),
                                          zero_mode=False)
    threading.Timer(0.5, lambda: print("ready", flush=True)).start()
    StartTcpServer(context=ModbusServerContext(slaves=slaves, single=False),
                   address=("127.0.0.1", port))


if __name__ == "__main__":
    main()
