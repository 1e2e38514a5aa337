// Paints the launcher's battle scene: a fire drake and a storm drake facing each other
// on a rocky summit, a swirl of fire between them, the game's name in gold below.
// Writes background.svg (the source) and background.png (2816x1504, 8-bit RGB) beside
// this file. Needs rsvg-convert (librsvg2-bin) and the URW "P052" font for the title.
// Point lists and colour sets keep several entries to a line, as tables, so Prettier is
// told to leave them as written.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { PNG } from 'pngjs';
import { rgb8 } from './png.mjs';

const W = 2816;
const H = 1504;

// Seeded so that the picture is the same on every run.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const rand = rng(20261216);
const between = (lo, hi) => lo + (hi - lo) * rand();
const f = (n) => n.toFixed(1);

// ---- sky and clouds -----------------------------------------------------------------

function cloud(cx, cy, width, height, lumps) {
  let body = '';
  let shade = '';
  for (let i = 0; i < lumps; i++) {
    const x = cx + between(-0.5, 0.5) * width;
    const spread = 1 - Math.abs(x - cx) / (width * 0.6);
    const r = between(0.35, 0.6) * height * (0.55 + spread * 0.6);
    const y = cy - r * between(0.2, 0.7);
    body += `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r)}"/>`;
    shade += `<circle cx="${f(x + r * 0.15)}" cy="${f(y + r * 0.35)}" r="${f(r * 0.8)}"/>`;
  }
  return `<g filter="url(#soft)">
    <g fill="#f4f8ff">${body}</g>
    <g fill="#b9cbe6" opacity="0.55">${shade}</g>
    <ellipse cx="${cx}" cy="${cy + height * 0.05}" rx="${width * 0.55}" ry="${height * 0.18}" fill="#9fb6da" opacity="0.6"/>
  </g>`;
}

function clouds() {
  const spots = [
    [330, 270, 520, 190, 14],
    [980, 170, 420, 150, 11],
    [1420, 330, 620, 200, 15],
    [2000, 190, 480, 170, 12],
    [2540, 300, 560, 200, 14],
    [640, 560, 700, 170, 16],
    [2250, 600, 760, 180, 16],
    [1500, 760, 900, 160, 18],
  ];
  return spots.map(([x, y, w, h, n]) => cloud(x, y, w, h, n)).join('\n');
}

// ---- mountains and rock -------------------------------------------------------------

function ridge(baseY, amplitude, step, jitter) {
  let d = `M 0 ${H} L 0 ${baseY}`;
  for (let x = 0; x <= W + step; x += step) {
    const y = baseY - amplitude * (0.5 + 0.5 * Math.sin(x / 310 + baseY)) - between(0, jitter);
    d += ` L ${x} ${f(y)}`;
  }
  return d + ` L ${W} ${H} Z`;
}

// Faceted rock: a crag outline filled with a gradient, then lit and shadowed facets.
function crag(points, light, dark, seed) {
  const r = rng(seed);
  const outline = 'M ' + points.map(([x, y]) => `${x} ${y}`).join(' L ') + ' Z';
  let facets = '';
  for (let i = 0; i + 1 < points.length; i++) {
    const [x1, y1] = points[i];
    const [x2, y2] = points[i + 1];
    if (y1 > H - 5 && y2 > H - 5) continue;
    // Bands running down from each stretch of the skyline read as weathered strata.
    const h1 = 120 + r() * 200;
    const h2 = 120 + r() * 200;
    const lit = x2 > x1 === y2 < y1;
    facets += `<path d="M ${x1} ${y1} L ${x2} ${y2} L ${f(x2 + (r() - 0.5) * 60)} ${f(y2 + h2)} L ${f(x1 + (r() - 0.5) * 60)} ${f(y1 + h1)} Z" fill="${lit ? light : dark}" opacity="${f(0.18 + r() * 0.3)}"/>`;
  }
  let cracks = '';
  for (let i = 0; i < points.length; i += 2) {
    const [x, y] = points[i];
    if (y > H - 5) continue;
    cracks += `<path d="M ${x} ${y + 6} l ${f((r() - 0.5) * 60)} ${f(60 + r() * 90)} l ${f((r() - 0.5) * 50)} ${f(50 + r() * 80)}" stroke="#1a1714" stroke-width="4" fill="none" opacity="0.5"/>`;
  }
  return `<g><path d="${outline}" fill="url(#rock)"/>${facets}${cracks}<path d="${outline}" fill="none" stroke="#15120f" stroke-width="5" opacity="0.7"/></g>`;
}

