// What the preview shows, pixel for pixel, against pdftoppm: a PNG writer for fixtures, the X
// display's pixels (xwd) and pdftoppm's pages as grey images, and the comparison of ink.
import { deflateSync, crc32 } from "node:zlib";
import { execFileP } from "./harness.mjs";

// A grey image: `width` × `height` bytes, 0 black to 255 white.
export const greyImage = (width, height, fill = 255) => ({ width, height, data: new Uint8Array(width * height).fill(fill) });

// A PNG of `channels` 3 (RGB) or 4 (RGBA) and `depth` 8 or 16 bits a sample; `pixel(x, y)`
// gives [r, g, b, a] from 0 to 255.
export function png(width, height, channels, pixel, depth = 8) {
  const size = depth / 8;
  const rows = Buffer.alloc(height * (1 + width * channels * size));
  for (let y = 0, at = 0; y < height; ++y) {
    rows[at++] = 0;
    for (let x = 0; x < width; ++x) {
      const p = pixel(x, y);
      for (let c = 0; c < channels; ++c, at += size) {
        if (size === 1) rows[at] = p[c];
        else rows.writeUInt16BE(p[c] * 257, at);
      }
    }
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([depth, channels === 4 ? 6 : 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const luma = (r, g, b) => Math.round(0.299 * r + 0.587 * g + 0.114 * b);

// The whole X screen (of `display`, or DISPLAY's) as a grey image, read from xwd's dump
// (ZPixmap, 24 or 32 bits a pixel).
export async function screenGrey(display, box = null) {
  const args = ["-root", "-silent", ...(display ? ["-display", display] : [])];
  const { stdout } = await execFileP("xwd", args, { encoding: "buffer", maxBuffer: 256 << 20 });
  const field = (i) => stdout.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [field(0), field(4), field(5), field(7), field(11), field(12)];
  const masks = [field(14), field(15), field(16)];
  const ncolors = field(19);
  if (field(2) !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24) || bytesPerLine < width * 3) {
    throw new Error(`xwd: unexpected format ${field(2)}/${bitsPerPixel}/${bytesPerLine}`);
  }
  const start = headerSize + ncolors * 12;
  const [rs, gs, bs] = masks.map((m) => 31 - Math.clz32(m & -m));
  const [rm, gm, bm] = masks;
  const bytes = bitsPerPixel / 8;
  // Only the part asked for is converted: a 3840×2160 screen has 8 million pixels, and the
  // preview's checks look at one page at a time.
  const [x0, y0] = box ? [Math.max(0, Math.floor(box.left)), Math.max(0, Math.floor(box.top))] : [0, 0];
  const [x1, y1] = box ? [Math.min(width, Math.ceil(box.left + box.width)), Math.min(height, Math.ceil(box.top + box.height))] : [width, height];
  const image = greyImage(width, height);
  for (let y = y0; y < y1; ++y) {
    for (let x = x0; x < x1; ++x) {
      const at = start + y * bytesPerLine + x * bytes;
      let v = 0;
      for (let b = 0; b < bytes; ++b) v |= stdout[at + b] << (8 * (byteOrder === 0 ? b : bytes - 1 - b));
      v >>>= 0;
      image.data[y * width + x] = luma(((v & rm) >>> rs) & 0xff, ((v & gm) >>> gs) & 0xff, ((v & bm) >>> bs) & 0xff);
    }
  }
  return image;
}

// Page `n` of `pdf` rasterised by pdftoppm at exactly `width` × `height` pixels, in grey. With
// `supersample` above 1 it is drawn that many times larger and each pixel is the mean of its
// block: at the page's own size pdftoppm widens an image to whole pixels at both ends, which
// moves its edges by up to a pixel and makes it fail this comparison against itself.
export async function pdftoppmGrey(pdf, n, width, height, supersample = 1) {
  const [w, h] = [width * supersample, height * supersample];
  const { stdout } = await execFileP(
    "pdftoppm",
    ["-f", String(n), "-l", String(n), "-scale-to-x", String(w), "-scale-to-y", String(h), "-gray", pdf],
    { encoding: "buffer", maxBuffer: 256 << 20 },
  );
  // A binary PGM: "P5", width, height, maximum, one blank, then the bytes.
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(stdout.subarray(0, 64).toString("latin1"));
  if (!header || Number(header[1]) !== w || Number(header[2]) !== h) throw new Error("pdftoppm: unexpected output");
  const big = stdout.subarray(header[0].length, header[0].length + w * h);
  const image = greyImage(width, height);
  const area = supersample * supersample;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      let sum = 0;
      for (let j = 0; j < supersample; ++j) {
        const row = (y * supersample + j) * w + x * supersample;
        for (let i = 0; i < supersample; ++i) sum += big[row + i];
      }
      image.data[y * width + x] = Math.round(sum / area);
    }
  }
  return image;
}

// Copies the `width` × `height` rectangle at (`x`, `y`) of `from` into `to` at (`toX`, `toY`).
export function copyRect(from, x, y, width, height, to, toX, toY) {
  for (let row = 0; row < height; ++row) {
    const source = (y + row) * from.width + x;
    to.data.set(from.data.subarray(source, source + width), (toY + row) * to.width + toX);
  }
}

export const BLOCK = 3;
// A block has ink when its mean is this far below white; one block is "much lighter" or
// "much darker" than the other when their means differ by more than this.
export const INK_STEP = 35;

// Compares a page as shown with the reference of the same size, block by block: `lost` is
// the share of the reference's inked blocks that the shown page has much lighter, `invented`
// the share of the shown page's inked blocks that the reference has much lighter.
export function compareInk(reference, shown) {
  if (reference.width !== shown.width || reference.height !== shown.height) throw new Error("sizes differ");
  const mean = (image, bx, by) => {
    let sum = 0;
    for (let y = by; y < by + BLOCK; ++y) for (let x = bx; x < bx + BLOCK; ++x) sum += image.data[y * image.width + x];
    return sum / (BLOCK * BLOCK);
  };
  let inked = 0, lost = 0, shownInked = 0, invented = 0;
  for (let by = 0; by + BLOCK <= reference.height; by += BLOCK) {
    for (let bx = 0; bx + BLOCK <= reference.width; bx += BLOCK) {
      const r = mean(reference, bx, by);
      const s = mean(shown, bx, by);
      if (r < 255 - INK_STEP) {
        ++inked;
        if (s - r > INK_STEP) ++lost;
      }
      if (s < 255 - INK_STEP) {
        ++shownInked;
        if (r - s > INK_STEP) ++invented;
      }
    }
  }
  return { inked, lost: inked ? lost / inked : 0, shownInked, invented: shownInked ? invented / shownInked : 0 };
}
