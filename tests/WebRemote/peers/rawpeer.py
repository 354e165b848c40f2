"""A WebSocket client written from the protocol text on plain sockets, independent of the server's codec."""

import base64
import hashlib
import json
import os
import socket
import struct

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
TEXT, BINARY, CLOSE, PING, PONG, CONTINUATION = 1, 2, 8, 9, 10, 0
# Only ends a run that is failing anyway.
FAILING = 60


def frame(opcode, payload, fin=True, long_length=False):
    """A masked client frame; long_length forces the 64-bit length form."""
    if isinstance(payload, str):
        payload = payload.encode()
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if long_length or n > 0xFFFF:
        head += bytes([0x80 | 127]) + struct.pack("!Q", n)
    elif n > 125:
        head += bytes([0x80 | 126]) + struct.pack("!H", n)
    else:
        head += bytes([0x80 | n])
    key = os.urandom(4)
    body = bytes(b ^ key[i % 4] for i, b in enumerate(payload)) if n < 4096 else mask_large(payload, key)
    return head + key + body


def mask_large(payload, key):
    repeated = (key * (len(payload) // 4 + 1))[: len(payload)]
    return (int.from_bytes(payload, "big") ^ int.from_bytes(repeated, "big")).to_bytes(len(payload), "big")


def text(obj):
    return frame(TEXT, json.dumps(obj))


class Peer:
    def __init__(self, port, rcvbuf=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(FAILING)
        self.sock.connect(("127.0.0.1", port))
        self.buffer = b""
        self.key = base64.b64encode(os.urandom(16))

    def request(self, path="/ws", extra=b""):
        return (b"GET " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                b"Connection: Upgrade\r\nSec-WebSocket-Key: " + self.key + b"\r\nSec-WebSocket-Version: 13\r\n\r\n" + extra)

    def upgrade(self, extra=b""):
        """Sends the upgrade with `extra` in the same write; returns the status line after checking the accept key."""
        self.sock.sendall(self.request(extra=extra))
        while b"\r\n\r\n" not in self.buffer:
            self.fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode().split("\r\n")
        headers = {k.lower(): v.strip() for k, v in (l.split(":", 1) for l in lines[1:])}
        expected = base64.b64encode(hashlib.sha1(self.key + GUID).digest()).decode()
        if headers.get("sec-websocket-accept") != expected:
            raise AssertionError("accept key %r, expected %r" % (headers.get("sec-websocket-accept"), expected))
        return lines[0]

    def send(self, data):
        self.sock.sendall(data)

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buffer += chunk

    def next_frame(self):
        """(opcode, payload) of the next server frame; server frames are never masked."""
        while True:
            b = self.buffer
            if len(b) >= 2:
                if b[1] & 0x80:
                    raise AssertionError("server frame is masked")
                n, at = b[1] & 0x7F, 2
                if n == 126 and len(b) >= 4:
                    n, at = struct.unpack("!H", b[2:4])[0], 4
                elif n == 127 and len(b) >= 10:
                    n, at = struct.unpack("!Q", b[2:10])[0], 10
                if (n < 126 or at > 2) and len(b) >= at + n:
                    self.buffer = b[at + n:]
                    return b[0] & 0x0F, b[at:at + n]
            self.fill()

    def until(self, wanted):
        """Frames up to and including the first for which wanted(opcode, payload) holds."""
        seen = []
        while True:
            f = self.next_frame()
            seen.append(f)
            if wanted(*f):
                return seen

    def message(self, kind):
        """Frames up to the first text message of type `kind`, and that message."""
        seen = self.until(lambda op, p: op == TEXT and json.loads(p).get("t") == kind)
        return seen, json.loads(seen[-1][1])

    def closed(self):
        """True once the server has ended the connection (end of stream or reset)."""
        try:
            while True:
                self.fill()
        except (EOFError, ConnectionResetError):
            return True

    def sign_in(self, pin):
        self.upgrade()
        self.send(text({"t": "auth", "pin": pin}))
        seen, answer = self.message("auth")
        self.message("pos")
        return answer
