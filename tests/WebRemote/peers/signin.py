"""The sign-in table through python3-websockets, one line per step: name, ok or the refusal text."""

import asyncio
import json
import sys

import websockets

port, pin = int(sys.argv[1]), sys.argv[2]
url = "ws://127.0.0.1:%d/ws" % port
wrong = "1111" if pin != "1111" else "2222"


async def answer(ws, message):
    await ws.send(json.dumps(message))
    while True:
        m = json.loads(await asyncio.wait_for(ws.recv(), 60))
        if m.get("t") == "auth":
            return m


def line(name, m):
    print(name, "ok" if m.get("ok") is True else m.get("msg"), flush=True)


async def main():
    async with websockets.connect(url) as right:
        m = await answer(right, {"t": "auth", "pin": pin})
        line("right", m)
        print("proto", m.get("proto"), flush=True)
        kinds = []
        while "pos" not in kinds:
            kinds.append(json.loads(await asyncio.wait_for(right.recv(), 60)).get("t"))
        print("then", " ".join(kinds), flush=True)

        async with websockets.connect(url) as other:
            line("wrong", await answer(other, {"t": "auth", "pin": wrong}))
            line("number", await answer(other, {"t": "auth", "pin": int(pin)}))
            for i in range(3, 6):
                line("wrong%d" % i, await answer(other, {"t": "auth", "pin": wrong}))
            line("locked", await answer(other, {"t": "auth", "pin": pin}))
        # The lock holds for the address, not the connection.
        async with websockets.connect(url) as fresh:
            line("fresh", await answer(fresh, {"t": "auth", "pin": pin}))
        # A client signed in before the lock stays signed in.
        await asyncio.wait_for(await right.ping(b"still"), 60)
        print("signed-in ping answered", flush=True)


asyncio.run(main())
