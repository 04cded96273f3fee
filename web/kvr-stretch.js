// Stretching a picture to a box as the display stretches a bitmap, for kvr-picture.js.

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

export function stretch(pixels, width, height, boxWidth, boxHeight, combine) {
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
