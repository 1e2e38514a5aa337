import { act, render } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useBackendEvent, usePoll } from '../src/hooks.js';
import { installBridge } from './bridge.js';

const tick = (ms) => act(() => vi.advanceTimersByTimeAsync(ms));

function Poller({ callback, periodMs, options }) {
  usePoll(callback, periodMs, options);
  return null;
}

describe('usePoll', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it.each([
    ['waits a whole period for the first run', {}, [0, 0, 1, 2]],
    ['runs at mount when asked', { immediate: true }, [1, 1, 2, 3]],
  ])('%s', async (_, options, counts) => {
    const callback = vi.fn();
    render(<Poller callback={callback} periodMs={1000} options={options} />);
    const seen = [callback.mock.calls.length];
    for (const ms of [999, 1, 1000]) {
      await tick(ms);
      seen.push(callback.mock.calls.length);
    }
    expect(seen).toEqual(counts);
  });

  it('calls the callback of the latest render without moving the phase', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<Poller callback={first} periodMs={1000} />);
    await tick(600);
    view.rerender(<Poller callback={second} periodMs={1000} />);
    await tick(400);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('stops at unmount and with a null period', async () => {
    const callback = vi.fn();
    const view = render(<Poller callback={callback} periodMs={1000} />);
    await tick(1000);
    view.rerender(<Poller callback={callback} periodMs={null} />);
    expect(vi.getTimerCount()).toBe(0);
    await tick(5000);
    expect(callback).toHaveBeenCalledTimes(1);

    view.rerender(<Poller callback={callback} periodMs={1000} />);
    await tick(1000);
    expect(callback).toHaveBeenCalledTimes(2);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
    await tick(5000);
    expect(callback).toHaveBeenCalledTimes(2);
  });

  it('starts the period anew when the restart key changes, and only then', async () => {
    const callback = vi.fn();
    const view = render(<Poller callback={callback} periodMs={1000} options={{ restartKey: 'a' }} />);
    await tick(700);
    view.rerender(<Poller callback={callback} periodMs={1000} options={{ restartKey: 'a' }} />);
    await tick(300);
    expect(callback).toHaveBeenCalledTimes(1);

    await tick(700);
    view.rerender(<Poller callback={callback} periodMs={1000} options={{ restartKey: 'b' }} />);
    await tick(300);
    expect(callback).toHaveBeenCalledTimes(1); // the old phase would have run at 2000 ms
    await tick(700);
    expect(callback).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(1);
  });
});

function Listener({ name, handler }) {
  useBackendEvent(name, handler);
  return null;
}

describe('useBackendEvent', () => {
  it('hands every value to the latest handler over one subscription', () => {
    const bridge = installBridge();
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<Listener name="update:status" handler={first} />);
    bridge.emit('update:status', 'one');
    view.rerender(<Listener name="update:status" handler={second} />);
    bridge.emit('update:status', 'two');
    expect(first.mock.calls).toEqual([['one']]);
    expect(second.mock.calls).toEqual([['two']]);
    expect(bridge.shell.OnEvent).toHaveBeenCalledTimes(1);
  });

  it('moves to a new event name and unsubscribes at unmount', () => {
    const bridge = installBridge();
    const handler = vi.fn();
    const view = render(<Listener name="a" handler={handler} />);
    view.rerender(<Listener name="b" handler={handler} />);
    expect([bridge.listeners('a'), bridge.listeners('b')]).toEqual([0, 1]);
    bridge.emit('a', 1);
    bridge.emit('b', 2);
    expect(handler.mock.calls).toEqual([[2]]);
    view.unmount();
    expect(bridge.listeners('b')).toBe(0);
    bridge.emit('b', 3);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('does nothing without the shell runtime', () => {
    const view = render(<Listener name="a" handler={vi.fn()} />);
    expect(() => view.unmount()).not.toThrow();
  });
});
