// The built page (dist/) in Debian's Chromium, with a stand-in for the shell's runtime.
// Screenshots go to $PAGE_ARTIFACTS (default: <repo>/artifacts/page).
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { serveDirectory } from './serve.mjs';
import { installStandIn } from './standin.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, '../dist');
const artifacts = process.env.PAGE_ARTIFACTS || path.resolve(here, '../../artifacts/page');
mkdirSync(artifacts, { recursive: true });
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const NEWS = [
  {
    CreatedAt: '2026-05-01T23:30:00Z',
    IconID: 4,
    Description: 'Patch 1.4 is live.\nNew forge recipes and a faster login.',
  },
  {
    CreatedAt: '2026-04-20T12:00:00Z',
    IconID: 1,
    Description: 'Guild wars return this weekend: <b>double honour</b> for every win!',
  },
  { CreatedAt: '2026-04-02T08:15:00+02:00', IconID: 3, Description: 'Meet the new heroes of the Frostpeak.' },
];
const ONLINE = {
  Version: '1',
  Online: true,
  ServerInfo: {
    Uptime: '93784',
    IP: '',
    ServerName: 'Tolvaren',
    Port: '',
    Location: '',
    URL: '',
    Server: '',
    Version: '',
    Client: '',
  },
  Players: { Online: 482, Max: 1000, Peak: 731 },
};
const BASE = {
  GetInstallDir: { value: '/home/player/Tolvaren/client' },
  GetServerInfo: { value: ONLINE },
  GetNews: { value: NEWS },
};
// More than the news box holds, with one word too long for any line.
const MANY_NEWS = Array.from({ length: 14 }, (_, i) => ({
  CreatedAt: `2026-04-${String(28 - i).padStart(2, '0')}T18:00:00Z`,
  IconID: i % 6,
  Description:
    i === 1
      ? 'Unbreakable: Supercalifragilisticexpialidocious-Frostpeak-Dragonforge-Thunderclaw-Emberwing'
      : `Event ${i + 1}: the Ember Festival continues.\nBring your friends to the summit.`,
}));

let server;
let browser;
let pageErrors = [];

before(async () => {
  server = await serveDirectory(dist);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/** Opens the page with the given answers; the window's own black stands behind it. */
async function openPage(
  scenario,
  { width = 1200, height = 800, timezoneId = 'UTC', fakeClock = false, reducedMotion = 'no-preference' } = {},
) {
  const context = await browser.newContext({ viewport: { width, height }, locale: 'en-US', timezoneId, reducedMotion });
  // The page's timers then move only when a test says so, however loaded the machine is.
  if (fakeClock) {
    await context.clock.install({ time: new Date('2026-05-02T12:00:00Z') });
    await context.clock.pauseAt(new Date('2026-05-02T12:00:01Z'));
  }
  await context.addInitScript(installStandIn, scenario);
  const page = await context.newPage();
  page.on('pageerror', (err) => pageErrors.push(err.message));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setDefaultBackgroundColorOverride', { color: { r: 0, g: 0, b: 0, a: 1 } });
  await page.goto(server.url + '/');
  await page.waitForSelector('.status-row');
  await page.waitForFunction(() => document.querySelector('.picture-panel img')?.complete);
  return { page, close: () => context.close() };
}

const shot = (page, name) => page.screenshot({ path: path.join(artifacts, `${name}.png`) });
const box = (page, selector) =>
  page
    .locator(selector)
    .first()
    .evaluate((el) => el.getBoundingClientRect().toJSON());
const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) <= 2, `${what}: ${actual}, expected ${expected} ±2`);

