// Minimal PNG writer for the project's generated pictures: indexed 4-bit for the news
// icons, 8-bit RGB for the background. Only what those two forms need.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

function png(width, height, bitDepth, colourType, extraChunks, scanlines) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = bitDepth;
  ihdr[9] = colourType;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    ...extraChunks,
    chunk('IDAT', deflateSync(scanlines, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** 16-colour indexed PNG; `indices` holds one palette index per pixel, row by row. */
export function indexed4(width, height, palette, indices) {
  if (palette.length !== 16) throw new Error('a 4-bit palette holds exactly 16 colours');
  const plte = Buffer.alloc(48);
  palette.forEach(([r, g, b], i) => plte.set([r, g, b], i * 3));
  const rowBytes = Math.ceil(width / 2);
  const lines = Buffer.alloc((rowBytes + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const v = indices[y * width + x];
      const at = y * (rowBytes + 1) + 1 + (x >> 1);
      lines[at] |= x & 1 ? v : v << 4;
    }
  }
  return png(width, height, 4, 3, [chunk('PLTE', plte)], lines);
}

/** 8-bit RGB PNG from RGBA pixels, alpha dropped; each row uses the Paeth filter. */
export function rgb8(width, height, rgba) {
  const stride = width * 3;
  const lines = Buffer.alloc((stride + 1) * height);
  const prev = Buffer.alloc(stride);
  const cur = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const s = (y * width + x) * 4;
      cur[x * 3] = rgba[s];
      cur[x * 3 + 1] = rgba[s + 1];
      cur[x * 3 + 2] = rgba[s + 2];
    }
    const out = y * (stride + 1);
    lines[out] = 4;
    for (let i = 0; i < stride; i++) {
      const a = i >= 3 ? cur[i - 3] : 0;
      const b = prev[i];
      const c = i >= 3 ? prev[i - 3] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      lines[out + 1 + i] = (cur[i] - pred) & 0xff;
    }
    cur.copy(prev);
  }
  return png(width, height, 8, 2, [], lines);
}
