"""Pillow opens and saves .kvr pictures once this module is imported:

    import kvr.pillow
    from PIL import Image
    Image.open("picture.kvr").save("picture.png")
    Image.open("photo.jpg").save("photo.kvr", quality=80)
"""

from PIL import Image, ImageFile

import kvr

_SIGNATURE = b"QMT2."


def _accept(prefix):
    return prefix[: len(_SIGNATURE)] == _SIGNATURE


class KvrImageFile(ImageFile.ImageFile):
    format = "KVR"
    format_description = "KVR subband image"

    def _open(self):
        facts = kvr.info(self.fp.read())
        self.fp.seek(0)
        # Pillow from 10.1 on keeps the mode in _mode, behind a read-only property.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = facts["mode"]
        else:
            self.mode = facts["mode"]
        self._size = (facts["width"], facts["height"])
        self.info["version"] = facts["version"]
        self.info["levels"] = facts["levels"]
        self.tile = [("kvr", (0, 0) + self.size, 0, None)]


class _KvrDecoder(ImageFile.PyDecoder):
    """Decodes the whole file at once: the picture is made level by level from all of it."""

    _pulls_fd = True

    def decode(self, buffer):
        _width, _height, _mode, pixels = kvr.decode(self.fd.read())
        self.set_as_raw(pixels)
        return -1, 0


def _save(im, fp, filename):
    if im.mode not in ("L", "RGB"):
        im = im.convert("RGB")
    options = im.encoderinfo
    data = kvr.encode(
        im.width,
        im.height,
        im.mode,
        im.tobytes(),
        quality=float(options.get("quality", 75)),
        levels=options.get("levels"),
        version=options.get("version", "2.5"),
    )
    fp.write(data)


Image.register_open(KvrImageFile.format, KvrImageFile, _accept)
Image.register_decoder("kvr", _KvrDecoder)
Image.register_save(KvrImageFile.format, _save)
Image.register_extension(KvrImageFile.format, ".kvr")
Image.register_mime(KvrImageFile.format, "image/qmt-kvr")
