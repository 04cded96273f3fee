// The worker of kvr-embed.js: takes each picture's bytes as they arrive, tells its facts as soon
// as its header is there, decodes it when it is whole and hands back every level and the
// finished picture, so that the page never waits for a decode.
//
// Messages in:  { id, type: "chunk", bytes }  { id, type: "end", options }  { id, type: "cancel" }
//               { id, type: "report", facts }  { id, type: "bitmap", file, options }
// Messages out: { id, type: "info", info }  { id, type: "frame", frame }
//               { id, type: "done", picture, file }  { id, type: "failed", message }
//               { id, type: "report", text }  { id, type: "bitmap", bitmapFile }
//
// The bitmap file of "Save Image" is made when it is asked for, by decoding the file again with
// the same options, which gives the same bytes: a page of many pictures keeps only their pixels.
import { decode, readInfo, report, KvrError, DECODE_FAILED_MESSAGE } from "./kvr.js";

// The bytes of a file in one buffer that grows as pieces arrive.
class Arrival {
  constructor() {
    this.buffer = new Uint8Array(64 * 1024);
    this.size = 0;
    this.info = null;
    this.refused = null;
  }

  append(bytes) {
    if (this.size + bytes.length > this.buffer.length) {
      const grown = new Uint8Array(Math.max(2 * this.buffer.length, this.size + bytes.length));
      grown.set(this.bytes());
      this.buffer = grown;
    }
    this.buffer.set(bytes, this.size);
    this.size += bytes.length;
  }

  bytes() {
    return this.buffer.subarray(0, this.size);
  }
}

const arrivals = new Map();

function messageOf(error) {
  return error instanceof KvrError ? error.pluginMessage : DECODE_FAILED_MESSAGE;
}

// Until the header is whole, each piece is another chance to read it.
async function learnFacts(id, arrival) {
  if (arrival.info || arrival.refused) return;
  try {
    arrival.info = await readInfo(arrival.bytes());
    postMessage({ id, type: "info", info: arrival.info });
  } catch (error) {
    if (error instanceof KvrError && error.truncated) return;
    // The plug-in looks at the header first: a file it refuses is not read on.
    arrival.refused = error;
    postMessage({ id, type: "failed", message: messageOf(error) });
  }
}

async function finish(id, arrival, options) {
  arrivals.delete(id);
  const file = arrival.bytes().slice();
  try {
    const onFrame = options.incremental
      ? (frame) => {
          postMessage({ id, type: "frame", frame }, [frame.pixels.buffer]);
        }
      : null;
    const picture = await decode(file, { ...options, onFrame });
    postMessage({ id, type: "done", picture, file }, [picture.pixels.buffer, file.buffer]);
  } catch (error) {
    postMessage({ id, type: "failed", message: messageOf(error) });
  }
}

// Messages are taken in order, one at a time, so that every piece of a file is in before its end.
let queue = Promise.resolve();

async function take({ id, type, bytes, options, facts, file }) {
  if (type === "chunk") {
    if (!arrivals.has(id)) arrivals.set(id, new Arrival());
    const arrival = arrivals.get(id);
    arrival.append(new Uint8Array(bytes));
    await learnFacts(id, arrival);
  } else if (type === "end") {
    await finish(id, arrivals.get(id) ?? new Arrival(), options);
  } else if (type === "cancel") {
    arrivals.delete(id);
  } else if (type === "report") {
    postMessage({ id, type: "report", text: await report(facts) });
  } else if (type === "bitmap") {
    const { bitmapFile } = await decode(file, { ...options, pixels: false, bitmapFile: true });
    postMessage({ id, type: "bitmap", bitmapFile }, [bitmapFile.buffer]);
  }
}

self.onmessage = ({ data }) => {
  queue = queue.then(() => take(data)).catch((error) => {
    postMessage({ id: data.id, type: "failed", message: messageOf(error) });
  });
};
