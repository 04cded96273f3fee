// One picture of a page: the canvas in the element's place, the file fetched piece by piece into a
// worker, each level drawn as it comes, the finished picture painted to the box, the plug-in's
// menu on it, and its message when the file is missing or no picture.
import { NOT_AN_IMAGE_MESSAGE } from "./kvr.js";
import { displayDepthOf, flagsOf, lengthOf, sourceOf } from "./kvr-elements.js";
import { download, element, showDialog, showMenu } from "./kvr-menu.js";
import { stretch } from "./kvr-stretch.js";
import { pool } from "./kvr-pool.js";

const KVR_TYPE = "image/qmt-kvr";
const MESSAGE_CAPTION = "Warning!";
const SAVE_NAME = "brevalon";

export class KvrPicture {
  constructor(original) {
    this.source = new URL(sourceOf(original), document.baseURI).href;
    this.flags = flagsOf(original);
    this.displayDepth = displayDepthOf(original);
    this.state = "loading";
    this.info = null;
    this.picture = null; // the decoded picture: width, height, pixels, seconds
    this.file = null;
    this.framesDrawn = 0;
    this.message = null;
    this.canvas = this.replace(original);
    this.canvas.kvrImage = this;
    this.load();
  }

  // The canvas that takes the element's place, with its attributes and its box.
  replace(original) {
    const canvas = document.createElement("canvas");
    for (const { name, value } of original.attributes) canvas.setAttribute(name, value);
    const alt = original.getAttribute("alt") ?? original.getAttribute("title");
    canvas.setAttribute("role", "img");
    if (alt != null) {
      canvas.setAttribute("aria-label", alt);
      canvas.textContent = alt;
    }
    this.sizedByPage = false;
    const lengths = { width: lengthOf(original, "width"), height: lengthOf(original, "height") };
    // Beside a percentage, a length in pixels holds in the style too, or the canvas would keep
    // its own proportions there.
    const byStyle = lengths.width.css != null || lengths.height.css != null;
    for (const [name, length] of Object.entries(lengths)) {
      canvas.removeAttribute(name);
      if (length.pixels != null) canvas[name] = length.pixels;
      if (length.pixels != null && byStyle) canvas.style[name] = `${length.pixels}px`;
      if (length.css != null) canvas.style[name] = length.css;
      if (length.pixels != null || length.css != null) this.sizedByPage = true;
    }
    canvas.dataset.kvrState = this.state;
    original.replaceWith(canvas);
    canvas.addEventListener("contextmenu", (event) => this.onContextMenu(event));
    new ResizeObserver(([entry]) => this.onResize(entry.contentRect)).observe(canvas);
    return canvas;
  }

