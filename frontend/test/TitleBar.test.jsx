import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// TitleBar takes hold of `shell` when its module is evaluated, so each case imports it anew.
async function loadTitleBar() {
  vi.resetModules();
  const { TitleBar } = await import('../src/TitleBar.jsx');
  render(<TitleBar />);
  return {
    minimise: screen.getByRole('button', { name: 'Minimise' }),
    close: screen.getByRole('button', { name: 'Close' }),
  };
}

const fakeShell = () => ({ MinimiseWindow: vi.fn(), QuitLauncher: vi.fn(), OnEvent: vi.fn() });

describe('TitleBar', () => {
  beforeEach(() => {
    delete globalThis.shell;
  });

  it('minimises and quits through the shell it found at load', async () => {
    const shell = fakeShell();
    globalThis.shell = shell;
    const { minimise, close } = await loadTitleBar();
    globalThis.shell = fakeShell(); // replaced later: the buttons keep the first one
    fireEvent.click(minimise);
    expect(shell.MinimiseWindow).toHaveBeenCalledTimes(1);
    expect(shell.QuitLauncher).not.toHaveBeenCalled();
    fireEvent.click(close);
    expect(shell.QuitLauncher).toHaveBeenCalledTimes(1);
    expect(globalThis.shell.QuitLauncher).not.toHaveBeenCalled();
  });

  it('does nothing when the shell was missing at load', async () => {
    const { minimise, close } = await loadTitleBar();
    const late = fakeShell();
    globalThis.shell = late;
    expect(() => {
      fireEvent.click(minimise);
      fireEvent.click(close);
    }).not.toThrow();
    expect(late.MinimiseWindow).not.toHaveBeenCalled();
    expect(late.QuitLauncher).not.toHaveBeenCalled();
  });

  it('shows the label and only the two buttons, glyphs drawn and names spoken, without tooltips', async () => {
    globalThis.shell = fakeShell();
    const { minimise, close } = await loadTitleBar();
    expect(screen.getByText('Tolvaren Launcher')).toBeTruthy();
    const buttons = screen.getAllByRole('button');
    expect(buttons).toEqual([minimise, close]);
    expect(buttons.map((b) => b.textContent.trim())).toEqual(['—', '✕']);
    expect(buttons.some((b) => b.hasAttribute('title'))).toBe(false);
  });
});
