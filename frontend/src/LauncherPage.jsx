import { memo, useCallback, useEffect, useId, useRef, useState } from 'react';
import background from '../art/background.png';
import { callApp, failureText } from './bridge.js';
import { useBackendEvent } from './hooks.js';
import { NewsPanel } from './NewsPanel.jsx';
import { PageFrame } from './PageFrame.jsx';
import { toPercent } from './percent.js';
import { MANIFEST_PATH } from './serverPaths.js';
import { ServerStatusPanel } from './ServerStatusPanel.jsx';
import { TitleBar } from './TitleBar.jsx';

// The panels that keep their own state: the launch panel re-renders with every frame of an
// update, and they need not follow it.
const StaticTitleBar = memo(TitleBar);
const StaticServerStatusPanel = memo(ServerStatusPanel);
const StaticNewsPanel = memo(NewsPanel);

export const WELCOME_TEXT = 'Welcome to Tolvaren! Ready to start your adventure?';
// Spanish on purpose: the line has always read so. Translate it only with the whole page.
const NO_INSTALL_DIR = 'Resolviendo carpeta de instalación...';

// Events carry whatever the back end sent; React must only ever get text to draw.
const asText = (value) => (value == null ? '' : String(value));

export function LauncherPage() {
  const [statusText, setStatusText] = useState(WELCOME_TEXT);
  const [totalPercent, setTotalPercent] = usePercent();
  const [updatePercent, setUpdatePercent] = usePercent();
  const [busy, setBusy] = useState(false);
  const [installDir, setInstallDir] = useState('');
  // While busy the button stays pressable (see below), and two presses can land before React
  // re-renders: the ref refuses every press until the start has ended.
  const busyRef = useRef(false);

  useBackendEvent('update:status', (v) => setStatusText(asText(v)));
  useBackendEvent('update:totalProgress', (v) => setTotalPercent(toPercent(v)));
  useBackendEvent('update:fileProgress', (v) => setUpdatePercent(toPercent(v)));

  useEffect(() => {
    callApp('GetInstallDir').then(
      (dir) => setInstallDir(asText(dir)),
      (err) => console.log('GetInstallDir error:', err),
    );
  }, []);

  async function start() {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setStatusText('Checking...');
    setTotalPercent(0);
    setUpdatePercent(0);
    try {
      if (!installDir) throw new Error(NO_INSTALL_DIR);
      await callApp('UpdateFromManifest', MANIFEST_PATH, installDir);
      setStatusText('Launching game...');
      await callApp('StartGame');
      setStatusText('Game launched!');
    } catch (failure) {
      setStatusText('Error: ' + failureText(failure));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }

  return (
    <PageFrame>
      <header>
        <StaticTitleBar />
        <div className="skin-header">
          <span className="text-sm dim-80 header-text">TOLVAREN</span>
          <span className="text-sm dim-80">v1.0.0</span>
        </div>
      </header>
      <main className="content-grid">
        <h1 className="visually-hidden">Tolvaren Launcher</h1>
        <div className="skin-panel picture-panel">
          <img src={background} alt="" />
        </div>
        <div className="side-column">
          <StaticServerStatusPanel />
          <StaticNewsPanel />
        </div>
        <section className="skin-panel launch-panel" aria-label="Launch">
          <div className="launch-text">
            {/* One live region for the whole life of the page: screen readers announce
                changes to a region they already know, not a freshly mounted one. */}
            <p className="text-sm dim-90 status-line" role="status" aria-live="polite">
              {statusText}
            </p>
            <ProgressBar label="Total" percent={totalPercent} />
            <ProgressBar label="Update" percent={updatePercent} />
          </div>
          {/* Marked unavailable rather than disabled while busy: disabling the focused
              button would drop keyboard focus to the page. start() refuses the press. */}
          <button type="button" className="start-btn" aria-disabled={busy || undefined} onClick={start}>
            {busy ? 'PLEASE WAIT…' : 'GAME START'}
          </button>
        </section>
      </main>
    </PageFrame>
  );
}

// A bar's whole percent as state. An update sends progress by the tens of thousands, and most
// values leave the whole percent where it was: those never reach React at all.
function usePercent() {
  const [percent, setPercent] = useState(0);
  const shown = useRef(0);
  const set = useCallback((value) => {
    if (shown.current === value) return;
    shown.current = value;
    setPercent(value);
  }, []);
  return [percent, set];
}

function ProgressBar({ label, percent }) {
  const labelId = useId();
  // A negative width would be dropped by CSS and leave the fill at full width. The fill may
  // run past the track, but the value told to assistive technology stays within its range.
  return (
    <>
      <div id={labelId} className="text-xs dim-80 bar-label">
        {label}
      </div>
      <div
        className="progress"
        role="progressbar"
        aria-labelledby={labelId}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.min(100, Math.max(0, percent))}
      >
        <div style={{ width: `${Math.max(0, percent)}%` }} />
      </div>
    </>
  );
}
