import { act, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ServerStatusPanel } from '../src/ServerStatusPanel.jsx';
import { deferred, flush, installBridge } from './bridge.js';

const info = (online, uptime, players) => ({
  Version: '1',
  ...(online === undefined ? {} : { Online: online }),
  ServerInfo: { Uptime: uptime },
  Players: players,
});

// Read as assistive technology reads the panel: each value is the definition that goes with
// its label's term, so a value that loses its label fails here.
function rows() {
  const value = (label) => {
    const term = screen.getAllByRole('term').find((t) => t.textContent === label);
    return within(term.parentElement).getByRole('definition').textContent;
  };
  return {
    connect: value('Connect Server:'),
    game: value('Game Server:'),
    uptime: value('Server Uptime:'),
    players: value('Players Online:'),
  };
}

const tick = (ms) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('ServerStatusPanel answers', () => {
  // answer, state word, uptime shown, uptime one second later, players shown
  it.each(
    // prettier-ignore
    [
      ['online, uptime padded with spaces', info(true, ' 3725 ', { Online: 5, Max: 100 }), 'ONLINE', '01:02:05', '01:02:06', '5 / 100'],
      ['offline with an uptime', info(false, '500', { Online: 5, Max: 100 }), 'OFFLINE', '00:00:00', '00:00:00', '5 / 100'],
      ['no Online, uptime above 0', info(undefined, '42', { Online: 1, Max: 10 }), 'ONLINE', '00:00:42', '00:00:43', '1 / 10'],
      ['no Online, uptime 0', info(undefined, '0', { Online: 3, Max: 10 }), 'OFFLINE', '00:00:00', '00:00:00', '3 / 10'],
      ['Online null, no uptime', { Online: null, ServerInfo: null, Players: null }, 'OFFLINE', '00:00:00', '00:00:00', '0'],
      ['a null answer', null, 'OFFLINE', '00:00:00', '00:00:00', '0'],
      ['Max of 0', info(true, '10', { Online: 7, Max: 0 }), 'ONLINE', '00:00:10', '00:00:11', '7'],
      ['an uptime that is not a number', info(true, 'abc', { Online: 2, Max: 4 }), 'ONLINE', '00:00:00', '00:00:01', '2 / 4'],
      ['a fractional uptime', info(true, '12.7', { Online: 0, Max: 50 }), 'ONLINE', '00:00:12', '00:00:13', '0 / 50'],
      ['a negative uptime', info(true, '-2', { Online: 0, Max: 50 }), 'ONLINE', '00:00:00', '00:00:00', '0 / 50'],
      ['a rejected call', { rejects: 'http 502' }, 'OFFLINE', '00:00:00', '00:00:00', '0'],
    ],
  )('%s', async (_, answer, word, uptime, later, players) => {
    installBridge({
      GetServerInfo: () => (answer?.rejects ? Promise.reject(answer.rejects) : Promise.resolve(answer)),
    });
    render(<ServerStatusPanel />);
    await flush();
    expect(rows()).toEqual({ connect: word, game: word, uptime, players });
    await tick(1000);
    expect(rows().uptime).toBe(later);
  });

  it('counts a negative uptime up through zero', async () => {
    installBridge({ GetServerInfo: () => Promise.resolve(info(true, '-2', { Online: 0, Max: 0 })) });
    render(<ServerStatusPanel />);
    await flush();
    await tick(2000);
    expect(rows().uptime).toBe('00:00:00');
    await tick(1000);
    expect(rows().uptime).toBe('00:00:01');
  });

  it('logs each answer and each failure', async () => {
    const answers = [() => Promise.resolve(info(true, '5', { Online: 1, Max: 2 })), () => Promise.reject('http 500')];
    installBridge({ GetServerInfo: () => answers.shift()() });
    render(<ServerStatusPanel />);
    await flush();
    expect(console.log).toHaveBeenCalledWith('Server info received:', expect.objectContaining({ Online: true }));
    expect(console.log).toHaveBeenCalledWith('Setting online status:', true, 'from info.Online:', true);
    await tick(10000);
    expect(console.error).toHaveBeenCalledWith('GetServerInfo error:', 'http 500');
  });
});

