// Decoding .kvr pictures with the library compiled to WebAssembly (kvr-module.js and
// kvr-module.wasm beside this file), in a page, a worker or node:
//
//     import { decode } from "./kvr.js";
//     const { width, height, pixels } = await decode(bytes); // RGBA, rows top-down
//
// The pixels are those of `kvr decode` for the same options, byte for byte.
import createKvrModule from "./kvr-module.js";

// The plug-in's messages, as its delivery shows them.
export const NOT_AN_IMAGE_MESSAGE = "This is not a valid image file.";
export const DECODE_FAILED_MESSAGE = "Decompression failed, possibly low on memory.";
export const NO_MEMORY_MESSAGE = "There is not enough free memory to decompress file.";

// The library's results (include/kvr/kvr.h).
const KVR_OK = 0;
const KVR_ERROR_NOT_AN_IMAGE = 2;
const KVR_ERROR_UNSUPPORTED_VERSION = 3;
const KVR_ERROR_BAD_HEADER = 4;
const KVR_ERROR_TOO_MANY_PIXELS = 5;
const KVR_ERROR_TRUNCATED = 6;
const KVR_ERROR_OUT_OF_MEMORY = 7;
const KVR_ERROR_ABORTED = 8;

const REFUSED_BY_THE_HEADER = new Set([
  KVR_ERROR_NOT_AN_IMAGE,
  KVR_ERROR_UNSUPPORTED_VERSION,
  KVR_ERROR_BAD_HEADER,
  KVR_ERROR_TRUNCATED,
]);

// What the plug-in shows for a file the library refuses: a header it cannot take is no image,
// anything later a failed decompression.
function pluginMessageOf(status, message) {
  if (REFUSED_BY_THE_HEADER.has(status)) return NOT_AN_IMAGE_MESSAGE;
  return status === KVR_ERROR_TOO_MANY_PIXELS ? message : DECODE_FAILED_MESSAGE;
}

// A file the library refuses: `status` is its result, `message` its sentence, and
// `pluginMessage` what the plug-in shows in the picture's place.
export class KvrError extends Error {
  constructor(status, message, pluginMessage = pluginMessageOf(status, message)) {
    super(message);
    this.name = "KvrError";
    this.status = status;
    this.truncated = status === KVR_ERROR_TRUNCATED;
    this.aborted = status === KVR_ERROR_ABORTED;
    this.pluginMessage = pluginMessage;
  }
}

let modulePromise = null;

function isNode() {
  return typeof process === "object" && typeof process.versions?.node === "string";
}

// Browsers fetch the .wasm beside the module; node is handed its bytes.
async function instantiate() {
  if (!isNode()) return createKvrModule();
  const { readFile } = await import("node:fs/promises");
  const wasmBinary = await readFile(new URL("./kvr-module.wasm", import.meta.url));
  return createKvrModule({ wasmBinary });
}

function loadModule() {
  modulePromise ??= instantiate();
  return modulePromise;
}

function bytesOf(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError("decode() takes an ArrayBuffer or a typed array");
}

function failure(module, status) {
  return new KvrError(status, module.UTF8ToString(module._kvr_status_string(status)));
}

// Runs `use` with the bytes copied into the module's memory.
function withInput(module, bytes, use) {
  const at = module._malloc(Math.max(bytes.length, 1));
  // As the plug-in's delivery, when it cannot have the file's buffer.
  if (at === 0) throw new KvrError(KVR_ERROR_OUT_OF_MEMORY, NO_MEMORY_MESSAGE, NO_MEMORY_MESSAGE);
  try {
    module.HEAPU8.set(bytes, at);
    return use(at);
  } finally {
    module._free(at);
  }
}

function factsAt(module, at) {
  const facts = module.HEAP32.subarray(at >> 2, (at >> 2) + 5);
  return {
    width: facts[0],
    height: facts[1],
    levels: facts[2],
    bitsPerPixel: facts[3],
    version: `2.${facts[4]}`,
  };
}

