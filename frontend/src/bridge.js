// The shell's page runtime provides `backend` and `shell`; the page keeps no other link
// to the back end.

/** Calls a bound App method; a missing bridge becomes a rejected promise, not a throw. */
export function callApp(method, ...args) {
  try {
    return Promise.resolve(globalThis.backend.App[method](...args));
  } catch (fault) {
    return Promise.reject(fault);
  }
}

/**
 * Subscribes to a back-end event and returns the unsubscribe. Without the shell runtime
 * there are no events, and the unsubscribe does nothing.
 */
export function onBackendEvent(name, callback) {
  const onEvent = globalThis.shell?.OnEvent;
  if (typeof onEvent !== 'function') return () => {};
  const cancel = onEvent(name, callback);
  return () => {
    if (typeof cancel === 'function') cancel();
  };
}

/**
 * The text to show for a failure. Bridge calls reject with plain strings; our own
 * failures and faults are Error objects.
 */
export function failureText(failure) {
  if (
    failure !== null &&
    typeof failure === 'object' &&
    typeof failure.message === 'string' &&
    failure.message !== ''
  ) {
    return failure.message;
  }
  return String(failure);
}
