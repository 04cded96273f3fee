"""The kvr package against the kvr tool: every sample decodes, through kvr.decode and through
Pillow, to `kvr decode`'s pixels; kvr.encode makes the bytes `kvr encode` makes; damaged input
fails with the library's message. Run with KVR_TOOL and KVR_EXAMPLES_DIR set."""

import io
import os
import subprocess
import tempfile
import threading
import unittest

from PIL import Image

import kvr
import kvr.pillow  # noqa: F401 (registers the format with Pillow)

TOOL = os.environ["KVR_TOOL"]
EXAMPLES = os.environ["KVR_EXAMPLES_DIR"]
SAMPLES = sorted(name for name in os.listdir(EXAMPLES) if name.endswith(".kvr"))


def sample_bytes(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


class WithScratch(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name

    def path(self, name):
        return os.path.join(self.scratch, name)

    def kvr_decode(self, name):
        """`kvr decode`'s picture of a sample, read back from its PNG."""
        out = self.path(name + ".png")
        subprocess.run([TOOL, "decode", os.path.join(EXAMPLES, name), "-o", out], check=True)
        with Image.open(out) as image:
            image.load()
            return image.copy()


class EverySample(WithScratch):
    def test_decode_gives_kvr_decodes_pixels(self):
        for name in SAMPLES:
            with self.subTest(name):
                expected = self.kvr_decode(name)
                width, height, mode, pixels = kvr.decode(sample_bytes(name))
                self.assertEqual((width, height), expected.size)
                self.assertEqual(mode, expected.mode)
                self.assertEqual(pixels, expected.tobytes())

    def test_pillow_opens_it_as_kvr_decode_does(self):
        for name in SAMPLES:
            with self.subTest(name):
                expected = self.kvr_decode(name)
                with Image.open(os.path.join(EXAMPLES, name)) as image:
                    self.assertEqual(image.format, "KVR")
                    self.assertEqual((image.mode, image.size), (expected.mode, expected.size))
                    self.assertEqual(image.tobytes(), expected.tobytes())

    def test_decoding_from_several_threads_at_once(self):
        data = [sample_bytes(name) for name in SAMPLES]
        alone = [kvr.decode(d) for d in data]
        together = [None] * len(data)

        def work(i):
            together[i] = kvr.decode(data[i], threads=1)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(data))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(together, alone)


class Info(unittest.TestCase):
    def test_facts_of_a_colour_and_a_grey_file(self):
        colour = kvr.info(sample_bytes("leaf-restart.kvr"))
        self.assertEqual(
            {k: colour[k] for k in ("width", "height", "mode", "version", "levels")},
            {"width": 640, "height": 400, "mode": "RGB", "version": "2.5", "levels": 7},
        )
        self.assertEqual([c["name"] for c in colour["channels"]], ["Y", "I", "Q"])
        self.assertTrue(all(c["restart"] for c in colour["channels"]))
        grey = kvr.info(sample_bytes("glow-grey.kvr"))
        self.assertEqual((grey["mode"], len(grey["channels"])), ("L", 1))
        self.assertEqual(kvr.info(bytearray(sample_bytes("water-2.3.kvr")))["version"], "2.3")


class Encode(WithScratch):
    def test_the_bytes_kvr_encode_makes(self):
        for name, quality in (("cups.kvr", 75), ("glow-grey.kvr", 40)):
            with self.subTest(name):
                picture = self.kvr_decode(name)
                ours = kvr.encode(*picture.size, picture.mode, picture.tobytes(), quality=quality)
                out = self.path("tool.kvr")
                subprocess.run(
                    [TOOL, "encode", self.path(name + ".png"), "-o", out, "--quality", str(quality)],
                    check=True,
                    stderr=subprocess.DEVNULL,
                )
                with open(out, "rb") as f:
                    self.assertEqual(ours, f.read())

    def test_pillow_saves_and_reopens(self):
        picture = Image.radial_gradient("L").resize((96, 64)).convert("RGB")
        buffer = io.BytesIO()
        picture.save(buffer, format="KVR", quality=90, version="2.4")
        buffer.seek(0)
        with Image.open(buffer) as back:
            self.assertEqual((back.format, back.mode, back.size), ("KVR", "RGB", (96, 64)))
            self.assertEqual(back.info["version"], "2.4")
            difference = sum(abs(a - b) for a, b in zip(back.tobytes(), picture.tobytes()))
            self.assertLess(difference / len(picture.tobytes()), 3)

    def test_refusals(self):
        cases = [
            ("pixels short of the size", (4, 4, "RGB", bytes(47)), {}),
            ("an unknown mode", (4, 4, "CMYK", bytes(64)), {}),
            ("an unknown version", (4, 4, "L", bytes(16)), {"version": "3.0"}),
            ("a quality out of range", (4, 4, "L", bytes(16)), {"quality": 0}),
            ("beyond the pixel limit", (100, 100, "L", bytes(10000)), {"max_pixels": 9999}),
        ]
        for description, arguments, options in cases:
            with self.subTest(description):
                with self.assertRaises(ValueError):
                    kvr.encode(*arguments, **options)


class DamagedInput(unittest.TestCase):
    def test_fails_with_the_librarys_message(self):
        cups = sample_bytes("cups.kvr")
        huge = bytearray(sample_bytes("grey4x4.kvr"))
        huge[16:20] = b"\xff\x7f\xff\x7f"  # 32767 x 32767
        cases = [
            ("no picture", b"not an image", "not a valid image"),
            ("cut inside its header", cups[:20], "ends inside its header"),
            ("beyond the pixel limit", bytes(huge), "too large"),
        ]
        for description, data, message in cases:
            with self.subTest(description):
                for call in (kvr.decode, kvr.info):
                    if call is kvr.info and description == "beyond the pixel limit":
                        continue  # the facts are read without the limit
                    with self.assertRaisesRegex(kvr.Error, message):
                        call(data)
        with self.assertRaises(kvr.Error):
            Image.open(io.BytesIO(cups[:20]))

    def test_only_bytes_in_one_piece(self):
        every_other = memoryview(sample_bytes("cups.kvr"))[::2]
        for call in (kvr.decode, kvr.info):
            with self.subTest(call.__name__):
                with self.assertRaises(BufferError):
                    call(every_other)
                with self.assertRaises(TypeError):
                    call("not bytes")
        with self.assertRaises(BufferError):
            kvr.encode(2, 2, "L", memoryview(bytes(8))[::2])


if __name__ == "__main__":
    unittest.main()
