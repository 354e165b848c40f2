"""Ten phones sign in to the web remote one after another while 250 other loopback addresses keep
it flooded with connections that never sign in, each held 5 s whatever the remote does.

Each phone does what the page does: it loads the page, opens its socket, and sends its PIN once
the user has typed it; here that is once the remote has taken a few hundred flood connections
after the phone's own, so a phone that holds its place is shown to hold it against the whole
table turned over many times. Signed-in phones stay and answer pings, as the page does.

Prints one line per phone ("phone N page 200 OK signed in" or what went wrong), then
"signed in K of 10". The flood is bounded: at most 17,500 connections, stopped when the phones
are done. Everything goes to loopback addresses only."""

import asyncio
import base64
import json
import os
import struct
import sys

port, pin = int(sys.argv[1]), sys.argv[2]
ATTACKERS = ["127.0.0.%d" % n for n in range(2, 252)]
PHONES = ["127.0.1.%d" % n for n in range(1, 11)]
WORKERS = 4  # per attacking address
HOLD = 5.0
MOST = 17500
# Flood connections the remote takes after a phone's socket before the phone sends its PIN.
TYPING = 300
# Only ends a run that is failing anyway.
FAILING = 120.0

TEXT, CLOSE, PING, PONG = 1, 8, 9, 10
HOST = "127.0.0.1:%d" % port


def frame(opcode, payload):
    key = os.urandom(4)
    n = len(payload)
    head = bytes([0x80 | opcode]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack("!H", n))
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def upgrade():
    key = base64.b64encode(os.urandom(16))
    return (b"GET /ws HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\nOrigin: http://" + HOST.encode()
            + b"\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key
            + b"\r\nSec-WebSocket-Version: 13\r\n\r\n")


async def read_frame(reader):
    head = await reader.readexactly(2)
    n = head[1] & 0x7F
    if n == 126:
        n = struct.unpack("!H", await reader.readexactly(2))[0]
    elif n == 127:
        n = struct.unpack("!Q", await reader.readexactly(8))[0]
    return head[0] & 0x0F, await reader.readexactly(n)


class Flood:
    def __init__(self):
        self.opened = 0
        self.taken = 0  # upgrades the remote answered
        self.stop = asyncio.Event()

    async def worker(self, address):
        while not self.stop.is_set() and self.opened < MOST:
            self.opened += 1
            try:
                reader, writer = await asyncio.wait_for(
                    asyncio.open_connection("127.0.0.1", port, local_addr=(address, 0)), FAILING)
            except (OSError, asyncio.TimeoutError):
                continue
            try:
                writer.write(upgrade())
                head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), HOLD)
                if head.startswith(b"HTTP/1.1 101"):
                    self.taken += 1
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
                pass
            # Held, unsigned and unread, whatever the remote does with it.
            await asyncio.sleep(HOLD)
            writer.close()

    async def until_taken(self, count):
        while self.taken < count and self.opened < MOST:
            await asyncio.sleep(0.01)


async def stay(reader, writer):
    """A signed-in page: answers every ping until the run ends."""
    try:
        while True:
            opcode, payload = await read_frame(reader)
            if opcode == PING:
                writer.write(frame(PONG, payload))
            elif opcode == CLOSE:
                return
    except (OSError, asyncio.IncompleteReadError):
        return


async def phone(flood, address, kept):
    reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(address, 0))
    writer.write(b"GET / HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n\r\n")
    page = await reader.read()
    writer.close()
    status = page.split(b"\r\n", 1)[0].decode(errors="replace")[len("HTTP/1.1 "):]
    if b"<title>Brevant Remote</title>" not in page:
        return "page " + (status or "none")

    reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(address, 0))
    writer.write(upgrade())
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (OSError, asyncio.IncompleteReadError):
        return "page %s socket refused" % status
    if not head.startswith(b"HTTP/1.1 101"):
        return "page %s socket %s" % (status, head.split(b"\r\n", 1)[0].decode(errors="replace"))
    await flood.until_taken(flood.taken + TYPING)
    try:
        writer.write(frame(TEXT, json.dumps({"t": "auth", "pin": pin}).encode()))
        while True:
            opcode, payload = await read_frame(reader)
            if opcode == TEXT and json.loads(payload).get("t") == "auth":
                break
    except (OSError, asyncio.IncompleteReadError):
        return "page %s dropped before its PIN was answered" % status
    if json.loads(payload).get("ok") is not True:
        return "page %s refused %s" % (status, json.loads(payload).get("msg"))
    kept.append(asyncio.ensure_future(stay(reader, writer)))
    return "page %s signed in" % status


async def main():
    flood = Flood()
    workers = [asyncio.ensure_future(flood.worker(a)) for a in ATTACKERS for _ in range(WORKERS)]
    kept = []
    signed = 0
    try:
        await asyncio.wait_for(flood.until_taken(2 * TYPING), FAILING)
        for n, address in enumerate(PHONES, 1):
            try:
                said = await asyncio.wait_for(phone(flood, address, kept), FAILING)
            except asyncio.TimeoutError:
                said = "hung"
            signed += said.endswith("signed in")
            print("phone", n, said, flush=True)
    finally:
        flood.stop.set()
        for task in workers + kept:
            task.cancel()
        await asyncio.gather(*workers, *kept, return_exceptions=True)
    print("signed in %d of %d" % (signed, len(PHONES)), flush=True)
    print("flood connections %d, taken %d" % (flood.opened, flood.taken), file=sys.stderr, flush=True)


asyncio.run(main())
