// The browser half of the test-only WebView2Loader.dll: runs Debian's chromium headless, speaks
// the DevTools protocol to it over --remote-debugging-pipe, and relays one web view between the
// browser and the DLL, which connects over loopback TCP and speaks JSON lines.
//
//   node relay.mjs STATE_DIR
//
// STATE_DIR/relay.env is written once both sockets listen: RELAY_PORT (the DLL's, handed to it
// as TOLVAREN_WEBVIEW2_RELAY=127.0.0.1:PORT), CONTROL_PORT (the test script's, plain HTTP) and
// BROWSER_VERSION. STATE_DIR/relay.log records what passed. The relay serves one DLL connection
// and ends with it (or with the browser).
//
// The DLL holds WebView2's rules (threads, events, the launcher's scheme); this side knows only
// the browser. What the browser cannot do itself is done here:
//   - every request pauses (Fetch at the request stage) and goes to the DLL, which answers with
//     a response of the launcher's, "continue" (the network) or "fail";
//   - window.chrome.webview comes from a script added before the page's own scripts, over a
//     DevTools binding.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';

const stateDir = process.argv[2];
if (!stateDir) {
  console.error('usage: relay.mjs STATE_DIR');
  process.exit(2);
}
fs.mkdirSync(stateDir, { recursive: true });
const logStream = fs.createWriteStream(path.join(stateDir, 'relay.log'), { flags: 'a' });
const log = (line) => logStream.write(`${new Date().toISOString()} ${line}\n`);

// ---- the browser, over the DevTools pipe ------------------------------------------------------

const browser = spawn(
  process.env.CHROMIUM || '/usr/bin/chromium',
  [
    '--headless=new',
    '--remote-debugging-pipe',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--hide-scrollbars',
    '--mute-audio',
    `--user-data-dir=${path.join(stateDir, 'profile')}`,
    'about:blank',
  ],
  { stdio: ['ignore', 'ignore', fs.openSync(path.join(stateDir, 'chromium.log'), 'a'), 'pipe', 'pipe'] },
);
const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];
let nextCommand = 1;
const pending = new Map();
const sessionHandlers = new Map(); // sessionId -> (method, params)
const browserHandlers = [];

function cdp(method, params = {}, sessionId) {
  const id = nextCommand++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  toBrowser.write(`${JSON.stringify(message)}\0`);
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, method });
  });
}

