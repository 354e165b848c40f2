"""Framing on raw sockets, one line per check. Commands go through the server's handlers, which the
caller reads: before the sign-in, fragmented and after closing nothing may arrive there."""

import sys

from rawpeer import BINARY, CLOSE, CONTINUATION, PING, PONG, TEXT, Peer, frame, text

port, pin = int(sys.argv[1]), sys.argv[2]

# A command, an early ping and the sign-in, all in the packet of the upgrade.
p = Peer(port)
print(p.upgrade(text({"t": "go"}) + frame(PING, "early") + text({"t": "auth", "pin": pin})), flush=True)
seen, auth = p.message("auth")
print("auth in upgrade packet", auth["ok"], flush=True)
print("pongs before sign-in", sum(op == PONG for op, _ in seen), flush=True)
seen, _ = p.message("pos")
print("pongs after sign-in", sum(op == PONG for op, _ in seen), flush=True)

# A fragmented "cue 2" is no command; the connection carries on.
p.send(frame(TEXT, '{"t":"cue",', fin=False) + frame(CONTINUATION, '"i":2}'))
p.send(frame(PING, "late"))
print("pong", [payload.decode() for op, payload in p.until(lambda op, _: op == PONG) if op == PONG], flush=True)
p.send(text({"t": "cue", "i": 3}))
p.send(frame(CLOSE, b"\x03\xe8"))
print("close answer", [(op, payload) for op, payload in p.until(lambda op, _: op == CLOSE)][-1], flush=True)
print("closed after close", p.closed(), flush=True)

# 64-bit lengths at the 1 MiB frame limit and past it, then an opcode that does not exist.
cases = [("1 MiB", frame(BINARY, b"x" * 1048576, long_length=True)),
         ("1 MiB + 1", frame(BINARY, b"x" * 1048577, long_length=True)),
         ("opcode 3", bytes([0x83, 0x80, 0, 0, 0, 0]))]
for name, data in cases:
    q = Peer(port)
    q.sign_in(pin)
    try:
        q.send(data + frame(PING, "after"))
        q.until(lambda op, _: op == PONG)
        print(name, "kept", flush=True)
    except (EOFError, ConnectionResetError, BrokenPipeError):
        print(name, "closed", flush=True)
