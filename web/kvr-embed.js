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
// Each canvas carries `kvrImage` (its KvrPicture, kvr-picture.js) and fires "kvr-frame" after each level
// drawn, then "kvr-load" once painted or "kvr-error" with the message shown.
import { isKvrElement } from "./kvr-elements.js";
import { KvrPicture } from "./kvr-picture.js";

export { KvrPicture };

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
