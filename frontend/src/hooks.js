import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import { onBackendEvent } from './bridge.js';

// The newest value, read when a timer or an event fires: subscriptions and intervals
// keep running across renders instead of restarting with every new closure.
function useLatest(value) {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}

/** Listens to a back-end event while mounted; the handler may change from render to render. */
export function useBackendEvent(name, handler) {
  const latest = useLatest(handler);
  useEffect(() => onBackendEvent(name, (...values) => latest.current(...values)), [name, latest]);
}

/**
 * Calls `callback` every `periodMs` while mounted; a null period stops it. With `immediate`
 * it also runs as the interval starts. A new `restartKey` starts the interval anew, so its
 * phase follows the last change of the key.
 */
export function usePoll(callback, periodMs, { immediate = false, restartKey } = {}) {
  const latest = useLatest(callback);
  useEffect(() => {
    if (periodMs == null) return undefined;
    if (immediate) latest.current();
    const id = setInterval(() => latest.current(), periodMs);
    return () => clearInterval(id);
  }, [periodMs, immediate, restartKey, latest]);
}

/**
 * Whether the component is still mounted, for answers that arrive after it is gone: they are
 * dropped, log lines included. Read it when the answer comes, never during render.
 */
export function useMounted() {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}
