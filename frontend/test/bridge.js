// A stand-in for the shell's page runtime: bound methods as mocks, events fired by hand.
import { act } from '@testing-library/react';
import { vi } from 'vitest';

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const pending = () => new Promise(() => {});

export function installBridge(methods = {}) {
  const listeners = new Map();
  const shell = {
    OnEvent: vi.fn((name, callback) => {
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (v) => callback(v);
      listeners.get(name).add(entry);
      return () => listeners.get(name).delete(entry);
    }),
    MinimiseWindow: vi.fn(),
    QuitLauncher: vi.fn(),
  };
  const app = {
    GetInstallDir: vi.fn(() => Promise.resolve('C:\\Games\\Tolvaren\\client')),
    GetServerInfo: vi.fn(pending),
    GetNews: vi.fn(pending),
    UpdateFromManifest: vi.fn(() => Promise.resolve(null)),
    StartGame: vi.fn(() => Promise.resolve('OK')),
    ...methods,
  };
  globalThis.backend = { App: app };
  globalThis.shell = shell;
  return {
    app,
    shell,
    listeners: (name) => listeners.get(name)?.size ?? 0,
    emit: (name, ...value) => act(() => listeners.get(name)?.forEach((cb) => cb(...value))),
  };
}

/** Lets settled promises run their handlers inside React's act(). */
export const flush = () => act(async () => {});