/** axe-core on the page as it stands: a violation of any impact fails, named with its elements. */
async function assertNoAxeViolations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axeScript });
  const violations = await page.evaluate(async () => {
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  assert.deepEqual(violations, []);
}

const OUTLINE_ROLES = new Set([
  'banner',
  'main',
  'heading',
  'region',
  'button',
  'term',
  'definition',
  'status',
  'progressbar',
]);

/**
 * Chromium's own accessibility tree in document order, as lines: the landmarks, headings and
 * controls a screen reader meets, with their names, values and states.
 */
async function accessibilityOutline(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const children = (n) => (n.childIds ?? []).map((id) => byId.get(id)).filter(Boolean);
  const text = (n) => (n.role?.value === 'StaticText' ? n.name.value : children(n).map(text).join(''));
  const lines = [];
  const visit = (n) => {
    const role = n.role?.value;
    if (!n.ignored && OUTLINE_ROLES.has(role)) {
      const props = Object.fromEntries((n.properties ?? []).map((p) => [p.name, p.value.value]));
      let line = role + (n.name?.value ? ` "${n.name.value}"` : '');
      if (props.level) line += ` level ${props.level}`;
      if (role === 'progressbar') line += ` ${n.value?.value} of ${props.valuemin}-${props.valuemax}`;
      if (props.live) line += ` live=${props.live}`;
      if (role === 'definition' || role === 'status') line += `: ${text(n)}`;
      if (props.disabled) line += ' unavailable';
      if (props.focused) line += ' focused';
      lines.push(line);
    }
    children(n).forEach(visit);
  };
  visit(nodes.find((n) => !n.parentId));
  return lines;
}

/** The outline once it holds `line`, or as it stands after five seconds. */
async function settledOutline(page, line) {
  let outline = await accessibilityOutline(page);
  for (let tries = 0; tries < 50 && !outline.includes(line); tries++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    outline = await accessibilityOutline(page);
  }
  return outline;
}

function pngHeader(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colourType: bytes[25] };
}

describe('built page files', () => {
  it('has the document the shell serves', () => {
    const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
    assert.match(html, /^<!DOCTYPE html>/i);
    assert.match(html, /<html lang="es">/);
    assert.match(html, /<meta charset="UTF-8"/);
    assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1.0"/);
    assert.match(html, /<title>Dasquin Launcher<\/title>/);
    const head = html.slice(html.indexOf('<head>'), html.indexOf('</head>'));
    const script = head.match(/<script type="module" crossorigin src="(\/assets\/[^"]+\.js)"><\/script>/);
    const style = head.match(/<link rel="stylesheet" crossorigin href="(\/assets\/[^"]+\.css)">/);
    assert.ok(script && style, 'module script and stylesheet in the head, both crossorigin');
    assert.ok(script.index < style.index, 'script before stylesheet');
    const body = html.slice(html.indexOf('<body>') + 6, html.indexOf('</body>')).trim();
    assert.equal(body, '<div id="root"></div>');
  });

  it('names a hashed 2816x1504 RGB background picture from the script', () => {
    const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
    const script = readFileSync(path.join(dist, html.match(/src="\/([^"]+\.js)"/)[1]), 'utf8');
    const picture = script.match(/"\/assets\/(background-[\w-]+\.png)"/);
    assert.ok(picture, 'background picture referenced by absolute /assets/ path');
    assert.deepEqual(pngHeader(path.join(dist, 'assets', picture[1])), {
      width: 2816,
      height: 1504,
      depth: 8,
      colourType: 2,
    });
    assert.equal(
      (script.match(/data:image\/png;base64,/g) || []).length,
      4,
      'the four news icons travel inside the script',
    );
  });
});

