// The module alone under node: every example decodes to the bytes of the native `kvr decode`,
// as a bitmap file and as pixels, for the options a page can give.
//   node --test web/tests/module_test.mjs   (KVR=path/to/kvr, KVR_WEB=folder of kvr.js)
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const kvr = process.env.KVR;
const examples = new URL("../../examples/", import.meta.url);
const { decode, readInfo, KvrError, NOT_AN_IMAGE_MESSAGE } = await import(
  pathToFileURL(join(process.env.KVR_WEB, "kvr.js")).href
);

const names = readdirSync(examples).filter((name) => name.endsWith(".kvr"));
const settings = [
  { flags: [], options: {} },
  { flags: ["--display-bpp", "8"], options: { displayDepth: 8 } },
  { flags: ["--display-bpp", "8", "--dither", "off"], options: { displayDepth: 8, dither: false } },
  { flags: ["--display-bpp", "8", "--colormap", "off"], options: { displayDepth: 8, colormap: false } },
];

// RGBA rows top-down of a bitmap file, read through its colour table when it has one.
function pixelsOfBitmapFile(file) {
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
  const width = view.getInt32(18, true);
  const height = view.getInt32(22, true);
  const bits = view.getUint16(28, true);
  const dataOffset = view.getUint32(10, true);
  const stride = Math.ceil((width * bits) / 32) * 4;
  const rgba = new Uint8Array(4 * width * height);
  for (let y = 0; y < height; y++) {
    const row = dataOffset + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) {
      const bgr = bits === 8 ? 54 + 4 * file[row + x] : row + 3 * x;
      rgba.set([file[bgr + 2], file[bgr + 1], file[bgr], 255], 4 * (y * width + x));
    }
  }
  return rgba;
}

const work = mkdtempSync(join(tmpdir(), "kvr-module-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

for (const name of names) {
  for (const { flags, options } of settings) {
    test(`${name} ${flags.join(" ") || "at 24 bits"} decodes as natively`, async () => {
      const file = readFileSync(new URL(name, examples));
      const out = join(work, `${name}.bmp`);
      execFileSync(kvr, ["decode", new URL(name, examples).pathname, "-o", out, ...flags]);
      const native = readFileSync(out);
      const frames = [];
      const picture = await decode(file, {
        ...options,
        bitmapFile: true,
        onFrame: (frame) => frames.push(frame),
      });
      assert.deepEqual(Buffer.from(picture.bitmapFile), native);
      assert.deepEqual(new Uint8Array(picture.pixels.buffer), pixelsOfBitmapFile(native));
      const info = await readInfo(file);
      assert.equal(frames.length, info.levels);
      frames.forEach((frame, level) => {
        assert.equal(frame.level, level);
        assert.equal(frame.pixels.length, 4 * frame.width * frame.height);
      });
    });
  }
}

test("a file that is no picture is refused with the plug-in's message", async () => {
  for (const bytes of [new Uint8Array(0), new TextEncoder().encode("<html>404</html>")]) {
    await assert.rejects(decode(bytes), (error) => {
      assert.ok(error instanceof KvrError);
      assert.equal(error.pluginMessage, NOT_AN_IMAGE_MESSAGE);
      return true;
    });
  }
});

test("a frame hook that asks to stop ends the decode", async () => {
  const file = readFileSync(new URL("cups.kvr", examples));
  let calls = 0;
  await assert.rejects(
    decode(file, { onFrame: () => ++calls === 2 }),
    (error) => error.aborted,
  );
  assert.equal(calls, 2);
});