// A shelf of rock in front of a drake's feet (x is the drake's position), so its claws
// grip an edge instead of hanging over the crag behind.
function ledge(x) {
  const top = 1206;
  // prettier-ignore
  const pts = [
    [x - 330, 1330], [x - 300, top + 22], [x - 220, top + 4], [x - 120, top - 2], [x - 20, top + 6], [x + 90, top - 1],
    [x + 200, top + 5], [x + 300, top + 20], [x + 340, 1330],
  ];
  const d = 'M ' + pts.map(([u, v]) => `${u} ${v}`).join(' L ') + ' Z';
  const rim =
    'M ' +
    pts
      .slice(1, -1)
      .map(([u, v]) => `${u} ${v + 3}`)
      .join(' L ');
  return `<g>
    <path d="${d}" fill="url(#ledge)" stroke="#15120f" stroke-width="5" stroke-linejoin="round"/>
    <path d="${rim}" stroke="#b9afa4" stroke-width="6" fill="none" stroke-linecap="round" opacity="0.8"/>
    <path d="M ${x - 180} ${top + 40} l 30 60 l -14 50 M ${x + 60} ${top + 30} l -20 70 l 24 40 M ${x + 230} ${top + 40} l 12 55" stroke="#1a1714" stroke-width="4" fill="none" opacity="0.55"/>
  </g>`;
}

// ---- the drakes ---------------------------------------------------------------------

const bezier = (p0, p1, p2, p3, t) =>
  [0, 1].map((k) => (1 - t) ** 3 * p0[k] + 3 * (1 - t) ** 2 * t * p1[k] + 3 * (1 - t) * t * t * p2[k] + t ** 3 * p3[k]);

// Dorsal spines along the back of the torso and up the neck, pointing away from the body.
function spines(c) {
  // prettier-ignore
  const curves = [
    [[-190, -20], [-230, -150], [-60, -260], [90, -220]],
    [[120, -200], [170, -310], [200, -390], [300, -450]],
  ];
  let out = '';
  curves.forEach((curve, ci) => {
    const count = ci === 0 ? 6 : 6;
    for (let i = 1; i < count; i++) {
      const t = i / count;
      const [x, y] = bezier(...curve, t);
      const [x2, y2] = bezier(...curve, Math.min(1, t + 0.02));
      const len = Math.hypot(x2 - x, y2 - y);
      const tx = (x2 - x) / len;
      const ty = (y2 - y) / len;
      const nx = ty;
      const ny = -tx;
      const h = ci === 0 ? 46 - i * 3 : 36 - i * 3;
      const base = 16;
      out += `<path d="M ${f(x - tx * base)} ${f(y - ty * base)} L ${f(x + nx * h - tx * 6)} ${f(y + ny * h - ty * 6)} L ${f(x + tx * base)} ${f(y + ty * base)} Z" fill="${c.spine}" stroke="${c.outline}" stroke-width="3"/>`;
    }
  });
  return out;
}