function readInfoWith(module, bytes) {
  return withInput(module, bytes, (input) => {
    const at = module._malloc(20);
    try {
      const status = module._kvrweb_read_info(input, bytes.length, at);
      if (status !== KVR_OK) throw failure(module, status);
      return factsAt(module, at);
    } finally {
      module._free(at);
    }
  });
}

// The facts of a file, or of its start while it arrives: width, height, levels, bitsPerPixel
// (of the picture: 8 grey, 24 colour) and version. Throws a KvrError, whose `truncated` is true
// while the header is not all there yet.
export async function readInfo(data) {
  return readInfoWith(await loadModule(), bytesOf(data));
}

function copyOut(module, at, length) {
  return module.HEAPU8.slice(at, at + length);
}

// Decodes a whole .kvr file. Options, as the plug-in's EMBED parameters and display give them:
//   displayDepth  bits per pixel of the display decoded for (default 24; below 12 the picture
//                 is reduced to 256 colours, as on a palette display)
//   dither        error diffusion when colours are reduced (default true)
//   colormap      the fixed palette shared by every picture (default true), or one of its own
//   onFrame       called with { level, levels, width, height, pixels } for each level of the
//                 reconstruction, from the coarsest, before the finished picture; the pixels
//                 are RGBA and the call's own. Returning true (no other value) stops the decode.
//   pixels        the RGBA pixels, rows top-down (default true)
//   bitmapFile    the Windows bitmap file that the plug-in's "Save Image" writes (default false)
// Gives { width, height, pixels, bitmapFile (each null unless asked for), levels, bitsPerPixel,
// version, seconds }. Throws a KvrError for a file it cannot decode.
export async function decode(data, options = {}) {
  const module = await loadModule();
  const bytes = bytesOf(data);
  const info = readInfoWith(module, bytes);
  const { displayDepth = 24, dither = true, colormap = true, onFrame = null } = options;
  const outputs = (options.pixels ?? true ? 1 : 0) | (options.bitmapFile ? 2 : 0);
  // A frame's pixels live in the module's memory only during the call: the script gets a copy.
  const rgba = (at, width, height) => new Uint8ClampedArray(copyOut(module, at, 4 * width * height).buffer);
  module.onFrame = onFrame
    ? (level, levels, width, height, at) =>
        onFrame({ level, levels, width, height, pixels: rgba(at, width, height) }) === true ? 1 : 0
    : null;
  const started = performance.now();
  try {
    const flags = [dither ? 1 : 0, colormap ? 1 : 0, onFrame ? 1 : 0];
    const status = withInput(module, bytes, (input) =>
      module._kvrweb_decode(input, bytes.length, displayDepth, ...flags, outputs),
    );
    if (status !== KVR_OK) throw failure(module, status);
  } finally {
    module.onFrame = null;
  }
  const width = module._kvrweb_width();
  const height = module._kvrweb_height();
  const pixels = outputs & 1 ? rgba(module._kvrweb_pixels(), width, height) : null;
  const bitmapFile = outputs & 2 ? copyOut(module, module._kvrweb_bitmap_file(), module._kvrweb_bitmap_file_size()) : null;
  const seconds = (performance.now() - started) / 1000;
  return { ...info, width, height, pixels, bitmapFile, seconds };
}

// The plug-in's "Image Info " text for a picture that is shown: `facts` holds seconds, fileSize,
// width, height, bitsPerPixel (the picture's), xScale and yScale (shown size / picture size),
// displayDepth, dither and incremental.
export async function report(facts) {
  const module = await loadModule();
  const at = module._kvrweb_report(
    facts.seconds,
    facts.fileSize,
    facts.width,
    facts.height,
    facts.bitsPerPixel,
    facts.xScale,
    facts.yScale,
    (facts.displayDepth ?? 24) < 12 ? 1 : 0,
    facts.dither ? 1 : 0,
    facts.incremental ? 1 : 0,
  );
  return module.UTF8ToString(at);
}

export async function version() {
  const module = await loadModule();
  return module.UTF8ToString(module._kvr_version_string());
}
