"""A Modbus TCP board served by Debian's pymodbus, as an independent peer.

Usage: /usr/bin/python3 pymodbus_board.py HOST PORT [sparse] REG=VALUE...
Serves the given input registers to unit identifier 1 only (with "sparse"
only those, any other register is an illegal data address); prints
"listening on HOST:PORT" when ready (PORT 0 picks a free one) and stops on
SIGTERM or SIGINT.
"""
import asyncio
import logging
import signal
import sys
import types

# The server module imports the serial-line packages even for TCP; stand in
# for them when they are not installed (nothing here touches a serial line).
for name in ("serial", "serial_asyncio"):
    try:
        __import__(name)
    except ImportError:
        stub = types.ModuleType(name)
        stub.create_serial_connection = None
        sys.modules[name] = stub

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext, ModbusSparseDataBlock)
from pymodbus.server.async_io import ModbusTcpServer


async def main():
    logging.disable(logging.CRITICAL)  # no noise about handlers cancelled at exit
    host, port = sys.argv[1], int(sys.argv[2])
    args = sys.argv[3:]
    sparse = bool(args) and args[0] == "sparse"
    if sparse:
        args = args[1:]
    given = {int(reg): int(value) for reg, value in (item.split("=") for item in args)}
    if sparse:
        block = ModbusSparseDataBlock(given)
    else:
        registers = [0] * 16
        for reg, value in given.items():
            registers[reg] = value
        block = ModbusSequentialDataBlock(0, registers)
    unit = ModbusSlaveContext(ir=block, zero_mode=True)
    context = ModbusServerContext(slaves={1: unit}, single=False)
    server = ModbusTcpServer(context, address=(host, port), allow_reuse_address=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    bound = server.server.sockets[0].getsockname()[1]
    print(f"listening on {host}:{bound}", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    server.server.close()
    task.cancel()


if __name__ == "__main__":
    asyncio.run(main())
