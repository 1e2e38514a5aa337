/**
 * A progress fraction as a whole percent, halves rounded up. The product is taken in
 * double precision first, so 0.145 (14.499999999999998) gives 14 while 0.125 gives 13.
 */
export function toPercent(value) {
  if (!value) return 0;
  const percent = Math.round(Number(value) * 100);
  return Number.isFinite(percent) ? percent : 0;
}