let inbound = '';
fromBrowser.on('data', (chunk) => {
  inbound += chunk.toString('utf8');
  let end;
  while ((end = inbound.indexOf('\0')) >= 0) {
    const text = inbound.slice(0, end);
    inbound = inbound.slice(end + 1);
    const message = JSON.parse(text);
    if (message.id !== undefined) {
      const waiting = pending.get(message.id);
      pending.delete(message.id);
      if (!waiting) continue;
      if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`));
      else waiting.resolve(message.result);
    } else if (message.sessionId) {
      sessionHandlers.get(message.sessionId)?.(message.method, message.params);
    } else {
      for (const handle of browserHandlers) handle(message.method, message.params);
    }
  }
});

let browserGone = false;
browser.on('exit', (code, signal) => {
  browserGone = true;
  log(`browser ended (${code ?? signal})`);
  toDll({ ev: 'crashed', kind: 'browser' });
  finish(0);
});

// ---- the DLL's connection -----------------------------------------------------------------------

let dll = null;
let page = null; // { sessionId, targetId }
const paused = new Map(); // request id -> Fetch request id
let nextRequest = 1;

function toDll(message) {
  if (dll && !dll.destroyed) dll.write(`${JSON.stringify(message)}\n`);
}

const shim = `(() => {
  const post = window.__standinPost;
  delete window.__standinPost;
  const listeners = new Set();
  const webview = {
    postMessage(message) {
      if (message === undefined) throw new TypeError('postMessage: a message is required');
      post(JSON.stringify({
        source: location.href,
        json: JSON.stringify(message),
        string: typeof message === 'string' ? message : null,
      }));
    },
    addEventListener(type, listener) { if (type === 'message') listeners.add(listener); },
    removeEventListener(type, listener) { if (type === 'message') listeners.delete(listener); },
  };
  Object.defineProperty(window, '__standinDeliver', {
    value: (json) => {
      const event = new MessageEvent('message', { data: JSON.parse(json) });
      for (const listener of [...listeners]) listener.call(webview, event);
    },
  });
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
})();`;

async function openPage() {
  const { targetId } = await cdp('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await cdp('Target.attachToTarget', { targetId, flatten: true });
  page = { sessionId, targetId };
  sessionHandlers.set(sessionId, onPageEvent);
  const inPage = (method, params) => cdp(method, params, sessionId);
  await inPage('Page.enable');
  await inPage('Runtime.enable');
  await inPage('Inspector.enable');
  await inPage('Runtime.addBinding', { name: '__standinPost' });
  await inPage('Page.addScriptToEvaluateOnNewDocument', { source: shim });
  await inPage('Fetch.enable', { patterns: [{ urlPattern: '*', requestStage: 'Request' }] });
  await inPage('Page.setLifecycleEventsEnabled', { enabled: true });
  await cdp('Browser.setDownloadBehavior', { behavior: 'deny', eventsEnabled: true });
  await cdp('Target.setDiscoverTargets', { discover: true });
  browserHandlers.push((method, params) => {
    if (method === 'Target.targetCreated' && params.targetInfo.openerId === page?.targetId) {
      log(`new window asked: ${params.targetInfo.url}`);
      toDll({ ev: 'newWindow', url: params.targetInfo.url, target: params.targetInfo.targetId });
    } else if (method === 'Browser.downloadWillBegin') {
      log(`download asked: ${params.url}`);
      toDll({ ev: 'download', url: params.url });
    }
  });
}

function onPageEvent(method, params) {
  switch (method) {
    case 'Fetch.requestPaused': {
      const id = nextRequest++;
      paused.set(id, params.requestId);
      const request = params.request;
      const navigation = params.resourceType === 'Document' && params.frameId === page.targetId;
      toDll({
        ev: 'request',
        id,
        url: request.url + (request.urlFragment ?? ''),
        method: request.method,
        headers: request.headers,
        body: request.postData !== undefined ? Buffer.from(request.postData).toString('base64') : null,
        resourceType: params.resourceType,
        navigation,
      });
      break;
    }
    case 'Page.frameNavigated':
      if (params.frame.id === page.targetId) page.url = params.frame.url;
      break;
    case 'Page.lifecycleEvent':
      // The blank page the target opens with is no navigation of the program's.
      if (params.name === 'load' && params.frameId === page.targetId && page.url && page.url !== 'about:blank')
        toDll({ ev: 'loaded' });
      break;
    case 'Runtime.bindingCalled':
      if (params.name === '__standinPost') {
        const message = JSON.parse(params.payload);
        toDll({ ev: 'message', ...message });
      }
      break;
    case 'Inspector.targetCrashed':
      log('render process ended');
      toDll({ ev: 'crashed', kind: 'render' });
      break;
    default:
      break;
  }
}

function headerList(headers) {
  return (headers ?? []).map(([name, value]) => ({ name, value: String(value) }));
}

async function onDllMessage(message) {
  const inPage = (method, params) => cdp(method, params, page.sessionId);
  switch (message.op) {
    case 'navigate': {
      log(`navigate ${message.url}`);
      const result = await inPage('Page.navigate', { url: message.url });
      if (result.errorText) toDll({ ev: 'navigationFailed', error: result.errorText });
      break;
    }
    case 'respond': {
      const requestId = paused.get(message.id);
      paused.delete(message.id);
      if (!requestId) break;
      if (message.action === 'fulfill') {
        log(`respond ${message.id}: ${message.status}`);
        await inPage('Fetch.fulfillRequest', {
          requestId,
          responseCode: message.status,
          responsePhrase: message.reason || undefined,
          responseHeaders: headerList(message.headers),
          body: message.body,
        });
      } else if (message.action === 'continue') {
        await inPage('Fetch.continueRequest', { requestId });
      } else {
        log(`refuse ${message.id} (${message.action})`);
        await inPage('Fetch.failRequest', {
          requestId,
          errorReason: message.action === 'cancel' ? 'Aborted' : 'Failed',
        });
      }
      break;
    }
    case 'eval': {
      let reply;
      try {
        const result = await inPage('Runtime.evaluate', {
          expression: message.script,
          returnByValue: true,
        });
        const value = result.exceptionDetails ? null : result.result.value;
        reply = { ev: 'evalResult', id: message.id, ok: true, json: JSON.stringify(value ?? null) };
      } catch (error) {
        reply = { ev: 'evalResult', id: message.id, ok: false, error: String(error) };
      }
      toDll(reply);
      break;
    }
    case 'addScript': {
      const { identifier } = await inPage('Page.addScriptToEvaluateOnNewDocument', {
        source: message.script,
      });
      toDll({ ev: 'scriptAdded', id: message.id, scriptId: identifier });
      break;
    }
    case 'post':
      await inPage('Runtime.evaluate', {
        expression: `window.__standinDeliver(${JSON.stringify(message.json)})`,
      });
      break;
    case 'bounds':
      if (message.width > 0 && message.height > 0)
        await inPage('Emulation.setDeviceMetricsOverride', {
          width: message.width,
          height: message.height,
          deviceScaleFactor: 1,
          mobile: false,
        });
      break;
    case 'background':
      await inPage('Emulation.setDefaultBackgroundColorOverride', {
        color: { r: message.r, g: message.g, b: message.b, a: message.a },
      });
      break;
    case 'closeWindow':
      await cdp('Target.closeTarget', { targetId: message.target }).catch(() => {});
      break;
    case 'close':
      log('web view closed');
      await cdp('Target.closeTarget', { targetId: page.targetId }).catch(() => {});
      break;
    case 'probeResult':
      probes.get(message.id)?.(message.data);
      probes.delete(message.id);
      break;
    default:
      log(`unknown message from the DLL: ${JSON.stringify(message)}`);
  }
}

const dllServer = net.createServer((socket) => {
  if (dll) {
    socket.destroy();
    return;
  }
  dll = socket;
  log('DLL connected');
  let buffered = '';
  socket.on('data', (chunk) => {
    buffered += chunk.toString('utf8');
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, end);
      buffered = buffered.slice(end + 1);
      if (!line) continue;
      const message = JSON.parse(line);
      if (message.op === 'hello') {
        openPage().then(
          () => toDll({ ev: 'ready', version: browserVersion }),
          (error) => {
            log(`cannot open the page: ${error}`);
            toDll({ ev: 'failed', error: String(error) });
          },
        );
        continue;
      }
      onDllMessage(message).catch((error) => log(`${message.op}: ${error.message}`));
    }
  });
  socket.on('close', () => {
    log('DLL disconnected');
    finish(0);
  });
  socket.on('error', (error) => log(`DLL socket: ${error.message}`));
});

// ---- the test script's controls ---------------------------------------------------------------

const probes = new Map();
let nextProbe = 1;

async function elementCentre(params) {
  const find = params.get('text')
    ? `[...document.querySelectorAll('button, a, [role=button]')].find(e => e.textContent.trim() === ${JSON.stringify(params.get('text'))})`
    : `document.querySelector(${JSON.stringify(params.get('selector'))})`;
  const { result } = await cdp(
    'Runtime.evaluate',
    {
      expression: `(() => { const e = ${find}; if (!e) return null; e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect(); return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()`,
      returnByValue: true,
    },
    page.sessionId,
  );
  return result.value;
}

async function control(request) {
  const url = new URL(request.url, 'http://control');
  const params = url.searchParams;
  if (!page) return [503, 'no page yet'];
  switch (url.pathname) {
    case '/screenshot': {
      const { data } = await cdp('Page.captureScreenshot', { format: 'png' }, page.sessionId);
      fs.writeFileSync(params.get('file'), Buffer.from(data, 'base64'));
      return [200, 'ok'];
    }
    case '/text': {
      const { result } = await cdp(
        'Runtime.evaluate',
        { expression: 'document.body ? document.body.innerText : ""', returnByValue: true },
        page.sessionId,
      );
      return [200, result.value];
    }
    case '/click': {
      const at = await elementCentre(params);
      if (!at) return [404, 'no such element'];
      for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased'])
        await cdp(
          'Input.dispatchMouseEvent',
          { type, x: at.x, y: at.y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1 },
          page.sessionId,
        );
      return [200, 'ok'];
    }
    case '/crash':
      cdp('Page.crash', {}, page.sessionId).catch(() => {});
      return [200, 'ok'];
    case '/window': {
      // The launcher's window as the DLL sees it, asked on the window's thread.
      const id = nextProbe++;
      const answer = new Promise((resolve) => probes.set(id, resolve));
      toDll({ ev: 'probe', id });
      return [200, JSON.stringify(await answer)];
    }
    default:
      return [404, 'unknown control'];
  }
}

const controlServer = http.createServer((request, response) => {
  control(request).then(
    ([status, body]) => {
      response.writeHead(status, { 'content-type': 'text/plain; charset=utf-8' });
      response.end(body);
    },
    (error) => {
      response.writeHead(500);
      response.end(String(error));
    },
  );
});

// ---- start and end ------------------------------------------------------------------------------

let browserVersion = '';
let finished = false;
function finish(code) {
  if (finished) return;
  finished = true;
  setTimeout(() => {
    if (!browserGone) browser.kill('SIGKILL');
    logStream.end(() => process.exit(code));
  }, 200);
}
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => finish(0));

const listen = (server) =>
  new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));

const { product } = await cdp('Browser.getVersion');
browserVersion = product.replace(/^[^/]*\//, '');
const relayPort = await listen(dllServer);
const controlPort = await listen(controlServer);
fs.writeFileSync(
  path.join(stateDir, 'relay.env.tmp'),
  `RELAY_PORT=${relayPort}\nCONTROL_PORT=${controlPort}\nBROWSER_VERSION=${browserVersion}\n`,
);
fs.renameSync(path.join(stateDir, 'relay.env.tmp'), path.join(stateDir, 'relay.env'));
log(`listening: DLL ${relayPort}, control ${controlPort}, chromium ${browserVersion}`);