  async load() {
    const abort = new AbortController();
    this.job = pool.open((message) => this.onWorkerMessage(message, abort));
    try {
      const response = await fetch(this.source, { signal: abort.signal });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const reader = response.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        const piece = value.byteOffset === 0 && value.byteLength === value.buffer.byteLength ? value : value.slice();
        this.job.post({ type: "chunk", bytes: piece.buffer }, [piece.buffer]);
      }
      this.job.post({ type: "end", options: this.decodeOptions() });
    } catch (error) {
      if (this.state === "loading") this.fail(NOT_AN_IMAGE_MESSAGE);
    }
  }

  onWorkerMessage(message, abort) {
    if (this.state !== "loading") return;
    if (message.type === "info") this.onInfo(message.info);
    else if (message.type === "frame") this.drawLevel(message.frame);
    else if (message.type === "done") this.onDone(message.picture, message.file);
    else if (message.type === "failed") {
      abort.abort();
      this.fail(message.message);
    }
  }

  // A box the page did not size takes the picture's own size.
  onInfo(info) {
    this.info = info;
    if (!this.sizedByPage) {
      this.canvas.width = info.width;
      this.canvas.height = info.height;
    }
  }

  drawLevel(frame) {
    const { width, height } = this.canvas;
    if (width === 0 || height === 0) return;
    const shown = stretch(frame.pixels, frame.width, frame.height, width, height, true);
    this.canvas.getContext("2d").putImageData(shown, 0, 0);
    this.framesDrawn++;
    this.fire("kvr-frame", { level: frame.level, levels: frame.levels, width: frame.width, height: frame.height });
  }

  onDone(picture, file) {
    this.job.close();
    this.picture = picture;
    this.file = file;
    this.state = "complete";
    this.canvas.dataset.kvrState = this.state;
    this.paint();
    this.fire("kvr-load", { width: picture.width, height: picture.height });
  }

  // The finished picture stretched over the whole box; the scales are kept for the report.
  paint() {
    const { width, height, pixels } = this.picture;
    const box = this.canvas;
    if (box.width === 0 || box.height === 0) return;
    this.xScale = toInt16(box.width) / width;
    this.yScale = toInt16(box.height) / height;
    box.getContext("2d").putImageData(stretch(pixels, width, height, box.width, box.height, false), 0, 0);
  }

  // The page's style sheet may size the box (a percentage); a new size is a new paint.
  onResize(rect) {
    const width = Math.round(rect.width);
    const height = Math.round(rect.height);
    if (width <= 0 || height <= 0 || (width === this.canvas.width && height === this.canvas.height)) return;
    if (!this.sizedByPage) return;
    this.canvas.width = width;
    this.canvas.height = height;
    if (this.state === "complete") this.paint();
    else if (this.state === "failed") this.drawMessage();
  }

  fail(message) {
    this.job.post({ type: "cancel" });
    this.job.close();
    this.state = "failed";
    this.message = message;
    this.canvas.dataset.kvrState = this.state;
    this.canvas.dataset.kvrMessage = message;
    this.canvas.setAttribute("aria-label", `${MESSAGE_CAPTION} ${message}`);
    this.drawMessage();
    this.fire("kvr-error", { message });
  }

  // The plug-in's message box, drawn in the picture's place.
  drawMessage() {
    const context = this.canvas.getContext("2d");
    const { width, height } = this.canvas;
    context.fillStyle = "#f0f0f0";
    context.fillRect(0, 0, width, height);
    context.fillStyle = "#000080";
    context.fillRect(0, 0, width, 18);
    context.fillStyle = "#fff";
    context.font = "bold 12px sans-serif";
    context.textBaseline = "middle";
    context.fillText(MESSAGE_CAPTION, 6, 9);
    context.fillStyle = "#000";
    context.font = "12px sans-serif";
    let line = "";
    let y = 32;
    for (const word of this.message.split(" ")) {
      const longer = line ? `${line} ${word}` : word;
      if (line && context.measureText(longer).width > width - 12) {
        context.fillText(line, 6, y);
        line = word;
        y += 16;
      } else {
        line = longer;
      }
    }
    context.fillText(line, 6, y);
  }

  fire(type, detail) {
    this.canvas.dispatchEvent(new CustomEvent(type, { bubbles: true, detail }));
  }

  // Asks a worker, and gives its answer of the same type.
  ask(request) {
    return new Promise((resolve, reject) => {
      const job = pool.open((message) => {
        if (message.type !== request.type && message.type !== "failed") return;
        job.close();
        if (message.type === "failed") reject(new Error(message.message));
        else resolve(message);
      });
      job.post(request);
    });
  }

  decodeOptions() {
    return { ...this.flags, displayDepth: this.displayDepth };
  }

  // The plug-in's report of this picture as it is shown now.
  async report() {
    const { text } = await this.ask({
      type: "report",
      facts: {
        seconds: this.picture.seconds,
        fileSize: this.file.length,
        width: this.picture.width,
        height: this.picture.height,
        bitsPerPixel: this.picture.bitsPerPixel,
        xScale: this.xScale,
        yScale: this.yScale,
        displayDepth: this.displayDepth,
        dither: this.flags.dither,
        incremental: this.flags.incremental,
      },
    });
    return text;
  }

  // The Windows bitmap file that the plug-in's "Save Image" writes of this picture.
  async bitmapFile() {
    const { bitmapFile } = await this.ask({ type: "bitmap", file: this.file, options: this.decodeOptions() });
    return bitmapFile;
  }

  // Before the picture is finished, the browser's own menu stays.
  onContextMenu(event) {
    if (this.state !== "complete") return;
    event.preventDefault();
    showMenu(event.clientX, event.clientY, [
      ["Image Info ", () => this.showReport()],
      ["Save Image", () => this.showSave()],
    ]);
  }

  async showReport() {
    const text = await this.report();
    const body = element("pre", "margin:10px 14px;font:12px sans-serif;tab-size:8");
    // The plug-in ends its lines with a line feed and a carriage return; the page shows lines.
    body.textContent = text.replaceAll("\n\r", "\n");
    showDialog("kvr-report", "Image Information", body, [["OK"]]).dataset.kvrText = text;
  }

  showSave() {
    const body = element("div", "margin:10px 14px", "Save the picture as:");
    showDialog("kvr-save", "Save Image", body, [
      ["Windows Bitmap (*.bmp)", async () => download(await this.bitmapFile(), `${SAVE_NAME}.bmp`, "image/bmp")],
      ["Brevalon (*.kvr)", () => download(this.file, `${SAVE_NAME}.kvr`, KVR_TYPE)],
      ["PNG (*.png)", () => this.savePng()],
      ["Cancel"],
    ]);
  }

  // The picture at its own size, as the canvas of that size holds it.
  savePng() {
    const { width, height, pixels } = this.picture;
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    canvas.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
    canvas.toBlob((blob) => download(blob, `${SAVE_NAME}.png`, "image/png"), "image/png");
  }
}

// The plug-in keeps its window's size in 16 bits.
function toInt16(value) {
  return (value << 16) >> 16;
}