// One drake, facing right, its feet at the origin. `c` holds its colours.
function drake(c) {
  const wing = (dx, dy, s, fill, membrane) => `
    <g transform="translate(${dx} ${dy}) scale(${s})">
      <path d="M 30 -210 L -40 -610 L -470 -590 Q -360 -500 -420 -390 Q -300 -330 -330 -230 Q -230 -170 -170 -70 Z" fill="${membrane}" stroke="${c.outline}" stroke-width="6" stroke-linejoin="round"/>
      <path d="M -40 -610 Q -200 -600 -470 -590 M -40 -610 Q -250 -520 -420 -390 M -40 -610 Q -220 -420 -330 -230 M -40 -610 Q -120 -330 -170 -70" stroke="${fill}" stroke-width="16" fill="none" stroke-linecap="round"/>
      <path d="M 30 -210 L -40 -610" stroke="${fill}" stroke-width="34" stroke-linecap="round"/>
      <path d="M -40 -610 l 10 -55 l 22 50 Z" fill="${c.claw}"/>
    </g>`;
  return `
  <g>
    ${wing(120, -40, 1.0, c.dark, c.membraneBack)}
    <path d="M -140 -10 C -300 30 -380 130 -540 120 C -660 112 -720 40 -800 70 C -730 60 -700 110 -640 140 C -560 180 -420 170 -300 110 C -240 80 -190 70 -120 60 Z" fill="url(#${c.id}-body)" stroke="${c.outline}" stroke-width="6"/>
    <path d="M -800 70 L -870 20 L -850 95 L -905 110 L -820 110 Z" fill="${c.dark}" stroke="${c.outline}" stroke-width="5"/>
    <path d="M -70 40 C -140 60 -150 150 -90 170 L -40 170 C -20 130 -10 80 -70 40 Z" fill="${c.dark}"/>
    <path d="M -110 165 l -35 18 M -85 170 l -20 22 M -60 170 l -2 24" stroke="${c.claw}" stroke-width="10" stroke-linecap="round"/>
    <path d="M -190 -20 C -230 -150 -60 -260 90 -220 C 200 -190 250 -110 220 -20 C 195 60 60 95 -50 75 C -130 60 -175 30 -190 -20 Z" fill="url(#${c.id}-body)" stroke="${c.outline}" stroke-width="6"/>
    <path d="M -185 -35 C -175 -95 -85 -105 -35 -55 C 5 -15 8 45 -12 88 C -40 122 -92 112 -122 82 C -162 50 -190 15 -185 -35 Z" fill="${c.mid}" stroke="${c.outline}" stroke-width="5"/>
    <path d="M -150 -60 C -110 -80 -70 -70 -50 -45" stroke="#ffffff" stroke-opacity="0.25" stroke-width="10" fill="none" stroke-linecap="round"/>
    <path d="M -120 80 C -80 100 -40 95 -15 70" stroke="${c.outline}" stroke-opacity="0.35" stroke-width="12" fill="none" stroke-linecap="round"/>
    <path d="M -20 80 C -10 120 -30 150 -60 175 L 10 175 C 30 140 40 110 30 80 Z" fill="${c.dark}"/>
    <path d="M -55 172 l -30 20 M -30 175 l -12 25 M -5 175 l 8 24" stroke="${c.claw}" stroke-width="11" stroke-linecap="round"/>
    <path d="M 120 -200 C 170 -310 200 -390 300 -450 L 360 -405 C 280 -350 262 -280 222 -130 Z" fill="url(#${c.id}-body)" stroke="${c.outline}" stroke-width="6"/>
    <ellipse cx="10" cy="-165" rx="120" ry="32" transform="rotate(-12 10 -165)" fill="#ffffff" opacity="0.13"/>
    <path d="M 205 -150 C 240 -280 270 -350 340 -410 L 352 -398 C 290 -340 266 -270 232 -120 Z" fill="${c.belly}"/>
    <path d="M 150 -120 C 200 -80 240 -20 230 40 C 215 40 200 30 190 10 C 200 -30 170 -70 130 -100 Z" fill="${c.belly}" opacity="0.9"/>
    <path d="M 210 -60 C 260 -20 300 40 290 80 L 300 95 M 290 80 l 28 0 M 290 80 l 14 18" stroke="${c.outline}" stroke-width="5" fill="none"/>
    <path d="M 165 -100 C 255 -60 292 15 282 76 L 234 86 C 232 32 205 -2 140 -40 Z" fill="${c.mid}" stroke="${c.outline}" stroke-width="5"/>
    <path d="M 190 -70 C 235 -40 258 0 262 40" stroke="#ffffff" stroke-opacity="0.22" stroke-width="8" fill="none" stroke-linecap="round"/>
    <path d="M 276 82 l 30 8 M 262 84 l 18 24 M 246 86 l 0 28" stroke="${c.claw}" stroke-width="10" stroke-linecap="round"/>
    ${spines(c)}
    ${wing(-10, 0, 1.12, c.mid, c.membrane)}
    <g>
      <path d="M 318 -470 C 300 -540 250 -585 190 -600 C 250 -560 275 -515 292 -452 Z" fill="${c.horn}" stroke="${c.outline}" stroke-width="4"/>
      <path d="M 350 -480 C 345 -545 315 -600 270 -630 C 310 -580 325 -530 325 -470 Z" fill="${c.horn}" stroke="${c.outline}" stroke-width="4"/>
      <path d="M 290 -455 C 330 -505 400 -505 470 -476 L 548 -452 C 556 -442 546 -433 532 -432 L 420 -428 C 380 -426 340 -416 312 -400 Z" fill="url(#${c.id}-body)" stroke="${c.outline}" stroke-width="6" stroke-linejoin="round"/>
      <path d="M 318 -402 C 372 -412 440 -408 512 -378 L 515 -368 C 452 -360 380 -362 330 -370 Z" fill="${c.mid}" stroke="${c.outline}" stroke-width="5"/>
      <path d="M 360 -428 C 420 -436 480 -434 528 -432 L 510 -380 C 450 -398 390 -406 330 -402 Z" fill="${c.mouth}"/>
      <path d="M 380 -430 l 8 18 l 8 -18 M 420 -431 l 8 18 l 8 -18 M 460 -432 l 8 16 l 8 -16 M 400 -404 l 7 -16 l 7 16 M 440 -399 l 7 -16 l 7 16" fill="#f4efe2"/>
      <ellipse cx="382" cy="-466" rx="20" ry="9" fill="${c.eye}" filter="url(#glow)"/>
      <ellipse cx="384" cy="-466" rx="5" ry="7" fill="#1b0b05"/>
      <path d="M 520 -455 l 12 -6" stroke="${c.outline}" stroke-width="5"/>
    </g>
  </g>`;
}

