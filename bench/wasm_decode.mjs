// Times the WebAssembly decode in process, as a page's worker runs it: decode() of the whole file
// into RGBA pixels, after one run that is checked against the native bitmap file and not timed. Prints the median of the runs in milliseconds.
//   node bench/wasm_decode.mjs KVR_WEB_DIR FILE.kvr NATIVE.bmp RUNS
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [folder, file, nativeBitmap, runs] = process.argv.slice(2);
const { decode } = await import(pathToFileURL(join(folder, "kvr.js")).href);
const bytes = readFileSync(file);
const first = await decode(bytes, { bitmapFile: true });
if (!Buffer.from(first.bitmapFile).equals(readFileSync(nativeBitmap))) {
  console.error(`wasm_decode: ${file} decodes to other bytes than natively`);
  process.exit(1);
}

async function median(options) {
  const times = [];
  for (let run = 0; run < Number(runs); run++) {
    const started = performance.now();
    await decode(bytes, options);
    times.push(performance.now() - started);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)].toFixed(1);
}

console.log(await median({ pixels: false }), await median({}));
