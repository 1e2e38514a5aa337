import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LauncherPage, WELCOME_TEXT } from '../src/LauncherPage.jsx';
import { deferred, flush, installBridge } from './bridge.js';

const INSTALL_DIR = 'C:\\Games\\Tolvaren\\client';

function renderPage() {
  const view = render(<LauncherPage />);
  const startButton = () => screen.getByRole('button', { name: /GAME START|PLEASE WAIT…/ });
  const status = () => view.container.querySelector('.status-line').textContent;
  const bars = () => [...view.container.querySelectorAll('.progress > div')].map((fill) => fill.style.width);
  // Busy marks the button unavailable but never disables it: a disabled button drops its focus.
  const buttonState = () => {
    const button = startButton();
    if (button.disabled) return 'disabled';
    return button.getAttribute('aria-disabled') === 'true' ? 'unavailable' : 'available';
  };
  return { ...view, startButton, status, bars, buttonState };
}

describe('LauncherPage launch flow', () => {
  it('updates, then starts the game, showing each step and the back end progress', async () => {
    const update = deferred();
    const startGame = deferred();
    const bridge = installBridge({
      UpdateFromManifest: vi.fn(() => update.promise),
      StartGame: vi.fn(() => startGame.promise),
    });
    const page = renderPage();
    await flush();
    expect(page.status()).toBe(WELCOME_TEXT);
    expect(page.startButton()).toHaveProperty('textContent', 'GAME START');

    fireEvent.click(page.startButton());
    expect(page.status()).toBe('Checking...');
    expect(page.startButton()).toHaveProperty('textContent', 'PLEASE WAIT…');
    expect(page.buttonState()).toBe('unavailable');
    expect(bridge.app.UpdateFromManifest).toHaveBeenCalledWith('/client/manifest.php', INSTALL_DIR);

    bridge.emit('update:status', 'Downloading data/maps.pak');
    bridge.emit('update:totalProgress', 0.145);
    bridge.emit('update:fileProgress', 0.125);
    expect(page.status()).toBe('Downloading data/maps.pak');
    expect(page.bars()).toEqual(['14%', '13%']);

    bridge.emit('update:status', 'Ready');
    bridge.emit('update:totalProgress', 1);
    await flush(update.resolve(null));
    expect(page.status()).toBe('Launching game...');
    expect(bridge.app.StartGame).toHaveBeenCalledTimes(1);

    await flush(startGame.resolve('OK'));
    expect(page.status()).toBe('Game launched!');
    expect(page.buttonState()).toBe('available');
    expect(page.startButton()).toHaveProperty('textContent', 'GAME START');
    expect(page.bars()).toEqual(['100%', '13%']);

    // A second start begins again from zero.
    fireEvent.click(page.startButton());
    expect(page.status()).toBe('Checking...');
    expect(page.bars()).toEqual(['0%', '0%']);
  });

  it('starts one run for a double click', async () => {
    const update = deferred();
    const bridge = installBridge({ UpdateFromManifest: vi.fn(() => update.promise) });
    const page = renderPage();
    await flush();
    const button = page.startButton();
    fireEvent.click(button);
    fireEvent.click(button);
    fireEvent.doubleClick(button);
    expect(bridge.app.UpdateFromManifest).toHaveBeenCalledTimes(1);
  });

  const noDir = 'Error: Resolviendo carpeta de instalación...';
  it.each([
    ['the install directory has not arrived yet', { GetInstallDir: () => new Promise(() => {}) }, noDir],
    ['GetInstallDir failed', { GetInstallDir: () => Promise.reject('install dir: permission denied') }, noDir],
    ['GetInstallDir gave an empty text', { GetInstallDir: () => Promise.resolve('') }, noDir],
    [
      'the update failed',
      { UpdateFromManifest: () => Promise.reject('manifest http 404') },
      'Error: manifest http 404',
    ],
    [
      'the update threw an Error',
      { UpdateFromManifest: () => Promise.reject(new Error('disk full')) },
      'Error: disk full',
    ],
    [
      'the game did not start',
      { StartGame: () => Promise.reject('fork/exec client: no such file') },
      'Error: fork/exec client: no such file',
    ],
  ])('when %s, shows the error and is ready again', async (_, methods, shown) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const bridge = installBridge(methods);
    const page = renderPage();
    await flush();
    fireEvent.click(page.startButton());
    await flush();
    expect(page.status()).toBe(shown);
    expect(page.buttonState()).toBe('available');
    if (shown === noDir) expect(bridge.app.UpdateFromManifest).not.toHaveBeenCalled();
    if (shown.includes('manifest')) expect(bridge.app.StartGame).not.toHaveBeenCalled();
  });

  it('logs a failed GetInstallDir and never asks again', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const bridge = installBridge({ GetInstallDir: vi.fn(() => Promise.reject('no executable path')) });
    const page = renderPage();
    await flush();
    fireEvent.click(page.startButton());
    await flush();
    expect(log).toHaveBeenCalledWith('GetInstallDir error:', 'no executable path');
    expect(bridge.app.GetInstallDir).toHaveBeenCalledTimes(1);
  });

  it('keeps the bars of a failed update', async () => {
    const update = deferred();
    const bridge = installBridge({ UpdateFromManifest: () => update.promise });
    const page = renderPage();
    await flush();
    fireEvent.click(page.startButton());
    bridge.emit('update:totalProgress', 0.4);
    bridge.emit('update:fileProgress', 0.994);
    await flush(update.reject('checksum mismatch for bin/game.dll'));
    expect(page.status()).toBe('Error: checksum mismatch for bin/game.dll');
    expect(page.bars()).toEqual(['40%', '99%']);
  });
});

