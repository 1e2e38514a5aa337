// Draws the four 16x16 news icons as 4-bit palette PNGs. Each map below is the 14x14
// inside of an icon; the one-pixel bevel (mid grey top and left, the palette's darkest
// colour bottom and right) is added around it. The legends keep several colours to a
// line, as tables, so Prettier is told to leave them as written.
import { writeFileSync } from 'node:fs';
import { indexed4 } from './png.mjs';

const BEVEL = '#4e4e4e';

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const luma = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

function icon(legend, rows) {
  const keys = Object.keys(legend);
  if (keys.length !== 16) throw new Error(`palette has ${keys.length} colours, needs 16`);
  if (!keys.some((k) => legend[k] === BEVEL)) throw new Error('palette lacks the bevel grey');
  const palette = keys.map((k) => hex(legend[k]));
  const darkest = palette.reduce((best, c, i) => (luma(c) < luma(palette[best]) ? i : best), 0);
  const grey = keys.findIndex((k) => legend[k] === BEVEL);
  if (rows.length !== 14) throw new Error('an icon has 14 inner rows');
  const px = new Array(256);
  for (let y = 0; y < 16; y++) {
    for (let x = 0; x < 16; x++) {
      let v;
      if (y === 15 || (x === 15 && y > 0)) v = darkest;
      else if (y === 0 || x === 0) v = grey;
      else {
        const row = rows[y - 1];
        if (row.length !== 14) throw new Error(`row "${row}" is not 14 wide`);
        v = keys.indexOf(row[x - 1]);
        if (v < 0) throw new Error(`colour "${row[x - 1]}" is not in the legend`);
      }
      px[y * 16 + x] = v;
    }
  }
  return indexed4(16, 16, palette, px);
}

// 1: a crowd of players.
const crowd = icon(
  // prettier-ignore
  {
    '.': '#000000', g: BEVEL, K: '#2a2a2a', S: '#767676', L: '#b8b8b8', W: '#f0ebdf',
    O: '#5f5c24', o: '#8c8838', B: '#6e4424', b: '#472a16', T: '#d9ae7e', t: '#ad8156',
    G: '#56704e', n: '#3c3c3c', m: '#9a9a9a', x: '#d8d4c8',
  },
  [
    '..OoO....bBb..',
    '.OoooO..bBBBb.',
    '.OTTTO..BTTTB.',
    '.T.T.T..T.T.T.',
    '.TTTTT..TTTTT.',
    '..TtT.LLL.tt..',
    '.GGGLWWWWWLBb.',
    'GGGLWxTTTxWLBb',
    'GGGLW.T.TxWLBb',
    'GGGLWTTTTTWLbb',
    'GGGKLWtttWLKBb',
    'GGKLWWWWWWWLKb',
    '.GKLWxWWWxWLKn',
    '.nKLWWxWWWWLKn',
  ],
);

// 2: a steel blade across a night sky, drawn from its geometry.
function bladeRows() {
  const rows = [];
  for (let y = 1; y <= 14; y++) {
    let row = '';
    for (let x = 1; x <= 14; x++) {
      const along = (x - y + 13) / 26; // 0 at lower left, 1 at upper right
      const across = x + y - 15; // distance from the diagonal, + towards lower right
      const half = 0.6 + 1.9 * Math.sin(Math.PI * along);
      let c;
      if (Math.abs(across) <= half - 1.2) c = 'W';
      else if (across <= 0 && across > -half - 0.5) c = across > -half + 0.6 ? 'w' : 'l';
      else if (across > 0 && across <= half + 0.2) c = 'L';
      else if (across > 0 && across <= half + 1.8) c = 's';
      else {
        const t = (x + y) / 28;
        c = t < 0.3 ? 'v' : t < 0.5 ? 'u' : t < 0.7 ? 'i' : 'k';
      }
      row += c;
    }
    rows.push(row);
  }
  return rows;
}
const blade = icon(
  // prettier-ignore
  {
    k: '#0b0812', g: BEVEL, v: '#3a3170', u: '#2b2456', i: '#1c1838', s: '#06050a', W: '#ffffff', w: '#e6e6ea',
    l: '#b8bcc8', L: '#8d93a6', a: '#6b7388', b: '#4f5870', c: '#2f3446', d: '#9a9aa2', e: '#c8c8cc', f: '#f2efe6',
  },
  bladeRows(),
);

// 3: a hero's portrait.
const portrait = icon(
  // prettier-ignore
  {
    '.': '#0b0a12', g: BEVEL, d: '#3d2414', b: '#6a3e1e', B: '#93592c', h: '#b47a42', P: '#f6c8a2', p: '#dc9f7a',
    e: '#2a1810', m: '#b8665a', U: '#2b47a8', u: '#1c2a66', V: '#5a3296', v: '#7c4cc0', n: '#14162e', x: '#fde3cc',
  },
  [
    '....dbbbbd....',
    '...bBBhBBBb...',
    '..bBhBBBBhBb..',
    '..bBPPPPPPBb..',
    '..bPPPPPPPPb..',
    '..bPxePPxePb..',
    '..bPPPpPPPPb..',
    '..dbPPPPPPbd..',
    '...dPPmmPPd...',
    '....pPPPPp....',
    '..VvuUpppUuvV.',
    '.VvvUUUuUUUvvV',
    '.VvUUuUUUuUUvV',
    'nVvUUUuUUUuUVn',
  ],
);

// 4: the smith's hammer, for patch notes.
const hammer = icon(
  // prettier-ignore
  {
    '.': '#1b2029', g: BEVEL, k: '#11141b', c: '#252c38', H: '#9aa1ab', h: '#d6dae0', w: '#f2f4f6', s: '#6b717b',
    S: '#474c55', O: '#d9822f', o: '#f0a04c', b: '#9c5220', d: '#613015', r: '#2f3644', q: '#7f868f', z: '#b9bec6',
  },
  [
    '..............',
    '.hwwwwwhhhhz..',
    '.hHHHHHHHHHHs.',
    '.hHzHHHHHHHHS.',
    '.zHHHHHHHHHqS.',
    '.cSsssssssSSk.',
    '..ccccoObccc..',
    '......oOb.....',
    '......oOb.....',
    '......oOd.....',
    '......oOb.....',
    '......obd.....',
    '......bdd.....',
    '.......k......',
  ],
);

const out = new URL('./icons/', import.meta.url);
[crowd, blade, portrait, hammer].forEach((data, i) => writeFileSync(new URL(`news-${i + 1}.png`, out), data));
console.log('news icons written');
