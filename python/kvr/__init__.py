"""Reading and writing .kvr pictures (MIME type image/qmt-kvr).

    width, height, mode, pixels = kvr.decode(data)   # mode "L" (grey) or "RGB", rows top-down
    facts = kvr.info(data)                            # width, height, mode, version, levels, ...
    data = kvr.encode(width, height, mode, pixels, quality=75)

Decoding and encoding let go of the interpreter's lock while they work. `import kvr.pillow`
makes Pillow open and save .kvr files.
"""

from kvr._kvr import Error, decode, encode, info, version

__all__ = ["Error", "decode", "encode", "info", "version"]