describe('page at 1200x800', () => {
  let view;
  before(async () => {
    view = await openPage(BASE, { fakeClock: true });
    await view.page.waitForSelector('.news-card');
  });
  after(() => view.close());

  it('lays out the frame as the window expects', async () => {
    const { page } = view;
    const frame = await box(page, '.page-frame-inner > .skin-panel');
    near(frame.height, 718, 'frame height');
    near(frame.width, 1200, 'frame width');
    near((await box(page, '.titlebar')).height, 49, 'title bar');
    near((await box(page, '.skin-header')).height, 37, 'header strip');
    near((await box(page, '.content-grid')).height, 630, 'content grid');
    const picture = await box(page, '.picture-panel img');
    near(picture.width, 764, 'picture width');
    near(picture.height, (764 * 1504) / 2816, 'picture height');
    const side = await box(page, '.side-column');
    near(side.width, 360, 'side column width');
    near(side.top, picture.top - 1, 'side column beside the picture');
    const launch = await box(page, '.launch-panel');
    const grid = await box(page, '.content-grid');
    near(launch.width, grid.width - 48, 'launch panel spans both columns');
    near((await box(page, '.picture-panel')).height, side.height, 'picture panel stretches to the side column');
    const overflow = await page.evaluate(() => [document.documentElement.scrollHeight, window.innerHeight]);
    assert.ok(frame.bottom <= 800, 'nothing cut off at 1200x800');
    assert.ok(overflow[0] <= overflow[1], 'no page scroll');
  });

  it('marks the title bar as drag handle and its buttons as not', async () => {
    const marker = (selector) =>
      view.page.locator(selector).evaluate((el) => getComputedStyle(el).getPropertyValue('--shell-draggable').trim());
    assert.equal(await marker('.titlebar > span'), 'drag');
    assert.equal(await marker('.titlebar'), 'drag');
    assert.equal(await marker('.tb-group'), 'no-drag');
    assert.equal(await marker('.tb-btn >> nth=0'), 'no-drag');
    assert.equal(await marker('.tb-close'), 'no-drag');
    assert.equal(await marker('.skin-header'), '');
  });

  it('resolves the theme', async () => {
    const style = (selector, props) =>
      view.page
        .locator(selector)
        .first()
        .evaluate((el, p) => {
          const cs = getComputedStyle(el);
          return Object.fromEntries(p.map((k) => [k, cs.getPropertyValue(k)]));
        }, props);
    assert.deepEqual(await style('html', ['background-color', 'overflow-y']), {
      'background-color': 'rgba(0, 0, 0, 0)',
      'overflow-y': 'hidden',
    });
    assert.equal((await style('body', ['color'])).color, 'rgb(228, 228, 231)');
    assert.deepEqual(
      await style('.skin-panel', ['background-color', 'border-top-color', 'border-top-left-radius', 'backdrop-filter']),
      {
        'background-color': 'rgba(16, 16, 20, 0.85)',
        'border-top-color': 'rgba(255, 255, 255, 0.1)',
        'border-top-left-radius': '16px',
        'backdrop-filter': 'blur(4px)',
      },
    );
    assert.deepEqual(await style('.card-title', ['color', 'font-size', 'font-weight']), {
      color: 'rgb(212, 175, 55)',
      'font-size': '18px',
      'font-weight': '700',
    });
    assert.deepEqual(await style('.start-btn', ['background-color', 'color', 'font-weight', 'transition-duration']), {
      'background-color': 'rgb(212, 175, 55)',
      color: 'rgb(0, 0, 0)',
      'font-weight': '800',
      'transition-duration': '0.12s',
    });
    assert.equal((await style('.tb-close', ['color'])).color, 'rgb(252, 165, 165)');
    const fill = await style('.progress > div', ['background-color']);
    assert.equal(fill['background-color'], 'rgb(212, 175, 55)');
    assert.deepEqual(await style('.progress', ['height', 'overflow-x', 'background-color']), {
      height: '12px',
      'overflow-x': 'hidden', // a fill over 100% ends at the track's end
      'background-color': 'rgba(255, 255, 255, 0.12)',
    });
  });

  it('answers the pointer on the title bar buttons and the start button only', async () => {
    const { page } = view;
    const look = (selector, prop) =>
      page.locator(selector).evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), prop);
    await page.hover('.tb-btn >> nth=0');
    assert.equal(await look('.tb-btn >> nth=0', 'background-color'), 'rgba(255, 255, 255, 0.2)');
    await page.hover('.tb-close');
    assert.equal(await look('.tb-close', 'color'), 'rgb(254, 202, 202)');
    assert.equal(await look('.tb-btn >> nth=0', 'background-color'), 'rgba(255, 255, 255, 0.1)');
    // The 0.12 s ease is checked with the theme; here only where the button ends up.
    const still = await page.addStyleTag({ content: '.start-btn { transition: none !important; }' });
    await page.hover('.start-btn');
    assert.equal(await look('.start-btn', 'transform'), 'matrix(1.02, 0, 0, 1.02, 0, -1)');
    await page.hover('.skin-header span');
    assert.equal(await look('.start-btn', 'transform'), 'none');
    await still.evaluate((el) => el.remove());
  });

  it('shows the online state in green and counts up', async () => {
    const { page } = view;
    const colours = await page.$$eval('.status-row > dd', (els) =>
      els.map((el) => [el.textContent, getComputedStyle(el).color, getComputedStyle(el).opacity]),
    );
    assert.deepEqual(
      colours.map((c) => c.slice(1)),
      [
        ['rgb(74, 222, 128)', '1'],
        ['rgb(74, 222, 128)', '1'],
        ['rgb(74, 222, 128)', '1'],
        ['rgb(134, 239, 172)', '1'],
      ],
    );
    assert.equal(colours[0][0], 'ONLINE');
    assert.equal(colours[2][0], '26:03:04');
    assert.equal(colours[3][0], '482 / 1000');
    await page.clock.runFor(3000);
    assert.equal(await page.locator('.status-row >> nth=2').locator('dd').innerText(), '26:03:07');
    await page.locator('.side-column').screenshot({ path: path.join(artifacts, 'online.png') });
  });

  it('shows the news box 11 rem tall', async () => {
    const news = await view.page
      .locator('.news-box')
      .evaluate((el) => [el.getBoundingClientRect().height, el.offsetWidth - el.clientWidth]);
    near(news[0], 176, 'news box height');
    assert.equal(news[1], 0, 'no scrollbar');
    const description = await view.page.locator('.news-card >> nth=1').locator('.news-description').innerText();
    assert.match(description, /<b>double honour<\/b>/, 'markup shown as typed');
    await shot(view.page, 'idle');
  });
});

