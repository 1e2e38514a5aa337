// @vitest-environment node
// The pictures are drawn by scripts under art/ and committed; these checks keep a redraw
// from slipping out of the forms the page and the shell rely on.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';

function readPng(relative) {
  const bytes = readFileSync(new URL(relative, import.meta.url));
  expect(bytes.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  const chunks = {};
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('ascii', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    chunks[type] = type === 'IDAT' && chunks.IDAT ? Buffer.concat([chunks.IDAT, data]) : data;
    at += 12 + length;
  }
  const ihdr = chunks.IHDR;
  return {
    width: ihdr.readUInt32BE(0),
    height: ihdr.readUInt32BE(4),
    depth: ihdr[8],
    colourType: ihdr[9],
    chunks,
  };
}

/** Palette indices of a 4-bit image whose rows all use filter 0, as the icon writer emits. */
function indices4(png) {
  const raw = inflateSync(png.chunks.IDAT);
  const rowBytes = Math.ceil(png.width / 2) + 1;
  const rows = [];
  for (let y = 0; y < png.height; y++) {
    expect(raw[y * rowBytes]).toBe(0);
    const row = [];
    for (let x = 0; x < png.width; x++) {
      const b = raw[y * rowBytes + 1 + (x >> 1)];
      row.push(x & 1 ? b & 15 : b >> 4);
    }
    rows.push(row);
  }
  return rows;
}

describe('news icons', () => {
  it.each([1, 2, 3, 4])('icon %i is 16x16, 16 colours at 4 bits, opaque, with its bevel', (n) => {
    const png = readPng(`../art/icons/news-${n}.png`);
    expect([png.width, png.height, png.depth, png.colourType]).toEqual([16, 16, 4, 3]);
    expect(png.chunks.PLTE).toHaveLength(48);
    expect(png.chunks.tRNS).toBeUndefined();
    const palette = Array.from({ length: 16 }, (_, i) => [...png.chunks.PLTE.subarray(i * 3, i * 3 + 3)]);
    const hex = (i) => '#' + palette[i].map((c) => c.toString(16).padStart(2, '0')).join('');
    const luma = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const darkest = Math.min(...palette.map(luma));
    const px = indices4(png);
    for (let i = 0; i < 15; i++) {
      expect(hex(px[0][i])).toBe('#4e4e4e');
      expect(hex(px[i][0])).toBe('#4e4e4e');
      expect(luma(palette[px[15][i + 1]])).toBe(darkest);
      expect(luma(palette[px[i + 1][15]])).toBe(darkest);
    }
  });
});

describe('large pictures', () => {
  it('background is 2816x1504, 8-bit RGB without transparency', () => {
    const png = readPng('../art/background.png');
    expect([png.width, png.height, png.depth, png.colourType]).toEqual([2816, 1504, 8, 2]);
    expect(png.chunks.tRNS).toBeUndefined();
  });

  it('application icon is 256x256 RGBA, the same in resources/', () => {
    const png = readPng('../art/app-icon.png');
    expect([png.width, png.height, png.depth, png.colourType]).toEqual([256, 256, 8, 6]);
    const shipped = readFileSync(new URL('../../resources/tolvaren-icon.png', import.meta.url));
    expect(shipped.equals(readFileSync(new URL('../art/app-icon.png', import.meta.url)))).toBe(true);
  });
});