describe('ServerStatusPanel timers', () => {
  it('polls every 10 s without waiting for answers, and stops at unmount', async () => {
    const bridge = installBridge(); // answers never arrive
    const view = render(<ServerStatusPanel />);
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(1);
    expect(bridge.app.GetServerInfo).toHaveBeenLastCalledWith('/client/info.php');
    await tick(9999);
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(1);
    await tick(1);
    await tick(10000);
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(3);
    view.unmount();
    await tick(30000);
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['an answer', (call) => call.resolve(info(true, '1', { Online: 1, Max: 1 }))],
    ['a failure', (call) => call.reject('http 504')],
  ])('drops %s that arrives after unmount, log lines included', async (_, settle) => {
    const call = deferred();
    installBridge({ GetServerInfo: vi.fn(() => call.promise) });
    const view = render(<ServerStatusPanel />);
    view.unmount();
    await flush(settle(call));
    expect(console.log).not.toHaveBeenCalled();
    expect(console.error).not.toHaveBeenCalled();
  });

  it.each([
    ['an answer', (call) => call.resolve(info(true, '1', { Online: 1, Max: 1 }))],
    ['a failure', (call) => call.reject('http 504')],
  ])('keeps at most 3 queries pending; %s frees a slot for the next tick', async (_, settle) => {
    const calls = [];
    const bridge = installBridge({
      GetServerInfo: vi.fn(() => {
        calls.push(deferred());
        return calls.at(-1).promise;
      }),
    });
    render(<ServerStatusPanel />);
    await tick(30000);
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(3);
    await tick(30000);
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(3);
    await tick(5000);
    await flush(settle(calls[1]));
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(3);
    await tick(4999); // the freed slot waits for the tick at 70 s, the rhythm is unchanged
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(3);
    await tick(1);
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(4);
    expect(bridge.app.GetServerInfo).toHaveBeenLastCalledWith('/client/info.php');
    await tick(10000);
    expect(bridge.app.GetServerInfo).toHaveBeenCalledTimes(4);
  });

  it('applies answers as they arrive, so a late one wins', async () => {
    const calls = [deferred(), deferred()];
    let n = 0;
    installBridge({ GetServerInfo: () => calls[n++].promise });
    render(<ServerStatusPanel />);
    await tick(10000);
    await flush(calls[1].resolve(info(true, '100', { Online: 9, Max: 9 })));
    expect(rows().connect).toBe('ONLINE');
    await flush(calls[0].resolve(info(false, '0', { Online: 0, Max: 9 })));
    expect(rows()).toEqual({ connect: 'OFFLINE', game: 'OFFLINE', uptime: '00:00:00', players: '0 / 9' });
  });

  it('goes offline at once on a failure after being online, and the count stops', async () => {
    const answers = [
      () => Promise.resolve(info(true, '3600', { Online: 12, Max: 100 })),
      () => Promise.reject('http 503'),
    ];
    installBridge({ GetServerInfo: () => (answers.shift() ?? (() => new Promise(() => {})))() });
    render(<ServerStatusPanel />);
    await flush();
    await tick(9000);
    expect(rows().uptime).toBe('01:00:09');
    await tick(1000);
    expect(rows()).toEqual({ connect: 'OFFLINE', game: 'OFFLINE', uptime: '00:00:00', players: '0' });
    await tick(5000);
    expect(rows().uptime).toBe('00:00:00');
    expect(vi.getTimerCount()).toBe(1); // the poll alone
  });

  it('shows a server that falls silent as offline once the back end gives up on the query', async () => {
    // The back end ends a status query that gets no answer after 45 s (its query time limit).
    const QUERY_LIMIT_MS = 45000;
    let first = true;
    const bridge = installBridge({
      GetServerInfo: vi.fn(() => {
        if (first) {
          first = false;
          return Promise.resolve(info(true, '60', { Online: 4, Max: 10 }));
        }
        return new Promise((_, reject) => setTimeout(() => reject('Get "...": timed out'), QUERY_LIMIT_MS));
      }),
    });
    render(<ServerStatusPanel />);
    await flush();
    await tick(10000 + QUERY_LIMIT_MS - 1);
    expect(rows().connect).toBe('ONLINE'); // the last answer, while the first silent query runs
    await tick(1);
    expect(rows()).toEqual({ connect: 'OFFLINE', game: 'OFFLINE', uptime: '00:00:00', players: '0' });
    await tick(60000);
    expect(rows().connect).toBe('OFFLINE');
    // Polling goes on as queries end: the server is asked again when it may have come back.
    expect(bridge.app.GetServerInfo.mock.calls.length).toBeGreaterThan(5);
  });

  it('resets the count to each answer without restarting the tick', async () => {
    const answers = [info(true, '100', { Online: 1, Max: 1 }), info(true, '500', { Online: 1, Max: 1 })];
    installBridge({ GetServerInfo: () => Promise.resolve(answers.shift() ?? answers[0]) });
    render(<ServerStatusPanel />);
    await flush();
    await tick(10000);
    // The poll answer lands at 10 000 ms; the tick that shares that moment may come before or after it.
    expect(['00:08:20', '00:08:21']).toContain(rows().uptime);
    await tick(1000);
    expect(['00:08:21', '00:08:22']).toContain(rows().uptime);
  });
});
