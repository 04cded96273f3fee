"""The drop-in script in headless Chromium, against the plug-in itself.

Pages are served from a loopback HTTP server that the test starts and stops. What the browser
shows is compared with `kvr decode` (the decoded pixels and the saved bitmap) and with the
plug-in run by kvrhost on the same page (every level drawn, the final paint stretched to the
box, the report).

    python3 browser_test.py DEMO_DIR KVR KVRHOST PLUGIN
"""

import functools
import hashlib
import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

DEMO, KVR, KVRHOST, PLUGIN = sys.argv[1:5]
EXAMPLES = ["cups.kvr", "kite-2.4.kvr", "water-2.3.kvr", "glow-grey.kvr", "leaf-restart.kvr"]
# The EMBED parameters of demo.html, as `kvr decode` takes them.
FLAGS = {"kite-2.4.kvr": ["--dither", "off"], "water-2.3.kvr": ["--colormap", "off"]}
NOT_AN_IMAGE = "This is not a valid image file."
TIMEOUT = 60

# Runs before the page's scripts: hashes what each canvas shows after every level and after its
# paint, as the script draws them.
RECORDER = """
window.kvrSeen = [];
const record = (kind) => (event) => {
  const canvas = event.target;
  const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  window.kvrSeen.push(crypto.subtle.digest("SHA-256", pixels).then((digest) => ({
    src: canvas.getAttribute("src"), kind, level: event.detail.level ?? null,
    hash: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join(""),
  })));
};
document.addEventListener("kvr-frame", record("frame"));
document.addEventListener("kvr-load", record("final"));
"""


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def rgba_of_bitmap_file(data):
    """RGBA rows top-down of a Windows bitmap file, through its colour table at 8 bits."""
    data_offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    stride = (width * bits // 8 + 3) // 4 * 4
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = data[data_offset + y * stride:]
        for x in range(width):
            at = 54 + 4 * row[x] if bits == 8 else data_offset + y * stride + 3 * x
            out += bytes((data[at + 2], data[at + 1], data[at], 255))
    return width, height, bytes(out)


def rgba_of_png(data):
    """RGBA rows of an 8-bit RGB or RGBA PNG without interlacing, as kvrhost and Chromium write."""
    width, height, depth, colour = struct.unpack_from(">IIBB", data, 16)
    assert depth == 8 and colour in (2, 6), (depth, colour)
    idat, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    channels = 3 if colour == 2 else 4
    stride = width * channels
    previous, out = bytearray(stride), bytearray()
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = previous[i], previous[i - channels] if i >= channels else 0
            predictor = [0, a, b, (a + b) // 2, a + b - c][kind]
            if kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else b if pb <= pc else c
            line[i] = (line[i] + predictor) & 0xFF
        for x in range(width):
            out += line[x * channels:x * channels + 3] + b"\xff"
        previous = line
    return width, height, bytes(out)


@functools.lru_cache(maxsize=None)
def native_bitmap(name, depth):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "x.bmp")
        subprocess.run([KVR, "decode", os.path.join(DEMO, name), "-o", out, "--display-bpp", str(depth)] +
                       FLAGS.get(name, []), check=True)
        with open(out, "rb") as file:
            return file.read()


def levels_of(name):
    info = subprocess.run([KVR, "info", "--json", os.path.join(DEMO, name)], check=True,
                          capture_output=True, text=True).stdout
    return json.loads(info)["levels"]


@functools.lru_cache(maxsize=None)
def plugin_run(page, depth):
    """What the plug-in shows of the page at `page` through kvrhost, with the report of every
    embed, in a folder beside the page."""
    out = f"{page}.plugin-{depth}"
    os.makedirs(out, exist_ok=True)
    actions = []
    for n in range(1, len(EXAMPLES) + 1):
        actions += ["--do", "menu 1", "--do", f"right {n}"]
    subprocess.run([KVRHOST, PLUGIN, page, "--out", out, "--page-width", "672",
                    "--display-bpp", str(depth)] + actions, check=True, capture_output=True)
    return out


def without_decode_time(report):
    return re.sub(r"Decomp Time:\t\t[0-9.]+ s", "Decomp Time:\t\t- s", report)


def page_with(embeds):
    return "<html><body>\n" + "\n".join(embeds) + \
        '\n<script type="module" src="kvr-embed.js"></script>\n</body></html>\n'


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kvr-site-")
        cls.downloads = tempfile.mkdtemp(prefix="kvr-downloads-")
        shutil.copytree(DEMO, cls.root, dirs_exist_ok=True)
        with open(os.path.join(DEMO, "demo.html")) as file:
            demo = file.read()
        # The demo's pictures as they look on a 256-colour display.
        with open(os.path.join(cls.root, "bpp8.html"), "w") as file:
            file.write(demo.replace("<embed ", '<embed data-display-bpp="8" '))
        shutil.copy(os.path.join(DEMO, "demo.html"), os.path.join(cls.root, "not-a-picture.kvr"))
        with open(os.path.join(cls.root, "odd.html"), "w") as file:
            file.write(page_with([
                '<embed id="missing" src="missing.kvr" width=200 height=100>',
                '<embed id="bad" src="not-a-picture.kvr" width=200 height=100>',
                '<img id="img" class="pic" alt="A grey square" src="grey4x4.kvr" style="border:1px solid">',
                '<object id="object" type="image/qmt-kvr" data="cups.kvr" width=160 height=100>'
                '<param name="incremental" value="False"><embed src="cups.kvr"></object>',
                '<div id="holder" style="width:600px"><embed id="percent" src="kite-2.4.kvr" width="50%" height=80></div>',
            ]))
        with open(os.path.join(cls.root, "many.html"), "w") as file:
            file.write(page_with(f'<embed src="{EXAMPLES[i % 5]}" width=100 height=80>' for i in range(20)))

        handler = functools.partial(Quiet, directory=cls.root)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.base = f"http://127.0.0.1:{cls.server.server_address[1]}/"

        options = webdriver.ChromeOptions()
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--force-color-profile=srgb", "--window-size=1200,1000"]:
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORDER})
        cls.browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": cls.downloads})

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.root, ignore_errors=True)
        shutil.rmtree(cls.downloads, ignore_errors=True)

    def open(self, page):
        self.browser.get(self.base + page)
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            states = self.browser.execute_script(
                "return [...document.querySelectorAll('canvas')].map((c) => c.dataset.kvrState)")
            if states and "loading" not in states:
                return states
            time.sleep(0.1)
        self.fail(f"{page}: pictures still loading: {states}")

    def seen(self):
        return self.browser.execute_async_script(
            "Promise.all(window.kvrSeen).then(arguments[arguments.length - 1])")

    def picture(self, src, expression):
        return self.browser.execute_script(
            f"const image = document.querySelector('canvas[src=\"{src}\"]').kvrImage; return {expression};")

    def errors_in_console(self):
        return [entry["message"] for entry in self.browser.get_log("browser")
                if entry["level"] == "SEVERE" and entry["source"] != "network"]

    def check_page_against_plugin(self, page, depth, drawn_as_plugin):
        """Every picture's pixels are those of `kvr decode`, its levels are drawn from the coarsest,
        its report is the plug-in's and, with `drawn_as_plugin`, every level and the final paint
        are what the plug-in draws into its window."""
        self.assertEqual(self.open(page), ["complete"] * len(EXAMPLES))
        seen = self.seen()
        plugin = plugin_run(os.path.join(self.root, page), depth)
        for n, name in enumerate(EXAMPLES, 1):
            with self.subTest(page=page, picture=name):
                width, height, rgba = rgba_of_bitmap_file(native_bitmap(name, depth))
                decoded = self.browser.execute_async_script(f"""
                    const image = document.querySelector('canvas[src="{name}"]').kvrImage;
                    crypto.subtle.digest("SHA-256", image.picture.pixels).then((d) =>
                      arguments[arguments.length - 1]([image.picture.width, image.picture.height,
                        [...new Uint8Array(d)].map((b) => b.toString(16).padStart(2, "0")).join("")]));""")
                self.assertEqual(decoded, [width, height, sha256(rgba)])

                frames = [s for s in seen if s["src"] == name and s["kind"] == "frame"]
                finals = [s for s in seen if s["src"] == name and s["kind"] == "final"]
                incremental = name != "glow-grey.kvr"
                self.assertEqual([f["level"] for f in frames],
                                 list(range(levels_of(name))) if incremental else [])
                self.assertEqual(len(finals), 1)
                expected = [os.path.join(plugin, f"embed{n}-level{k}.png") for k in range(1, len(frames) + 1)]
                expected.append(os.path.join(plugin, f"embed{n}-final.png"))
                for shown, png in zip(frames + finals, expected) if drawn_as_plugin else []:
                    with open(png, "rb") as file:
                        self.assertEqual(shown["hash"], sha256(rgba_of_png(file.read())[2]), png)

                with open(os.path.join(plugin, f"info-{n}.txt"), newline="") as file:
                    plugin_report = file.read()
                self.assertEqual(without_decode_time(self.report_via_menu(name)),
                                 without_decode_time(plugin_report))
        self.assertEqual(self.errors_in_console(), [])

    def report_via_menu(self, name):
        canvas = self.browser.find_element(By.CSS_SELECTOR, f'canvas[src="{name}"]')
        ActionChains(self.browser).context_click(canvas).perform()
        items = self.browser.find_elements(By.CSS_SELECTOR, ".kvr-menu [role=menuitem]")
        self.assertEqual([item.get_attribute("textContent") for item in items], ["Image Info ", "Save Image"])
        items[0].click()
        dialog = self.wait_for(".kvr-report")
        text = dialog.get_attribute("data-kvr-text")
        dialog.find_element(By.TAG_NAME, "button").click()
        return text

    def wait_for(self, selector):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            found = self.browser.find_elements(By.CSS_SELECTOR, selector)
            if found:
                return found[0]
            time.sleep(0.05)
        self.fail(f"no {selector}")

    def test_the_demo_shows_what_the_plugin_shows(self):
        self.check_page_against_plugin("demo.html", 24, True)

    # kvrhost's palette display shows a colour through the entries its system palette could
    # take; the page shows the picture's palette as it is. So only the pixels are compared.
    def test_a_256_colour_display_looks_as_it_did(self):
        self.check_page_against_plugin("bpp8.html", 8, False)

    def saved(self, name, button):
        canvas = self.browser.find_element(By.CSS_SELECTOR, f'canvas[src="{name}"]')
        ActionChains(self.browser).context_click(canvas).perform()
        self.browser.find_elements(By.CSS_SELECTOR, ".kvr-menu [role=menuitem]")[1].click()
        dialog = self.wait_for(".kvr-save")
        [choice] = [b for b in dialog.find_elements(By.TAG_NAME, "button") if b.text.startswith(button)]
        choice.click()
        path = os.path.join(self.downloads, "brevalon." + button.split("*.")[1].rstrip(")"))
        deadline = time.time() + TIMEOUT
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        with open(path, "rb") as file:
            data = file.read()
        os.remove(path)
        return data

    def test_save_image_gives_the_plugins_files(self):
        self.open("demo.html")
        for name in ["cups.kvr", "glow-grey.kvr", "water-2.3.kvr"]:
            with self.subTest(picture=name):
                self.assertEqual(self.saved(name, "Windows Bitmap (*.bmp)"), native_bitmap(name, 24))
                with open(os.path.join(DEMO, name), "rb") as file:
                    self.assertEqual(self.saved(name, "Brevalon (*.kvr)"), file.read())
                self.assertEqual(rgba_of_png(self.saved(name, "PNG (*.png)")),
                                 rgba_of_bitmap_file(native_bitmap(name, 24)))
        # The saved bitmap is made with the picture's own options: here 8 bits, not dithered.
        self.open("bpp8.html")
        self.assertEqual(self.saved("kite-2.4.kvr", "Windows Bitmap (*.bmp)"), native_bitmap("kite-2.4.kvr", 8))

    def test_missing_and_odd_files_and_elements(self):
        states = self.open("odd.html")
        self.assertEqual(states, ["failed", "failed", "complete", "complete", "complete"])
        for element in ["missing", "bad"]:
            message = self.browser.execute_script(f"return document.getElementById('{element}').dataset.kvrMessage")
            self.assertEqual(message, NOT_AN_IMAGE)
        # The replaced elements keep their attributes; an <img> without a size takes the picture's.
        image = self.browser.execute_script(
            "const c = document.getElementById('img');"
            "return [c.localName, c.className, c.getAttribute('aria-label'), c.style.border !== '', c.width, c.height]")
        self.assertEqual(image, ["canvas", "pic", "A grey square", True, 4, 4])
        # An <object>'s parameters count, and its inner <embed> is the same picture.
        self.assertEqual(self.browser.execute_script(
            "return [document.querySelectorAll('canvas').length,"
            " document.getElementById('object').kvrImage.framesDrawn]"), [5, 0])
        # A box the style sheet sizes follows it, and a new size is a new paint.
        size = "const c = document.getElementById('percent'); return [c.width, c.height, c.kvrImage.xScale]"
        self.assertEqual(self.browser.execute_script(size), [300, 80, 300 / 640])
        self.browser.execute_script("document.getElementById('holder').style.width = '400px'")
        deadline = time.time() + TIMEOUT
        while self.browser.execute_script(size)[0] != 200 and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.browser.execute_script(size), [200, 80, 200 / 640])
        self.assertEqual(self.errors_in_console(), [])

    def test_the_demo_shows_a_chosen_file_with_its_report(self):
        self.open("demo.html")
        self.browser.find_element(By.ID, "picker").send_keys(os.path.abspath(os.path.join(DEMO, "kite-2.4.kvr")))
        self.wait_for("#chosen canvas[data-kvr-state=complete]")
        deadline = time.time() + TIMEOUT
        while not self.browser.find_element(By.ID, "chosen-report").text and time.time() < deadline:
            time.sleep(0.05)
        report = self.browser.find_element(By.ID, "chosen-report").get_attribute("textContent")
        self.assertIn("Original Size:\t\t640 x 400\nScaled Size:\t\t640 x 400\n", report)

    def test_twenty_pictures_on_a_page_all_finish(self):
        self.assertEqual(self.open("many.html"), ["complete"] * 20)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