// prettier-ignore
const fireDrake = {
  id: 'fire', outline: '#2a0704', dark: '#5e0e07', mid: '#a3230f', belly: '#f0a640', spine: '#3d0805',
  membrane: '#c2461c', membraneBack: '#7a1c0d', claw: '#f3e4c4', horn: '#e8d9b0', eye: '#ffe45c', mouth: '#3a0503',
  stops: ['#6d1208', '#b62a12', '#e25a22'],
};
// prettier-ignore
const stormDrake = {
  id: 'storm', outline: '#070d24', dark: '#14285e', mid: '#2a4f9e', belly: '#9fd2f5', spine: '#0b1640',
  membrane: '#4a5fbd', membraneBack: '#22307a', claw: '#e6ecf7', horn: '#d8def0', eye: '#bff6ff', mouth: '#060a1d',
  stops: ['#1a2d6a', '#3159b0', '#5f8ee0'],
};

// ---- fire, lightning ------------------------------------------------------------------

const mix = (c1, c2, t) => {
  const p = (c, i) => parseInt(c.slice(1 + i * 2, 3 + i * 2), 16);
  return (
    '#' +
    [0, 1, 2]
      .map((i) =>
        Math.round(p(c1, i) + (p(c2, i) - p(c1, i)) * t)
          .toString(16)
          .padStart(2, '0'),
      )
      .join('')
  );
};
// Inner flame to outer: white-hot, yellow, orange, deep red.
function flameColour(t) {
  const stops = ['#fff7d6', '#ffd84a', '#ff8a1c', '#e0400e', '#a81806'];
  const x = Math.min(0.999, Math.max(0, t)) * (stops.length - 1);
  return mix(stops[Math.floor(x)], stops[Math.floor(x) + 1], x - Math.floor(x));
}

