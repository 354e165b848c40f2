"""Framing on raw sockets, one line per check. Commands go through the server's handlers, which the
caller reads: before the sign-in and after closing nothing may arrive there."""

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

# A fragmented "cue 2" is put together, with a ping between its pieces.
p.send(frame(TEXT, '{"t":"cue",', fin=False) + frame(PING, "late") + frame(CONTINUATION, '"i":2}'))
print("pong", [payload.decode() for op, payload in p.until(lambda op, _: op == PONG) if op == PONG], flush=True)
p.send(text({"t": "cue", "i": 3}))
p.send(frame(CLOSE, b"\x03\xe8"))
print("close answer", [(op, payload) for op, payload in p.until(lambda op, _: op == CLOSE)][-1], flush=True)
print("closed after close", p.closed(), flush=True)

# Messages at the 4 KiB limit and past it, and breaches of the client rules: each closes with the
# code RFC 6455 gives it.
reserved = bytearray(frame(TEXT, "{}"))
reserved[0] |= 0x40
cases = [("4 KiB", frame(TEXT, " " * 4096)),
         ("4 KiB + 1", frame(TEXT, " " * 4097)),
         ("head of 1 MiB", frame(TEXT, b"[" * 1048576, long_length=True)[:14]),
         ("opcode 3", bytes([0x83, 0x80, 0, 0, 0, 0])),
         ("unmasked", bytes([0x81, 0x02]) + b"{}"),
         ("reserved bit", bytes(reserved)),
         ("ping of 126", frame(PING, b"p" * 126)),
         ("fragmented ping", frame(PING, b"p", fin=False)),
         ("bad UTF-8", frame(TEXT, b'{"t":"\xff"}'))]
for name, data in cases:
    q = Peer(port)
    q.sign_in(pin)
    try:
        q.send(data + frame(PING, "after"))
        op, payload = q.until(lambda op, _: op in (PONG, CLOSE))[-1]
        print(name, "kept" if op == PONG else "closed %d" % int.from_bytes(payload[:2], "big"),
              "and ended" if op == CLOSE and q.closed() else "", flush=True)
    except (EOFError, ConnectionResetError, BrokenPipeError):
        print(name, "ended without a close frame", flush=True)
