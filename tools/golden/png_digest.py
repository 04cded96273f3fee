#!/usr/bin/env python3
"""Prints a digest of each PNG named that pins what the writer chose and not how its compressor
packed it: every chunk but IDAT as written, and the image data as inflated (each row's filter and
filtered bytes). Compressors may pack the same data differently from one processor to the next.
A file that is not a sound PNG (a bad signature, chunk checksum or stream) prints "unsound"."""
import hashlib
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def digest(data):
    if not data.startswith(SIGNATURE):
        return None
    sha = hashlib.sha256(SIGNATURE)
    stream = zlib.decompressobj()
    image = b""
    at = len(SIGNATURE)
    while at + 12 <= len(data):
        (size,) = struct.unpack(">I", data[at:at + 4])
        if at + 12 + size > len(data):
            return None
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + size]
        (crc,) = struct.unpack(">I", data[at + 8 + size:at + 12 + size])
        if zlib.crc32(kind + body) != crc:
            return None
        at += 12 + size
        if kind == b"IDAT":
            image += stream.decompress(body)
            continue
        if image:
            if not stream.eof:
                return None
            sha.update(b"IDAT" + image)
            image = b""
        sha.update(data[at - 12 - size:at])
        if kind == b"IEND":
            return sha.hexdigest()[:16] if at == len(data) else None
    return None


for name in sys.argv[1:]:
    try:
        with open(name, "rb") as f:
            print(digest(f.read()) or "unsound")
    except zlib.error:
        print("unsound")
