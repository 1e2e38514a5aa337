// Exercises the page runtime and reports each finding as one line "E2E <name> <json>", which
// the test build's extra method writes to standard output.
const results = document.getElementById('results');
const reports = [];
function report(name, value) {
  reports.push(backend.App.ReportTestLine(name + ' ' + JSON.stringify(value)));
  results.textContent += name + ' ' + JSON.stringify(value) + '\n';
}
async function settle(promise) {
  try {
    return { resolved: await promise };
  } catch (e) {
    return { rejected: e, type: typeof e, message: e && e.message !== undefined };
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

document.getElementById('min').addEventListener('click', () => shell.MinimiseWindow());
document.getElementById('close').addEventListener('click', () => shell.QuitLauncher());
window.addEventListener('load', () => report('loaded', true));
// The cursor under the pointer, each time it changes (the runtime's resize band sets it).
let lastCursor = null;
window.addEventListener('mousemove', (e) => {
  const under = document.elementFromPoint(e.clientX, e.clientY) || document.documentElement;
  const cursor = getComputedStyle(under).cursor;
  if (cursor !== lastCursor) report('cursor', (lastCursor = cursor));
});

// What the page may load from elsewhere: nothing. The test serves every address below on
// loopback (which is no mixed content), so only the window's policy can stop them.
async function contentPolicy() {
  const remote = '127.0.0.1:39517';
  const refusals = new Set();
  const onViolation = (e) => refusals.add(e.effectiveDirective.replace(/-elem$/, ''));
  document.addEventListener('securitypolicyviolation', onViolation);
  const element = (tag, props) =>
    new Promise((resolve) => {
      const el = Object.assign(document.createElement(tag), props);
      el.onload = () => resolve('loaded');
      el.onerror = () => resolve('refused');
      document.head.appendChild(el);
    });
  const outcome = {
    script: await element('script', { src: `http://${remote}/probe.js` }),
    style: await element('link', { rel: 'stylesheet', href: `http://${remote}/probe.css` }),
    image: await element('img', { src: `http://${remote}/probe.png` }),
    fetch: await fetch(`http://${remote}/probe`).then(() => 'loaded', () => 'refused'),
    socket: await new Promise((resolve) => {
      try {
        const ws = new WebSocket(`ws://${remote}/probe`);
        ws.onopen = () => resolve('loaded');
        ws.onerror = () => resolve('refused');
      } catch {
        resolve('refused');
      }
    }),
    inline: (() => {
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(s);
      return window.__inlineRan ? 'loaded' : 'refused';
    })(),
    eval: (() => {
      try {
        return eval('"loaded"');
      } catch {
        return 'refused';
      }
    })(),
    own: await fetch('/assets/fixture.css').then((r) => (r.ok ? 'loaded' : 'refused')),
  };
  // Every answer of the origin carries the policy, not only the root page: a document served
  // anywhere else (an SVG with a script in it, another page) runs under the same rules.
  const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]').content;
  const everywhere = {};
  for (const p of ['/', '/sub/', '/assets/mark.svg', '/assets/fixture.js', '/missing.txt'])
    everywhere[p] = (await fetch(p)).headers.get('content-security-policy') === policy;
  report('policy-header', everywhere);
  await sleep(300); // violation reports are queued as tasks
  document.removeEventListener('securitypolicyviolation', onViolation);
  report('policy', outcome);
  report('policy-refusals', [...refusals].sort());
}

async function checks() {
  report('methods', Object.keys(backend.App).sort());
  report('result', await settle(backend.App.GetInstallDir()));
  report('error', await settle(backend.App.GetServerInfo('/client/info.php')));
  report('count', await settle(backend.App.GetNews()));
  report('type', await settle(backend.App.GetNews(5)));
  report('unknown', await settle(window.__tolvaren.call('NoSuchMethod', [])));

  // Events: wait until the start-up hook has stored the context, then two subscribers, one of
  // which leaves half-way. Events and replies share one queue, so every event emitted during a
  // call has reached the page before that call's promise settles.
  while ((await backend.App.EmitTestEvents('update:none', [])) !== true) await sleep(50);
  const a = [], b = [];
  shell.OnEvent('update:status', (v) => a.push(v));
  const leaveB = shell.OnEvent('update:status', (v) => b.push(v));
  await backend.App.EmitTestEvents('update:status', ['one', 'two']);
  await backend.App.EmitTestEvents('update:fileProgress', [0.5]);  // nobody listens: dropped
  leaveB();
  leaveB();  // a second call removes nothing more
  await backend.App.EmitTestEvents('update:status', ['three', { n: 1.5 }]);
  report('events', { a, b });

  // OpenLink hands the address to the desktop (none is set up in the test: the failure goes to
  // standard error); the call itself succeeds.
  report('openlink', await settle(backend.App.OpenLink('https://example.com/news?id=1&x=$(id)')));

  // Overlapping calls settle independently.
  const overlapping = await Promise.all([1, 2, 3, 4].map(() => settle(backend.App.GetInstallDir())));
  report('overlap', overlapping.every((r) => r.resolved === overlapping[0].resolved));

  // The origin's serving rules, through the real scheme handler.
  const paths = ['/', '/index.html', '/sub/', '/sub', '/assets/', '/assets/fixture.js/', '/missing.txt'];
  const served = {};
  for (const p of paths) served[p] = (await fetch(p)).status;
  served['POST /'] = (await fetch('/', { method: 'POST', body: 'x' })).status;
  served['css type'] = (await fetch('/assets/fixture.css')).headers.get('content-type');
  report('served', served);

  await contentPolicy();

  // Leaving the origin is refused: no new window, and the page stays.
  report('window.open', window.open('https://example.com/') === null);
  location.href = 'http://127.0.0.1:9/elsewhere';
  await sleep(1500);
  report('stayed', location.href);
  document.getElementById('status').textContent = 'done';
  await Promise.all(reports);  // every line written before "done"
  report('done', true);
}
checks().catch((e) => report('failed', String(e)));
