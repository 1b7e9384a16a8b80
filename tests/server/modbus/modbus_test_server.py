#!/usr/bin/python3
"""A Modbus TCP server for the tests, on the Debian python3-pymodbus 3.0 API.

Usage: modbus_test_server.py PORT   (0: any free port)
Prints "PORT n" once listening. Reads commands on stdin, one a line, and
answers each with "OK ..." on stdout:
  set TABLE ADDRESS V...   TABLE is c, d, i or h; values are integers
  get TABLE ADDRESS COUNT  -> "OK v v v"
  lock ADDRESS             writes to this holding register are refused
                           (illegal data address), reads still answer
  readat ADDRESS           -> "OK ms": the wall-clock time (Unix ms) of the
                           first request that read this holding register
                           after it was last set, or "OK none"
Addresses 0..999 exist in every table; anything beyond is an illegal address.
"""
import asyncio
import logging
import sys
import threading
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer

SIZE = 1000
WRITE_CODES = (5, 6, 15, 16)


class LockingContext(ModbusSlaveContext):
    """Refuses writes to locked holding registers."""

    locked = set()
    # Holding register -> when a request first read it since it was set (None: not yet).
    read_at = {}

    def getValues(self, fc_as_hex, address, count=1):
        if fc_as_hex == 3:
            now = time.time() * 1000
            for a in range(address, address + count):
                if a in self.read_at and self.read_at[a] is None:
                    self.read_at[a] = now
        return super().getValues(fc_as_hex, address, count)

    def validate(self, fc_as_hex, address, count=1):
        if fc_as_hex in WRITE_CODES and fc_as_hex in (6, 16):
            if any(a in self.locked for a in range(address, address + count)):
                return False
        return super().validate(fc_as_hex, address, count)


def main():
    # The exceptions the tests provoke are not news.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    port = int(sys.argv[1])
    slave = LockingContext(
        di=ModbusSequentialDataBlock(0, [0] * SIZE),
        co=ModbusSequentialDataBlock(0, [0] * SIZE),
        hr=ModbusSequentialDataBlock(0, [0] * SIZE),
        ir=ModbusSequentialDataBlock(0, [0] * SIZE),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves=slave, single=True)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = ModbusTcpServer(context, address=("127.0.0.1", port), allow_reuse_address=True, loop=loop)
    stores = {"c": 1, "d": 2, "h": 3, "i": 4}

    def commands():
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            try:
                if words[0] == "set":
                    values = [int(w) for w in words[3:]]
                    asyncio.run_coroutine_threadsafe(
                        _set(slave, stores[words[1]], int(words[2]), values), loop).result()
                    print("OK", flush=True)
                elif words[0] == "get":
                    fut = asyncio.run_coroutine_threadsafe(
                        _get(slave, stores[words[1]], int(words[2]), int(words[3])), loop)
                    print("OK " + " ".join(str(int(v)) for v in fut.result()), flush=True)
                elif words[0] == "readat":
                    at = LockingContext.read_at.get(int(words[1]))
                    print("OK " + ("none" if at is None else "%.3f" % at), flush=True)
                elif words[0] == "lock":
                    LockingContext.locked.add(int(words[1]))
                    print("OK", flush=True)
                else:
                    print("ERR unknown command", flush=True)
            except Exception as exc:  # a test's typo must not end the server
                print("ERR " + str(exc), flush=True)
        loop.call_soon_threadsafe(loop.stop)

    async def serve():
        task = loop.create_task(server.serve_forever())
        await server.serving
        print("PORT %d" % server.server.sockets[0].getsockname()[1], flush=True)
        threading.Thread(target=commands, daemon=True).start()
        await task

    try:
        loop.run_until_complete(serve())
    except RuntimeError:
        pass  # stopped by the end of stdin


async def _set(slave, fc, address, values):
    slave.setValues(fc, address, values)
    if fc == 3:
        for a in range(address, address + len(values)):
            LockingContext.read_at[a] = None


async def _get(slave, fc, address, count):
    # The test's own look is no request of a client.
    return ModbusSlaveContext.getValues(slave, fc, address, count)


if __name__ == "__main__":
    main()