describe('page states', () => {
  it('busy: the start runs with live progress', async () => {
    const { page, close } = await openPage(BASE);
    await page.click('.start-btn');
    await page.evaluate(() => {
      window.__emit('update:status', 'Downloading data/world/frostpeak.pak');
      window.__emit('update:totalProgress', 0.42);
      window.__emit('update:fileProgress', 0.735);
    });
    await page.waitForSelector('text=PLEASE WAIT…');
    const btn = page.locator('.start-btn');
    // Unavailable but not disabled: the mouse press left the focus on it, and drew no ring.
    const marks = await btn.evaluate((el) => [
      el.disabled,
      el.getAttribute('aria-disabled'),
      document.activeElement === el,
      getComputedStyle(el).outlineStyle,
    ]);
    assert.deepEqual(marks, [false, 'true', true, 'none']);
    assert.deepEqual(await btn.evaluate((el) => [getComputedStyle(el).opacity, getComputedStyle(el).cursor]), [
      '0.6',
      'not-allowed',
    ]);
    const fills = await page.$$eval('.progress > div', (els) =>
      els.map((el) => el.getBoundingClientRect().width / el.parentElement.getBoundingClientRect().width),
    );
    near(fills[0] * 100, 42, 'total fill');
    near(fills[1] * 100, 74, 'update fill');
    const calls = await page.evaluate(() => window.__standIn.calls.filter((c) => c.method === 'UpdateFromManifest'));
    assert.deepEqual(calls, [
      { method: 'UpdateFromManifest', args: ['/client/manifest.php', '/home/player/Tolvaren/client'] },
    ]);
    await shot(page, 'busy');
    await assertNoAxeViolations(page);
    await page.evaluate(() => window.__settle('UpdateFromManifest', { value: null }));
    await page.evaluate(() => window.__settle('StartGame', { value: 'OK' }));
    await page.waitForSelector('text=Game launched!');
    await shot(page, 'launched');
    await assertNoAxeViolations(page);
    await close();
  });

  it('offline and error: red states, error texts', async () => {
    const { page, close } = await openPage({
      GetInstallDir: { value: '/home/player/Tolvaren/client' },
      GetServerInfo: { error: 'http 503' },
      GetNews: { error: 'news http 500' },
      UpdateFromManifest: { error: 'manifest http 404' },
    });
    await page.waitForSelector('text=Error: news http 500');
    const states = await page.$$eval('.status-row > dd', (els) =>
      els.map((el) => [el.textContent, getComputedStyle(el).color, getComputedStyle(el).opacity]),
    );
    assert.deepEqual(states, [
      ['OFFLINE', 'rgb(248, 113, 113)', '1'],
      ['OFFLINE', 'rgb(248, 113, 113)', '1'],
      ['00:00:00', 'rgb(228, 228, 231)', '0.7'],
      ['0', 'rgb(228, 228, 231)', '0.7'],
    ]);
    const newsError = await page.locator('text=Error: news http 500').evaluate((el) => getComputedStyle(el).color);
    assert.equal(newsError, 'rgb(248, 113, 113)');
    await shot(page, 'offline');
    await assertNoAxeViolations(page);
    await page.click('.start-btn');
    await page.waitForSelector('text=Error: manifest http 404');
    assert.equal(await page.locator('.start-btn').isDisabled(), false);
    await shot(page, 'error');
    await assertNoAxeViolations(page);
    await close();
  });

  it('many news: the box scrolls without a scrollbar and the panel keeps its height', async () => {
    const { page, close } = await openPage({ ...BASE, GetNews: { value: MANY_NEWS } });
    await page.waitForSelector('.news-card');
    const frame = await box(page, '.page-frame-inner > .skin-panel');
    near(frame.height, 718, 'frame height with many news');
    const box11 = page.locator('.news-box');
    const metrics = await box11.evaluate((el) => {
      el.scrollTop = 400;
      return {
        h: el.getBoundingClientRect().height,
        scrollH: el.scrollHeight,
        top: el.scrollTop,
        bar: el.offsetWidth - el.clientWidth,
      };
    });
    near(metrics.h, 176, 'news box height');
    assert.ok(metrics.scrollH > metrics.h, 'content taller than the box');
    assert.ok(metrics.top > 0, 'box scrolls');
    assert.equal(metrics.bar, 0, 'no scrollbar');
    const cardWidths = await page.$$eval('.news-card', (els) =>
      els.map((el) => Math.round(el.getBoundingClientRect().width)),
    );
    assert.equal(new Set(cardWidths).size, 1, 'a long word does not widen its card');
    // A squeezed card keeps the whole date on one line and cuts the title instead.
    const squeezed = await page.locator('.news-card >> nth=2').evaluate((card) => {
      card.style.width = '170px';
      const title = card.querySelector('.news-title');
      const date = card.querySelector('.news-date');
      const result = {
        titleCut: title.scrollWidth > title.clientWidth,
        dateWhole: date.scrollWidth <= date.clientWidth + 1,
        dateOneLine: date.getBoundingClientRect().height <= 17,
      };
      card.style.width = '';
      return result;
    });
    assert.deepEqual(squeezed, { titleCut: true, dateWhole: true, dateOneLine: true });
    await box11.evaluate((el) => (el.scrollTop = 0));
    await shot(page, 'many-news');
    await assertNoAxeViolations(page);
    await close();
  });

  it('loading and empty news', async () => {
    const loading = await openPage({ ...BASE, GetServerInfo: { pending: true }, GetNews: { pending: true } });
    assert.equal(await loading.page.locator('text=Loading news…').count(), 1);
    await shot(loading.page, 'loading');
    await assertNoAxeViolations(loading.page);
    await loading.page.evaluate(() => window.__settle('GetNews', { value: [] }));
    await loading.page.waitForSelector('text=No news available.');
    near((await box(loading.page, '.news-box')).height, 176, 'empty news box height');
    await loading.close();
  });

  it('writes dates in the local time zone', async () => {
    const item = [{ CreatedAt: '2026-05-01T23:30:00Z', IconID: 2, Description: 'Late-night maintenance.' }];
    for (const [timezoneId, expected] of [
      ['UTC', '5/1/2026'],
      ['Asia/Tokyo', '5/2/2026'],
      ['America/Los_Angeles', '5/1/2026'],
    ]) {
      const { page, close } = await openPage({ ...BASE, GetNews: { value: item } }, { timezoneId });
      await page.waitForSelector('.news-date');
      assert.equal(await page.locator('.news-date').innerText(), expected, timezoneId);
      await close();
    }
  });
});

