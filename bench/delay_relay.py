#!/usr/bin/env python3
"""A TCP relay that delays every byte by a fixed one-way time, for bench/latency.sh.

delay_relay.py LISTEN_PORT TARGET_PORT ONE_WAY_MS
Listens on 127.0.0.1:LISTEN_PORT and relays each connection to 127.0.0.1:TARGET_PORT. Data
read in either direction is written on ONE_WAY_MS later, in order, with no limit on the rate:
a connection's round trip is 2 x ONE_WAY_MS plus the relay's own time, as across a network of
that latency and ample bandwidth. Connecting costs a round trip too (the reply to a new
connection is held back by ONE_WAY_MS each way).
"""
import asyncio
import sys


async def carry(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read():
        while True:
            data = await reader.read(1 << 16)
            await queue.put((loop.time() + delay, data))
            if not data:
                return

    async def write():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(read(), write())
    except (ConnectionError, OSError):
        pass


async def main():
    listen, target, delay = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000

    async def serve(client_reader, client_writer):
        # The connection's set-up costs its round trip: the client's SYN one way, the answer back.
        await asyncio.sleep(2 * delay)
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(
            carry(client_reader, server_writer, delay), carry(server_reader, client_writer, delay)
        )
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(serve, "127.0.0.1", listen, backlog=256)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
