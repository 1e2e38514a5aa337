// Stand-in for the shell's page runtime, injected before the page's own script. It is
// serialised into the page, so it must not close over anything outside itself.
// `scenario` tells each bound method how to answer:
//   { value: V } resolves with V, { error: "text" } rejects with the plain text,
//   absent or { pending: true } never settles (the page's test drives it by hand).
export function installStandIn(scenario) {
  const calls = [];
  const listeners = new Map();
  const waiting = new Map();
  window.__standIn = { calls, listeners, waiting, minimised: 0, quit: 0 };

  const answer = (method, args) => {
    calls.push({ method, args });
    const plan = scenario[method];
    if (plan && 'value' in plan) return Promise.resolve(JSON.parse(JSON.stringify(plan.value)));
    if (plan && 'error' in plan) return Promise.reject(plan.error);
    return new Promise((resolve, reject) => {
      if (!waiting.has(method)) waiting.set(method, []);
      waiting.get(method).push({ resolve, reject });
    });
  };

  const methods = [
    'CheckUpdates',
    'GetGameExecutable',
    'GetInstallDir',
    'GetNews',
    'GetServerInfo',
    'OpenLink',
    'StartGame',
    'UpdateFromManifest',
  ];
  window.backend = { App: Object.fromEntries(methods.map((m) => [m, (...args) => answer(m, args)])) };
  window.shell = {
    OnEvent(name, callback) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (v) => callback(v);
      listeners.get(name).add(entry);
      return () => listeners.get(name).delete(entry);
    },
    MinimiseWindow() {
      window.__standIn.minimised += 1;
    },
    QuitLauncher() {
      window.__standIn.quit += 1;
    },
  };
  window.__emit = (name, value) => listeners.get(name)?.forEach((cb) => cb(value));
  window.__settle = (method, outcome) => {
    const next = waiting.get(method)?.shift();
    if (!next) throw new Error(`no pending ${method} call`);
    if ('error' in outcome) next.reject(outcome.error);
    else next.resolve(outcome.value);
  };
}