describe('narrow window', () => {
  it('stacks the grid in one column below 1024 px and cuts off the rest', async () => {
    const { page, close } = await openPage(BASE, { width: 1000, height: 800 });
    await page.waitForSelector('.news-card');
    const [picture, side, launch] = await Promise.all(
      ['.picture-panel', '.side-column', '.launch-panel'].map((s) => box(page, s)),
    );
    near(side.left, picture.left, 'side column under the picture');
    near(side.width, picture.width, 'full width');
    near(launch.width, picture.width, 'full width');
    assert.ok(side.top > picture.bottom && launch.top > side.bottom, 'stacked in order');
    const scroll = await page.evaluate(() => [
      document.documentElement.scrollHeight,
      window.innerHeight,
      window.scrollY,
    ]);
    assert.ok(scroll[0] <= scroll[1], 'the page itself never scrolls');
    near((await box(page, '.content-grid')).left, 1, 'grid starts at the frame');
    const padding = await page.locator('.content-grid').evaluate((el) => getComputedStyle(el).paddingTop);
    assert.equal(padding, '16px');
    await shot(page, 'narrow');
    await close();
  });
});

describe('title bar', () => {
  it('minimises and quits through the shell', async () => {
    const { page, close } = await openPage(BASE);
    await page.click('.tb-btn >> nth=0');
    await page.click('.tb-close');
    assert.deepEqual(await page.evaluate(() => [window.__standIn.minimised, window.__standIn.quit]), [1, 1]);
    await close();
  });
});