describe('LauncherPage events', () => {
  it('applies events outside a start, empties the line on a value-less status', async () => {
    const bridge = installBridge();
    const page = renderPage();
    bridge.emit('update:totalProgress', 1.7);
    bridge.emit('update:fileProgress', null);
    expect(page.bars()).toEqual(['170%', '0%']);
    bridge.emit('update:status');
    expect(page.status()).toBe('');
  });

  it('unsubscribes its three events when it unmounts', () => {
    const bridge = installBridge();
    const page = renderPage();
    const names = ['update:status', 'update:totalProgress', 'update:fileProgress'];
    expect(names.map(bridge.listeners)).toEqual([1, 1, 1]);
    page.unmount();
    expect(names.map(bridge.listeners)).toEqual([0, 0, 0]);
  });

  it('draws and stays usable without the shell runtime', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = renderPage();
    await flush();
    fireEvent.click(page.startButton());
    await flush();
    expect(page.status()).toBe('Error: Resolviendo carpeta de instalación...');
  });
});

describe('LauncherPage for assistive technology', () => {
  const bar = (name) => {
    const el = screen.getByRole('progressbar', { name });
    return [
      el.firstChild.style.width,
      ...['aria-valuenow', 'aria-valuemin', 'aria-valuemax'].map((a) => el.getAttribute(a)),
    ];
  };

  // progress sent, fill width, value told
  it.each([
    [0.145, '14%', '14'],
    [1.7, '170%', '100'], // the track cuts the fill off; the value stays within the range
    [-0.3, '0%', '0'],
  ])('names both bars and tells a progress of %s as its fill %s and value %s', (sent, width, value) => {
    const bridge = installBridge();
    render(<LauncherPage />);
    bridge.emit('update:totalProgress', sent);
    bridge.emit('update:fileProgress', 0.5);
    expect([bar('Total'), bar('Update')]).toEqual([
      [width, value, '0', '100'],
      ['50%', '50', '0', '100'],
    ]);
  });

  it('speaks every status text through the one polite live region that was there at load', async () => {
    const update = deferred();
    const bridge = installBridge({ UpdateFromManifest: () => update.promise });
    const page = renderPage();
    await flush();
    const region = screen.getByRole('status');
    expect(region.getAttribute('aria-live')).toBe('polite');
    // A region mounted anew with each text would be silent in most screen readers.
    const heard = () => (screen.getByRole('status') === region ? region.textContent : 'a new region');
    expect(heard()).toBe(WELCOME_TEXT);
    fireEvent.click(page.startButton());
    expect(heard()).toBe('Checking...');
    bridge.emit('update:status', 'Downloading data/maps.pak');
    expect(heard()).toBe('Downloading data/maps.pak');
    await flush(update.reject('manifest http 404'));
    expect(heard()).toBe('Error: manifest http 404');
  });
});
