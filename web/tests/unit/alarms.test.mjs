// What the alarm list says in an alarm's value cell: the host's text of the
// value (rounded, with its unit), or what is wrong with the input instead.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { alarmValueText, inputText } from '../../src/alarms/alarms.js';

test('the value cell: the host\'s valueText; "input stale" or "input bad: REASON" when the input is not good', () => {
  const cases = [
    [{ value: 89.999999269104308, valueText: '90 %', input: 'good' }, '', '90 %'],
    [{ value: 12.5, valueText: '12.5' }, '', '12.5'],
    // A host that sends no valueText: the number to hundredths, as before.
    [{ value: 1.23456 }, '', '1.23'],
    [{ value: 50, valueText: '50 %', input: 'stale' }, 'input stale', '50 %'],
    [{ value: 50, valueText: '50 %', input: 'bad', inputReason: 'payload is not a number' }, 'input bad: payload is not a number', '50 %'],
    [{ value: 50, input: 'bad' }, 'input bad', '50'],
    [{ value: 0, input: 'waiting' }, 'input waiting', '0'],
    [{ value: 0, input: 'unheard-of' }, 'input bad', '0'],
  ];
  for (const [a, input, value] of cases) {
    assert.equal(inputText(a), input, JSON.stringify(a));
    assert.equal(alarmValueText(a), value, JSON.stringify(a));
  }
});
