"""Connection limits, one line per check: sixteen slow request heads do not lock a browser out,
and a client that stops reading is dropped."""

import asyncio
import json
import sys

import websockets

from rawpeer import PING, Peer, frame

port, pin = int(sys.argv[1]), sys.argv[2]

slow = [Peer(port) for _ in range(16)]
for s in slow:
    s.send(b"GET / HT")


async def browser():
    async with websockets.connect("ws://127.0.0.1:%d/ws" % port) as ws:
        await ws.send(json.dumps({"t": "auth", "pin": pin}))
        while True:
            m = json.loads(await asyncio.wait_for(ws.recv(), 60))
            if m.get("t") == "auth":
                return m.get("ok")


print("browser after 16 slow heads", asyncio.run(browser()), flush=True)
print("oldest slow head closed", slow[0].closed(), flush=True)
# The newest one still gets its page.
slow[-1].send(b"TP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
while b"\r\n" not in slow[-1].buffer:
    slow[-1].fill()
print("newest slow head", slow[-1].buffer.split(b"\r\n")[0].decode(), flush=True)

# Signed in, asking for pongs (a megabyte of the largest pings at a time) and never reading them:
# once more than 2 MiB wait to be sent the server drops the connection, and writing fails.
reader = Peer(port, rcvbuf=4096)
reader.sign_in(pin)
ping = frame(PING, b"p" * 125) * 8192
sent = 0
try:
    while sent < 512:
        reader.send(ping)
        sent += 1
    print("non-reader kept after", sent, "MiB", flush=True)
except (ConnectionResetError, BrokenPipeError):
    print("non-reader dropped", flush=True)
