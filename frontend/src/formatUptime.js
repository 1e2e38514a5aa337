const twoDigits = (n) => String(n).padStart(2, '0');

/** Seconds as HH:MM:SS; hours grow past 99 rather than rolling into days. */
export function formatUptime(seconds) {
  let total = Math.floor(seconds);
  if (!Number.isFinite(total) || total < 0) total = 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  return `${twoDigits(hours)}:${twoDigits(minutes)}:${twoDigits(total % 60)}`;
}
