import { useRef, useState } from 'react';
import { callApp } from './bridge.js';
import { formatUptime } from './formatUptime.js';
import { useMounted, usePoll } from './hooks.js';
import { INFO_PATH } from './serverPaths.js';

const POLL_MS = 10000;
// Each pending query holds a thread and a socket in the back end until it ends, at the latest
// when the back end's query time limit (45 s) runs out and the panel shows the server offline.
// Polled every 10 s, 3 in flight keep a silent server from piling them up.
const MAX_PENDING = 3;
const TICK_MS = 1000;

function uptimeOf(info) {
  const raw = info?.ServerInfo?.Uptime;
  const text = raw == null ? '' : String(raw).trim();
  if (text === '') return 0;
  const seconds = Number(text);
  return Number.isFinite(seconds) ? seconds : 0;
}

export function ServerStatusPanel() {
  const [online, setOnline] = useState(false);
  const [players, setPlayers] = useState({ Online: 0, Max: 0 });
  const [uptimeSeconds, setUptimeSeconds] = useState(0);
  const mounted = useMounted();

  // The two console lines and their words are deliberate: keep them as they are.
  function applyInfo(info) {
    console.log('Server info received:', info);
    const uptime = uptimeOf(info);
    const reported = info?.Online;
    const isOnline = reported != null ? Boolean(reported) : uptime > 0;
    console.log('Setting online status:', isOnline, 'from info.Online:', reported);
    setOnline(isOnline);
    setPlayers({ Online: info?.Players?.Online ?? 0, Max: info?.Players?.Max ?? 0 });
    setUptimeSeconds(isOnline ? uptime : 0);
  }

  function showOffline(failure) {
    console.error('GetServerInfo error:', failure);
    setOnline(false);
    setPlayers({ Online: 0, Max: 0 });
    setUptimeSeconds(0);
  }

  // A slow answer does not hold back the next request, but a tick that finds MAX_PENDING
  // queries out is skipped; the interval keeps its phase either way.
  const pending = useRef(0);
  usePoll(
    () => {
      if (pending.current >= MAX_PENDING) return;
      pending.current += 1;
      callApp('GetServerInfo', INFO_PATH)
        .then((info) => mounted() && applyInfo(info))
        .catch((failure) => mounted() && showOffline(failure))
        .finally(() => {
          pending.current -= 1;
        });
    },
    POLL_MS,
    { immediate: true },
  );

  // The tick's phase follows the last change of `online`; answers only correct the count.
  usePoll(() => setUptimeSeconds((s) => s + 1), online ? TICK_MS : null, { restartKey: online });
  // A tick due at the moment an answer turns the panel offline may still land after it and
  // count on from 0; offline shows no uptime whatever the count holds, and the next online
  // answer sets the count anew.
  const shownUptime = online ? uptimeSeconds : 0;

  const stateWord = online ? 'ONLINE' : 'OFFLINE';
  const stateClass = online ? 'state-online' : 'state-offline';
  const playerText = String(players.Online) + (players.Max !== 0 ? ` / ${players.Max}` : '');

  return (
    <section className="skin-panel panel-body" aria-label="Server status">
      <h2 className="card-title">SERVER STATUS</h2>
      {/* A description list: each value is read out with the label before it. */}
      <dl className="status-rows text-sm">
        <StatusRow label="Connect Server:" value={stateWord} className={stateClass} />
        <StatusRow label="Game Server:" value={stateWord} className={stateClass} />
        <StatusRow
          label="Server Uptime:"
          value={formatUptime(shownUptime)}
          className={online ? 'state-online' : 'state-idle'}
        />
        <StatusRow label="Players Online:" value={playerText} className={online ? 'state-players' : 'state-idle'} />
      </dl>
    </section>
  );
}

function StatusRow({ label, value, className }) {
  return (
    <div className="status-row">
      <dt>{label}</dt>
      <dd className={className}>{value}</dd>
    </div>
  );
}