// A vortex of flame: tapered spiral arms, hot at the heart and red at their tips.
function fireSwirl(cx, cy) {
  const layers = [[], [], []];
  const arms = 5;
  const segments = 36;
  for (let k = 0; k < arms; k++) {
    const phase = (k / arms) * Math.PI * 2;
    const point = (t) => {
      const a = phase + t * 1.3 * Math.PI * 2;
      const r = 20 + 330 * t;
      return [cx + Math.cos(a) * r, cy + Math.sin(a) * r * 0.6];
    };
    for (let i = segments - 1; i >= 0; i--) {
      const t0 = i / segments;
      const t1 = (i + 1.3) / segments;
      const [x0, y0] = point(t0);
      const [xm, ym] = point((t0 + t1) / 2);
      const [x1, y1] = point(Math.min(1, t1));
      const width = 8 + 58 * Math.sin(Math.PI * Math.min(1, t0 * 1.1)) * (1 - t0 * 0.5);
      const d = `M ${f(x0)} ${f(y0)} Q ${f(xm)} ${f(ym)} ${f(x1)} ${f(y1)}`;
      layers[0].push(
        `<path d="${d}" stroke="${flameColour(0.35 + t0 * 0.65)}" stroke-width="${f(width)}" stroke-linecap="round" fill="none"/>`,
      );
      layers[1].push(
        `<path d="${d}" stroke="${flameColour(0.1 + t0 * 0.6)}" stroke-width="${f(width * 0.55)}" stroke-linecap="round" fill="none"/>`,
      );
      layers[2].push(
        `<path d="${d}" stroke="${flameColour(t0 * 0.4)}" stroke-width="${f(width * 0.2)}" stroke-linecap="round" fill="none"/>`,
      );
    }
  }
  return `
  <g>
    <ellipse cx="${cx}" cy="${cy}" rx="400" ry="270" fill="url(#fire-glow)" opacity="0.85"/>
    <g filter="url(#flicker)">
      <g filter="url(#glow-big)" opacity="0.8">${layers[0].join('')}</g>
      ${layers.map((l) => `<g>${l.join('')}</g>`).join('')}
      <ellipse cx="${cx}" cy="${cy}" rx="80" ry="55" fill="#fff3c4" filter="url(#glow-big)"/>
      <ellipse cx="${cx}" cy="${cy}" rx="38" ry="26" fill="#fffdf0"/>
    </g>
  </g>`;
}

// A jet of fire from the mouth, widening as it goes.
function breath(x0, y0, x1, y1, width) {
  const blobs = [];
  const steps = 40;
  for (let i = steps; i >= 0; i--) {
    const t = i / steps;
    const x = x0 + (x1 - x0) * t;
    const y = y0 + (y1 - y0) * t + Math.sin(t * 7) * 8;
    const r = 10 + width * t;
    blobs.push(
      `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r)}" fill="${flameColour(0.15 + t * 0.45)}" opacity="${f(0.8 - t * 0.45)}"/>`,
    );
    blobs.push(
      `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r * 0.5)}" fill="${flameColour(t * 0.2)}" opacity="${f(0.95 - t * 0.4)}"/>`,
    );
  }
  return `<g filter="url(#flicker)"><g filter="url(#glow)">${blobs.join('')}</g></g>`;
}

function bolt(x, y, angle, length, seed, branches) {
  const r = rng(seed);
  const pts = [[x, y]];
  let a = angle;
  let px = x;
  let py = y;
  const segments = 9;
  for (let i = 0; i < segments; i++) {
    a += (r() - 0.5) * 1.1;
    const step = length / segments;
    px += Math.cos(a) * step;
    py += Math.sin(a) * step;
    pts.push([px, py]);
  }
  const d = 'M ' + pts.map(([u, v]) => `${f(u)} ${f(v)}`).join(' L ');
  let out = `<path d="${d}" stroke="#7fd8ff" stroke-width="22" fill="none" stroke-linejoin="round" filter="url(#glow-big)" opacity="0.9"/>
    <path d="${d}" stroke="#d9f6ff" stroke-width="9" fill="none" stroke-linejoin="round"/>
    <path d="${d}" stroke="#ffffff" stroke-width="3.5" fill="none" stroke-linejoin="round"/>`;
  if (branches > 0) {
    const [bx, by] = pts[3 + Math.floor(r() * 4)];
    out += bolt(bx, by, angle + (r() < 0.5 ? -0.8 : 0.8), length * 0.45, seed + 17, branches - 1);
  }
  return out;
}

// ---- title ----------------------------------------------------------------------------

