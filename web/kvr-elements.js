// Which elements of a page are .kvr pictures, and what each asks for: its EMBED parameters, read
// as the plug-in reads them, the display it wants to look like and its box.

const KVR_TYPE = "image/qmt-kvr";

export function sourceOf(element) {
  return element.localName === "object" ? element.getAttribute("data") : element.getAttribute("src");
}

function namesKvrFile(source) {
  return /\.kvr$/i.test(source.split(/[?#]/)[0]);
}

export function isKvrElement(element) {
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
export function flagsOf(element) {
  const flags = { dither: true, incremental: true, colormap: true };
  for (const [name, value] of parametersOf(element)) {
    const flag = name.toLowerCase();
    if (flag in flags && value.toLowerCase() === "false") flags[flag] = false;
  }
  return flags;
}

// The depth of the display the page wants to look like: 24 unless data-display-bpp says 1 to 32.
export function displayDepthOf(element) {
  const depth = Number.parseInt(element.getAttribute("data-display-bpp") ?? "", 10);
  return depth >= 1 && depth <= 32 ? depth : 24;
}

// A length of the EMBED: pixels as a number, or a percentage left to the style sheet.
export function lengthOf(element, name) {
  const value = (element.getAttribute(name) ?? "").trim();
  const pixels = /^(\d+)(px)?$/i.exec(value);
  if (pixels) return { pixels: Number(pixels[1]) };
  if (/^\d+(\.\d+)?%$/.test(value)) return { css: value };
  return {};
}
