// Shows the .kvr pictures of old pages in today's browsers, in the place and the manner of the
// NPKVR32 plug-in. A page needs one line:
//
//     <script type="module" src="kvr-embed.js"></script>
//
// Every <embed> and <object> of type image/qmt-kvr or with a .kvr file, and every <img> of a .kvr
// file, becomes a <canvas> of the same box that keeps the element's attributes. The file is
// fetched piece by piece and decoded in a worker (kvr-worker.js); each level is drawn as it is
// reconstructed, the picture sharpening as it did in the plug-in, unless the EMBED says
// incremental=false; then the finished picture is painted stretched to the box. The EMBED's
// dither and colormap parameters count where the page asks for the look of a 256-colour display
// with data-display-bpp="8". A right click on a finished picture opens the plug-in's menu, with
// its report and its save command; a file that is missing or no picture shows the plug-in's
// message in the box.
//
// Each canvas carries `kvrImage` (this file's KvrPicture) and fires "kvr-frame" after each level
// drawn, then "kvr-load" once painted or "kvr-error" with the message shown.
import { NOT_AN_IMAGE_MESSAGE, DECODE_FAILED_MESSAGE } from "./kvr.js";

const KVR_TYPE = "image/qmt-kvr";
const MESSAGE_CAPTION = "Warning!";
const SAVE_NAME = "brevalon";

// ---- Which elements are pictures, and what they ask for -------------------------------------

function sourceOf(element) {
  return element.localName === "object" ? element.getAttribute("data") : element.getAttribute("src");
}

