import { describe, expect, it } from 'vitest';
import { failureText } from '../src/bridge.js';
import { formatUptime } from '../src/formatUptime.js';
import { toPercent } from '../src/percent.js';

describe('toPercent', () => {
  it.each([
    [0.125, 13],
    [0.145, 14], // 14.499999999999998 in double precision
    [0.5, 50],
    [0.994, 99],
    [0.995, 100], // 99.5 exactly: halves go up
    [0.999, 100],
    [1, 100],
    [1.37, 137], // the bar clips it, the value stays
    [0.005, 1],
    [0, 0],
    [null, 0],
    [undefined, 0],
    ['0.25', 25],
    ['abc', 0],
  ])('%s -> %s', (value, percent) => {
    expect(toPercent(value)).toBe(percent);
  });
});

describe('formatUptime', () => {
  it.each([
    [0, '00:00:00'],
    [3725, '01:02:05'],
    [12.7, '00:00:12'],
    [-3, '00:00:00'],
    [359999, '99:59:59'],
    [360000, '100:00:00'],
    [NaN, '00:00:00'],
  ])('%s s -> %s', (seconds, text) => {
    expect(formatUptime(seconds)).toBe(text);
  });
});

describe('failureText', () => {
  it.each([
    ['manifest http 404', 'manifest http 404'],
    [new Error('boom'), 'boom'],
    [new Error(''), 'Error'],
    [{ message: '' }, '[object Object]'],
    [undefined, 'undefined'],
  ])('%s -> %s', (failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});