describe('assistive technology', () => {
  it('finds landmarks, names, values and the live status line in the tree Chromium builds, idle and busy', async () => {
    const { page, close } = await openPage(BASE, { fakeClock: true });
    await page.waitForSelector('.news-card');
    assert.deepEqual(await accessibilityOutline(page), [
      'banner',
      'button "Minimise"',
      'button "Close"',
      'main',
      'heading "Tolvaren Launcher" level 1',
      'region "Server status"',
      'heading "SERVER STATUS" level 2',
      'term "Connect Server:"',
      'definition: ONLINE',
      'term "Game Server:"',
      'definition: ONLINE',
      'term "Server Uptime:"',
      'definition: 26:03:04',
      'term "Players Online:"',
      'definition: 482 / 1000',
      'region "News"',
      'heading "TOLVAREN NEWS & EVENTS" level 2',
      'region "News list"',
      'region "Launch"',
      'status live=polite: Welcome to Tolvaren! Ready to start your adventure?',
      'progressbar "Total" 0 of 0-100',
      'progressbar "Update" 0 of 0-100',
      'button "GAME START"',
    ]);
    await page.clock.resume(); // axe waits on timers of its own
    await assertNoAxeViolations(page);

    await page.click('.start-btn');
    await page.evaluate(() => {
      window.__emit('update:status', 'Downloading data/world/frostpeak.pak');
      window.__emit('update:totalProgress', 0.42);
      window.__emit('update:fileProgress', 1.37);
    });
    await page.waitForSelector('text=PLEASE WAIT…');
    await page.waitForSelector('text=Downloading data/world/frostpeak.pak');
    // Chromium updates its tree after the page's own frame: read it until the new line is in.
    const outline = await settledOutline(page, 'status live=polite: Downloading data/world/frostpeak.pak');
    assert.deepEqual(outline.slice(outline.indexOf('region "Launch"')), [
      'region "Launch"',
      'status live=polite: Downloading data/world/frostpeak.pak',
      'progressbar "Total" 42 of 0-100',
      'progressbar "Update" 100 of 0-100',
      'button "PLEASE WAIT…" unavailable focused',
    ]);
    await close();
  });
});