function namesKvrFile(source) {
  return /\.kvr$/i.test(source.split(/[?#]/)[0]);
}

function isKvrElement(element) {
  if (!["embed", "object", "img"].includes(element.localName)) return false;
  if (element.kvrImage) return false;
  const source = sourceOf(element);
  if (source == null || source.trim() === "") return false;
  const type = (element.getAttribute("type") ?? "").trim().toLowerCase();
  return (element.localName !== "img" && type === KVR_TYPE) || namesKvrFile(source);
}

// The EMBED's name and value pairs in order: its attributes, or an <object>'s <param> children.
function parametersOf(element) {
  const pairs = [...element.attributes].map(({ name, value }) => [name, value]);
  if (element.localName === "object") {
    for (const param of element.querySelectorAll(":scope > param")) {
      pairs.push([param.getAttribute("name") ?? "", param.getAttribute("value") ?? ""]);
    }
  }
  return pairs;
}

// As the plug-in reads them: each flag is on unless a parameter of its name says "false",
// both compared whole and without regard to case; nothing turns a flag on again.
function flagsOf(element) {
  const flags = { dither: true, incremental: true, colormap: true };
  for (const [name, value] of parametersOf(element)) {
    const flag = name.toLowerCase();
    if (flag in flags && value.toLowerCase() === "false") flags[flag] = false;
  }
  return flags;
}

// The depth of the display the page wants to look like: 24 unless data-display-bpp says 1 to 32.
function displayDepthOf(element) {
  const depth = Number.parseInt(element.getAttribute("data-display-bpp") ?? "", 10);
  return depth >= 1 && depth <= 32 ? depth : 24;
}

// A length of the EMBED: pixels as a number, or a percentage left to the style sheet.
function lengthOf(element, name) {
  const value = (element.getAttribute(name) ?? "").trim();
  const pixels = /^(\d+)(px)?$/i.exec(value);
  if (pixels) return { pixels: Number(pixels[1]) };
  if (/^\d+(\.\d+)?%$/.test(value)) return { css: value };
  return {};
}

// ---- Stretching, as the display stretches a bitmap ------------------------------------------

// Destination pixel d of `to` takes the source pixels from d x from / to up to (d + 1) x from /
// to, at least one. Painting keeps the first of them (COLORONCOLOR); the levels drawn while
// decoding keep the display's default mode, which combines the ones a shrink drops with a
// bitwise AND (BLACKONWHITE).
function spans(from, to) {
  const first = new Int32Array(to);
  const last = new Int32Array(to);
  for (let d = 0; d < to; d++) {
    first[d] = Math.floor((d * from) / to);
    last[d] = Math.max(Math.floor(((d + 1) * from) / to), first[d] + 1);
  }
  return { first, last };
}

function stretch(pixels, width, height, boxWidth, boxHeight, combine) {
  const source = new Uint32Array(pixels.buffer, pixels.byteOffset, width * height);
  const out = new ImageData(boxWidth, boxHeight);
  const target = new Uint32Array(out.data.buffer);
  const xs = spans(width, boxWidth);
  const ys = spans(height, boxHeight);
  for (let dy = 0; dy < boxHeight; dy++) {
    const row = dy * boxWidth;
    for (let dx = 0; dx < boxWidth; dx++) {
      let pixel = source[ys.first[dy] * width + xs.first[dx]];
      if (combine) {
        for (let y = ys.first[dy]; y < ys.last[dy]; y++) {
          for (let x = xs.first[dx]; x < xs.last[dx]; x++) pixel &= source[y * width + x];
        }
      }
      target[row + dx] = pixel;
    }
  }
  return out;
}

// ---- The workers ----------------------------------------------------------------------------

// A worker must come from the page's own origin; a script served from elsewhere is loaded into
// one through a module of the page's own.
function startWorker() {
  const url = new URL("./kvr-worker.js", import.meta.url);
  if (url.origin === location.origin) return new Worker(url, { type: "module" });
  const shim = new Blob([`import ${JSON.stringify(url.href)};`], { type: "text/javascript" });
  return new Worker(URL.createObjectURL(shim), { type: "module" });
}

// A few workers shared by every picture of the page; each picture's messages go to one.
class WorkerPool {
  constructor(size) {
    this.size = size;
    this.workers = [];
    this.listeners = new Map();
    this.nextId = 1;
  }

  open(listener) {
    const id = this.nextId++;
    const slot = this.leastBusy();
    slot.jobs.add(id);
    this.listeners.set(id, listener);
    return {
      post: (message, transfer = []) => slot.worker.postMessage({ id, ...message }, transfer),
      close: () => {
        slot.jobs.delete(id);
        this.listeners.delete(id);
      },
    };
  }

  leastBusy() {
    if (this.workers.length < this.size) {
      const slot = { worker: startWorker(), jobs: new Set() };
      slot.worker.onmessage = ({ data }) => this.listeners.get(data.id)?.(data);
      // A worker that cannot start fails the pictures it was given.
      slot.worker.onerror = () => {
        for (const id of slot.jobs) this.listeners.get(id)?.({ type: "failed", message: DECODE_FAILED_MESSAGE });
      };
      this.workers.push(slot);
      return slot;
    }
    return this.workers.reduce((a, b) => (b.jobs.size < a.jobs.size ? b : a));
  }
}

const pool = new WorkerPool(Math.max(1, Math.min(4, navigator.hardwareConcurrency || 2)));

// ---- The menu and its two commands ------------------------------------------------------------

let openMenu = null;

function closeMenu() {
  openMenu?.remove();
  openMenu = null;
}

function element(tag, style, text) {
  const made = document.createElement(tag);
  made.style.cssText = style;
  if (text != null) made.textContent = text;
  return made;
}

const MENU_STYLE =
  "position:fixed;z-index:2147483647;background:#f0f0f0;border:1px solid #808080;" +
  "box-shadow:2px 2px 3px rgba(0,0,0,.3);font:12px sans-serif;padding:2px 0;min-width:8em";
const ITEM_STYLE = "padding:3px 18px;cursor:default;white-space:pre";
const DIALOG_STYLE = "border:1px solid #808080;padding:0;font:12px sans-serif;min-width:18em";
const CAPTION_STYLE = "background:#000080;color:#fff;font-weight:bold;padding:3px 6px";
const BUTTON_STYLE = "margin:0 4px;min-width:6em";

function showMenu(x, y, items) {
  closeMenu();
  const menu = element("div", MENU_STYLE);
  menu.className = "kvr-menu";
  menu.setAttribute("role", "menu");
  for (const [text, command] of items) {
    const item = element("div", ITEM_STYLE, text);
    item.setAttribute("role", "menuitem");
    item.addEventListener("mouseenter", () => (item.style.background = "#c0d8f0"));
    item.addEventListener("mouseleave", () => (item.style.background = ""));
    item.addEventListener("click", () => {
      closeMenu();
      command();
    });
    menu.append(item);
  }
  menu.style.left = `${x}px`;
  menu.style.top = `${y}px`;
  document.body.append(menu);
  openMenu = menu;
}

addEventListener("mousedown", (event) => {
  if (openMenu && !openMenu.contains(event.target)) closeMenu();
});
addEventListener("keydown", (event) => event.key === "Escape" && closeMenu());

// A modal box of the page with a caption, a body and buttons, closed by any of them.
function showDialog(className, caption, body, buttons) {
  const dialog = element("dialog", DIALOG_STYLE);
  dialog.className = className;
  const footer = element("div", "padding:8px;text-align:center");
  for (const [text, action] of buttons) {
    const button = element("button", BUTTON_STYLE, text);
    button.addEventListener("click", () => {
      dialog.close();
      action?.();
    });
    footer.append(button);
  }
  dialog.append(element("div", CAPTION_STYLE, caption), body, footer);
  dialog.addEventListener("close", () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
  return dialog;
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// ---- One picture ----------------------------------------------------------------------------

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

// ---- Finding the pictures -------------------------------------------------------------------

// Replaces every picture element in `root` (and `root` itself), once each.
export function showPictures(root = document) {
  const found = root instanceof Element && isKvrElement(root) ? [root] : [];
  for (const candidate of root.querySelectorAll?.("embed, object, img") ?? []) {
    // An <embed> inside an <object> is the same picture for browsers that lack the object's.
    if (isKvrElement(candidate) && !found.some((outer) => outer.contains(candidate))) found.push(candidate);
  }
  return found.map((candidate) => new KvrPicture(candidate).canvas);
}

showPictures();
// Pictures a page adds later are shown too.
new MutationObserver((changes) => {
  for (const change of changes) {
    for (const node of change.addedNodes) if (node instanceof Element) showPictures(node);
  }
}).observe(document.documentElement, { childList: true, subtree: true });
