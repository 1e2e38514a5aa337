// The page runtime: the globals `backend` and `shell`, and the window's drag handle and resize
// band. The shell evaluates this in the head of index.html, before the page's own scripts, and
// calls it with the names of the bound methods and the message channel's post function.
(function (methodNames, post) {
  'use strict';

  let lastId = 0;
  const pending = new Map();     // call id -> {resolve, reject}
  const listeners = new Map();   // event name -> [{callback}]

  function send(message) {
    post(JSON.stringify(message));
  }

  function call(method, args) {
    return new Promise(function (resolve, reject) {
      const id = ++lastId;
      let text;
      try {
        text = JSON.stringify({ kind: 'call', id: id, method: String(method), args: args });
      } catch (e) {
        reject(String(e));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      post(text);
    });
  }

  // Settles a call; the shell hands back the error as a JSON string ("" when there is none).
  function reply(id, result, error) {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (typeof error === 'string' && error !== '') entry.reject(error);
    else entry.resolve(result);
  }

  function event(name, values) {
    const registered = listeners.get(name);
    if (!registered || registered.length === 0) return;
    for (const registration of registered.slice()) {
      try {
        registration.callback.apply(null, values);
      } catch (e) {
        // One faulty callback must not keep the others from the event.
        setTimeout(function () { throw e; });
      }
    }
  }

  // The shell's batches: every reply and event queued since the last one, in order.
  function deliver(items) {
    for (const item of items) {
      if (item[0] === 'event') event(item[1], item[2]);
      else if (item[0] === 'reply') reply(item[1], item[2], item[3]);
    }
  }

  const App = {};
  for (const name of methodNames) {
    App[name] = function () { return call(name, Array.prototype.slice.call(arguments)); };
  }

  function OnEvent(name, callback) {
    const registration = { callback: callback };
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, []);
    listeners.get(key).push(registration);
    return function () {
      const registered = listeners.get(key);
      if (!registered) return;
      const at = registered.indexOf(registration);
      if (at >= 0) registered.splice(at, 1);
    };
  }

  Object.defineProperty(window, '__tolvaren', {
    value: Object.freeze({ deliver: deliver, reply: reply, event: event, call: call }),
    writable: false, configurable: false, enumerable: false,
  });
  window.backend = { App: App };
  window.shell = {
    OnEvent: OnEvent,
    MinimiseWindow: function () { send({ kind: 'minimise' }); },
    QuitLauncher: function () { send({ kind: 'quit' }); },
  };

  // ---- moving and resizing the frameless window ----
  const BAND = 6;
  let loaded = document.readyState === 'complete';
  let dragArmed = false;
  let shownEdge = null;

  function edgeAt(x, y) {
    const left = x < BAND, right = x >= window.innerWidth - BAND;
    const top = y < BAND, bottom = y >= window.innerHeight - BAND;
    if (right && bottom) return 'se';
    if (left && bottom) return 'sw';
    if (left && top) return 'nw';
    if (right && top) return 'ne';
    if (left) return 'w';
    if (top) return 'n';
    if (bottom) return 's';
    if (right) return 'e';
    return null;
  }

  function isDragHandle(target) {
    if (!(target instanceof Element)) return false;
    return getComputedStyle(target).getPropertyValue('--shell-draggable').trim() === 'drag';
  }

  // The resize cursor must win over every cursor the page sets: the shell's stylesheet beside
  // this script has a rule on all elements for each edge, chosen by this attribute.
  function showEdgeCursor(edge) {
    if (edge === shownEdge) return;
    shownEdge = edge;
    const root = document.documentElement;
    if (!root) return;
    if (edge) root.setAttribute('data-shell-resize', edge);
    else root.removeAttribute('data-shell-resize');
  }

  window.addEventListener('load', function () {
    loaded = true;
  });

  window.addEventListener('mousedown', function (e) {
    const edge = loaded ? edgeAt(e.clientX, e.clientY) : null;
    if (edge) {
      e.preventDefault();
      e.stopPropagation();
      dragArmed = false;
      send({ kind: 'resize', edge: edge });
      return;
    }
    dragArmed = e.button === 0 && e.buttons === 1 && e.detail === 1 && isDragHandle(e.target);
  }, true);

  window.addEventListener('mousemove', function (e) {
    if (dragArmed) {
      dragArmed = false;
      if (e.buttons !== 0) {
        showEdgeCursor(null);
        send({ kind: 'drag' });
      }
      return;
    }
    if (loaded && e.buttons === 0) showEdgeCursor(edgeAt(e.clientX, e.clientY));
  }, true);

  window.addEventListener('mouseup', function () { dragArmed = false; }, true);
  document.addEventListener('mouseleave', function () { showEdgeCursor(null); });
})
