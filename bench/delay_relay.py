#!/usr/bin/env python3
"""A TCP relay on loopback that gives a network round trip to what passes it.

    delay_relay.py --rtt-ms 30 [--connect] TARGET_PORT [TARGET_PORT ...]

For every target port on 127.0.0.1 it listens on a free loopback port and
prints one line "relay PORT=TARGET_PORT ..." (in the order given) once all
listen. Every connection accepted is carried on one connection of its own to
the target (so the target still sees one connection per client connection),
and every chunk read on either side is handed to the other side half a round
trip later, in order. TLS passes through untouched: the relay sees bytes.

--connect also charges the TCP handshake: nothing of a new connection
reaches the target before one round trip after it was accepted (the client's
connect() itself returns at once on loopback).

It ends on SIGTERM or SIGINT, or when its parent process has gone (checked
every second), so a script that dies leaves no relay behind.
"""

import argparse
import asyncio
import os
import signal
import socket
import sys


class Pipe:
    """One direction of a connection: chunks delivered `delay` seconds after
    they were read, never before `not_before`, in order."""

    def __init__(self, reader, writer, delay, not_before):
        self.reader = reader
        self.writer = writer
        self.delay = delay
        self.not_before = not_before
        self.queue = asyncio.Queue()

    async def read_side(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                data = await self.reader.read(65536)
                due = max(loop.time(), self.not_before) + self.delay
                await self.queue.put((due, data))
                if not data:
                    return
        except (ConnectionError, OSError):
            await self.queue.put((loop.time(), None))

    async def write_side(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                due, data = await self.queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:  # the other side broke: so does this one
                    self.writer.transport.abort()
                    return
                if not data:
                    if self.writer.can_write_eof():
                        self.writer.write_eof()
                    return
                self.writer.write(data)
                await self.writer.drain()
        except (ConnectionError, OSError):
            pass


async def carry(client_reader, client_writer, target_port, delay, connect_rtt):
    loop = asyncio.get_running_loop()
    accepted = loop.time()
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.transport.abort()
        return
    for w in (client_writer, server_writer):
        sock = w.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    up = Pipe(client_reader, server_writer, delay, accepted + connect_rtt)
    down = Pipe(server_reader, client_writer, delay, 0.0)
    try:
        await asyncio.gather(up.read_side(), up.write_side(), down.read_side(), down.write_side())
    except asyncio.CancelledError:  # the relay is ending
        pass
    for w in (client_writer, server_writer):
        w.close()


async def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rtt-ms", type=float, required=True)
    ap.add_argument("--connect", action="store_true", help="charge one round trip for the TCP handshake")
    ap.add_argument("targets", type=int, nargs="+")
    args = ap.parse_args()
    delay = args.rtt_ms / 2000.0
    connect_rtt = args.rtt_ms / 1000.0 if args.connect else 0.0

    servers, ports = [], []
    for target in args.targets:
        server = await asyncio.start_server(
            lambda r, w, t=target: carry(r, w, t, delay, connect_rtt), "127.0.0.1", 0)
        servers.append(server)
        ports.append(server.sockets[0].getsockname()[1])
    print("relay " + " ".join(f"{p}={t}" for p, t in zip(ports, args.targets)), flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    parent = os.getppid()
    while not stop.is_set():
        try:
            await asyncio.wait_for(stop.wait(), 1.0)
        except asyncio.TimeoutError:
            if os.getppid() != parent:
                break
    for server in servers:
        server.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
