#!/usr/bin/env python3
"""Makes the FastCGI fuzzer's seeds from the request fuzzer's.

Each seed of corpus/request (five lines: REQUEST_METHOD, CONTENT_TYPE,
CONTENT_LENGTH, QUERY_STRING, SCRIPT_NAME; then the body) becomes the records
a web server sends for it on one connection; the first two also become two
requests on a kept connection, and streams cut into small records. Run it
when the request seeds change:
  python3 fuzz/fastcgi_seeds.py
"""
import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = ["REQUEST_METHOD", "CONTENT_TYPE", "CONTENT_LENGTH", "QUERY_STRING", "SCRIPT_NAME"]


def record(kind, request_id, content):
    padding = -len(content) % 8
    return struct.pack(">BBHHBB", 1, kind, request_id, len(content), padding, 0) + content + b"\0" * padding


def length(n):
    return bytes([n]) if n < 128 else struct.pack(">I", n | 0x80000000)


def stream(kind, request_id, data, chunk):
    out = b"".join(record(kind, request_id, data[i:i + chunk]) for i in range(0, len(data), chunk))
    return out + record(kind, request_id, b"")


def request(params, body, request_id=1, keep=False, chunk=65535):
    pairs = b"".join(length(len(n)) + length(len(v)) + n + v for n, v in params.items())
    begin = record(1, request_id, struct.pack(">HB5x", 1, 1 if keep else 0))
    return begin + stream(4, request_id, pairs, chunk) + stream(5, request_id, body, chunk)


def hostile(plain):
    """plain with what no web server sends: management records, a second
    request, an abort, cut in among its records."""
    ask = b"".join(length(len(n)) + length(0) + n for n in [b"FCGI_MAX_CONNS"] * 12 + [b"FCGI_MPXS_CONNS"])
    get_values = record(9, 0, ask)
    cut = plain.index(record(5, 1, b"")[:4]) if record(5, 1, b"")[:4] in plain else len(plain)
    return (get_values + plain[:cut] + get_values + record(11, 0, b"x") +
            record(1, 2, struct.pack(">HB5x", 1, 0)) + record(2, 2, b"") + plain[cut:] +
            request({b"REQUEST_METHOD": b"GET"}, b"", request_id=3)[:20] + record(2, 3, b""))


def main():
    source = os.path.join(HERE, "corpus", "request")
    target = os.path.join(HERE, "corpus", "fastcgi")
    os.makedirs(target, exist_ok=True)
    seeds = []
    for index, name in enumerate(sorted(os.listdir(source))):
        with open(os.path.join(source, name), "rb") as f:
            data = f.read()
        lines = data.split(b"\n", len(NAMES))
        params = {n.encode(): v for n, v in zip(NAMES, lines[:len(NAMES)])}
        body = lines[len(NAMES)] if len(lines) > len(NAMES) else b""
        seeds.append(request(params, body))
        if index < 2:
            seeds.append(request(params, body, keep=True) + request(params, body, request_id=2))
            seeds.append(request(params, body, chunk=7))
            seeds.append(hostile(request(params, body)))
    for seed in seeds:
        with open(os.path.join(target, hashlib.sha1(seed).hexdigest()), "wb") as f:
            f.write(seed)
    print(f"{len(seeds)} seeds in {target}")


if __name__ == "__main__":
    main()