const title = `
  <g font-family="P052, 'URW Palladio L', 'DejaVu Serif', serif" font-weight="bold" font-size="250" text-anchor="middle" letter-spacing="26">
    <text x="${W / 2 + 8}" y="1418" fill="#000" opacity="0.75" filter="url(#shadow)">TOLVAREN</text>
    <text x="${W / 2}" y="1405" fill="none" stroke="#3b2503" stroke-width="22" stroke-linejoin="round">TOLVAREN</text>
    <text x="${W / 2}" y="1405" fill="url(#gold)" stroke="#fff1b0" stroke-width="3">TOLVAREN</text>
    <text x="${W / 2}" y="1405" fill="url(#gold-sheen)">TOLVAREN</text>
  </g>
  <path d="M ${W / 2 - 620} 1452 L ${W / 2 - 80} 1452 L ${W / 2} 1440 L ${W / 2 + 80} 1452 L ${W / 2 + 620} 1452" stroke="url(#gold-line)" stroke-width="6" fill="none"/>`;

// ---- the whole picture ------------------------------------------------------------------

// prettier-ignore
const leftCrag = [
  [0, H], [0, 1120], [110, 1095], [240, 1070], [360, 1060], [470, 1040], [560, 1034], [660, 1038], [760, 1030],
  [880, 1036], [960, 1052], [1060, 1110], [1160, 1190], [1260, 1270], [1320, H],
];
// prettier-ignore
const rightCrag = [
  [1496, H], [1556, 1270], [1656, 1190], [1756, 1110], [1856, 1052], [1936, 1036], [2056, 1030], [2156, 1038],
  [2256, 1034], [2346, 1040], [2456, 1060], [2576, 1070], [2706, 1095], [2816, 1120], [2816, H],
];
// prettier-ignore
const foreground = [
  [0, H], [0, 1320], [300, 1290], [620, 1330], [900, 1300], [1200, 1350], [1408, 1320], [1620, 1350],
  [1920, 1300], [2200, 1330], [2520, 1290], [2816, 1320], [2816, H],
];

const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#143a86"/>
    <stop offset="0.45" stop-color="#2f6cc0"/>
    <stop offset="0.75" stop-color="#78aee6"/>
    <stop offset="1" stop-color="#b9d6f2"/>
  </linearGradient>
  <radialGradient id="sun" cx="0.5" cy="0.42" r="0.45">
    <stop offset="0" stop-color="#ffe7b0" stop-opacity="0.55"/>
    <stop offset="1" stop-color="#ffe7b0" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="far" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#7f9fcb"/><stop offset="1" stop-color="#9ab7dc"/></linearGradient>
  <linearGradient id="near" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#4f6a94"/><stop offset="1" stop-color="#6f8bb4"/></linearGradient>
  <linearGradient id="rock" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#8a8078"/><stop offset="0.35" stop-color="#5e554f"/><stop offset="1" stop-color="#2a2420"/>
  </linearGradient>
 <linearGradient id="ledge" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#7b7169"/><stop offset="0.5" stop-color="#4a423c"/><stop offset="1" stop-color="#231d19"/>
  </linearGradient>
  <linearGradient id="ground" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#2b231d"/><stop offset="1" stop-color="#0d0a08"/>
  </linearGradient>
  ${[fireDrake, stormDrake]
    .map(
      (c) => `<linearGradient id="${c.id}-body" x1="0" y1="0" x2="0.3" y2="1">
    <stop offset="0" stop-color="${c.stops[2]}"/><stop offset="0.5" stop-color="${c.stops[1]}"/><stop offset="1" stop-color="${c.stops[0]}"/>
  </linearGradient>`,
    )
    .join('\n')}
  <linearGradient id="flame-stroke" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#ffdf5a"/><stop offset="0.5" stop-color="#ff7a1a"/><stop offset="1" stop-color="#d2260c"/>
  </linearGradient>
  <radialGradient id="fire-glow">
    <stop offset="0" stop-color="#ffd26a" stop-opacity="0.9"/><stop offset="0.5" stop-color="#ff6a14" stop-opacity="0.45"/><stop offset="1" stop-color="#ff3a00" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="breath" x1="0" y1="0" x2="1" y2="0.3">
    <stop offset="0" stop-color="#fff3b0"/><stop offset="0.35" stop-color="#ffb02e"/><stop offset="0.8" stop-color="#f04a10"/><stop offset="1" stop-color="#c21c06" stop-opacity="0.6"/>
  </linearGradient>
  <radialGradient id="storm-aura">
    <stop offset="0" stop-color="#9fe8ff" stop-opacity="0.5"/><stop offset="1" stop-color="#4f7dff" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="gold" x1="0" x2="0" gradientUnits="userSpaceOnUse" y1="1215" y2="1410">
    <stop offset="0" stop-color="#fff4b8"/><stop offset="0.35" stop-color="#f2cf5b"/><stop offset="0.55" stop-color="#d4af37"/>
    <stop offset="0.56" stop-color="#a87a18"/><stop offset="1" stop-color="#f0c75a"/>
  </linearGradient>
  <linearGradient id="gold-sheen" x1="0" x2="0" gradientUnits="userSpaceOnUse" y1="1215" y2="1410">
    <stop offset="0" stop-color="#ffffff" stop-opacity="0.45"/><stop offset="0.3" stop-color="#ffffff" stop-opacity="0"/>
  </linearGradient>
  <linearGradient id="gold-line" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#d4af37" stop-opacity="0"/><stop offset="0.5" stop-color="#f5d76e"/><stop offset="1" stop-color="#d4af37" stop-opacity="0"/>
  </linearGradient>
  <linearGradient id="vignette" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0.7" stop-color="#000" stop-opacity="0"/><stop offset="1" stop-color="#000" stop-opacity="0.55"/>
  </linearGradient>
  <filter id="soft" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="7"/></filter>
  <filter id="haze" x="-10%" y="-10%" width="120%" height="120%"><feGaussianBlur stdDeviation="3"/></filter>
  <filter id="glow" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="8" result="b"/><feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge></filter>
  <filter id="glow-big" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="22"/></filter>
  <filter id="shadow" x="-10%" y="-30%" width="120%" height="160%"><feGaussianBlur stdDeviation="10"/></filter>
  <filter id="flicker" x="-30%" y="-30%" width="160%" height="160%">
    <feTurbulence type="fractalNoise" baseFrequency="0.012 0.02" numOctaves="3" seed="7" result="noise"/>
    <feDisplacementMap in="SourceGraphic" in2="noise" scale="30" xChannelSelector="R" yChannelSelector="G"/>
  </filter>