describe('keyboard', () => {
  const RING = 'solid 2px rgb(212, 175, 55)';
  /** The focused control's name and the outline it shows. */
  const focused = (page) =>
    page.evaluate(() => {
      const el = document.activeElement;
      if (el === document.body) return 'nothing: the focus fell back to the page';
      const look = getComputedStyle(el);
      return `${el.getAttribute('aria-label') ?? el.textContent}: ${look.outlineStyle} ${look.outlineWidth} ${look.outlineColor}`;
    });
  const shellCalls = (page) =>
    page.evaluate(() => ({
      minimised: window.__standIn.minimised,
      quit: window.__standIn.quit,
      updates: window.__standIn.calls.filter((c) => c.method === 'UpdateFromManifest').length,
    }));

  it('Tab reaches GAME START with a ring at each stop, Enter starts, the focus stays; Escape does nothing', async () => {
    const { page, close } = await openPage(BASE);
    await page.waitForSelector('.news-card');
    const stops = [];
    while (stops.length < 8 && !stops.at(-1)?.startsWith('GAME START')) {
      await page.keyboard.press('Tab');
      stops.push(await focused(page));
      await page.keyboard.press('Escape');
    }
    assert.deepEqual(
      stops,
      ['Minimise', 'Close', 'News list', 'GAME START'].map((name) => `${name}: ${RING}`),
    );
    assert.deepEqual(await shellCalls(page), { minimised: 0, quit: 0, updates: 0 });

    await page.keyboard.press('Enter');
    await page.waitForSelector('text=PLEASE WAIT…');
    for (const key of ['Enter', 'Space', 'Escape']) await page.keyboard.press(key);
    assert.equal(await focused(page), `PLEASE WAIT…: ${RING}`);
    assert.deepEqual(await shellCalls(page), { minimised: 0, quit: 0, updates: 1 });

    await page.evaluate(() => window.__settle('UpdateFromManifest', { value: null }));
    await page.evaluate(() => window.__settle('StartGame', { value: 'OK' }));
    await page.waitForSelector('text=Game launched!');
    assert.equal(await focused(page), `GAME START: ${RING}`);
    await page.keyboard.press('Enter');
    assert.deepEqual(await shellCalls(page), { minimised: 0, quit: 0, updates: 2 });
    await close();
  });

  it('scrolls the news list once Tab has reached it', async () => {
    const { page, close } = await openPage({ ...BASE, GetNews: { value: MANY_NEWS } });
    await page.waitForSelector('.news-card');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Tab');
    assert.match(await focused(page), /^News list: /);
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.querySelector('.news-box').scrollTop > 0);
    await page.keyboard.press('End');
    await page.waitForFunction(() => {
      const el = document.querySelector('.news-box');
      return el.scrollTop > 0 && el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
    });
    await close();
  });
});

describe('reduced motion', () => {
  it('runs no transition or animation when the system asks for less motion; the button still rises', async () => {
    const { page, close } = await openPage(BASE, { reducedMotion: 'reduce' });
    await page.waitForSelector('.news-card');
    const moving = await page.evaluate(() =>
      [...document.querySelectorAll('*')]
        .flatMap((el) => [null, '::before', '::after'].map((pseudo) => [el, getComputedStyle(el, pseudo)]))
        .filter(
          ([, look]) =>
            look.transitionDuration.split(',').some((d) => parseFloat(d) > 0) || look.animationName !== 'none',
        )
        .map(([el]) => el.className || el.tagName),
    );
    assert.deepEqual(moving, []);
    await page.hover('.start-btn');
    const lift = await page.locator('.start-btn').evaluate((el) => getComputedStyle(el).transform);
    assert.equal(lift, 'matrix(1.02, 0, 0, 1.02, 0, -1)', 'at once, with no ease on the way');
    await close();
  });
});

describe('whole run', () => {
  it('raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