</defs>
<rect width="${W}" height="${H}" fill="url(#sky)"/>
<rect width="${W}" height="${H}" fill="url(#sun)"/>
${clouds()}
<path d="${ridge(1010, 170, 70, 40)}" fill="url(#far)" filter="url(#haze)"/>
<path d="${ridge(1110, 130, 55, 50)}" fill="url(#near)"/>
<ellipse cx="2150" cy="640" rx="560" ry="520" fill="url(#storm-aura)"/>
${crag(leftCrag, '#a59a8f', '#1f1a17', 11)}
${crag(rightCrag, '#a59a8f', '#1f1a17', 23)}
${fireSwirl(1408, 640)}
${ledge(650)}
${ledge(2166)}
<g transform="translate(650 1035) scale(1.02)">${drake(fireDrake)}</g>
<g transform="translate(2166 1035) scale(-1.02 1.02)">${drake(stormDrake)}</g>
${breath(1196, 592, 1370, 632, 42)}
${bolt(2060, 250, 1.9, 260, 5, 1)}
${bolt(2460, 320, 2.4, 300, 9, 1)}
${bolt(1780, 390, 2.1, 240, 13, 1)}
${bolt(2600, 700, 2.9, 260, 21, 1)}
${bolt(1640, 520, 2.3, 170, 31, 0)}
${bolt(1880, 900, 1.3, 180, 41, 0)}
${bolt(2300, 20, 1.7, 260, 51, 2)}
${bolt(2380, 920, -0.4, 200, 61, 0)}
<path d="${'M ' + foreground.map(([x, y]) => `${x} ${y}`).join(' L ') + ' Z'}" fill="url(#ground)"/>
<rect width="${W}" height="${H}" fill="url(#vignette)"/>
${title}
</svg>
`;

const here = new URL('.', import.meta.url);
writeFileSync(new URL('background.svg', here), svg);
const rendered = execFileSync('rsvg-convert', ['--width', String(W), '--height', String(H), '--format', 'png'], {
  input: svg,
  maxBuffer: 256 * 1024 * 1024,
});
const png = PNG.sync.read(rendered);
writeFileSync(new URL('background.png', here), rgb8(png.width, png.height, png.data));
console.log(`background written (${readFileSync(new URL('background.png', here)).length} bytes)`);
