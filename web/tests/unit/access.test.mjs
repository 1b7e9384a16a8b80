// The page's view of what a role may send: the same split as the host's.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Access, actionOf } from '../../src/access/access.js';

const MESSAGES = [
  [{ type: 'tuning', handle: 1, event: 'ValueChanged', value: '5' }, 'operate'],
  [{ type: 'param', handle: 1, name: 'SelectedStateIndex', value: '2' }, 'operate'],
  [{ type: 'param', handle: 1, name: 'cachedValues', value: '{}' }, 'operate'],
  [{ type: 'param', handle: 1, name: 'Configuration', value: '{}' }, 'edit'],
  [{ type: 'param', handle: 1, name: 'gaugeMax', value: '9' }, 'edit'],
  [{ type: 'save' }, 'save'],
];

// The role each action needs, as the host's session answer gives it.
const NEEDS = { read: 'viewer', watch: 'viewer', operate: 'operator', edit: 'engineer', build: 'engineer', save: 'engineer', script: 'engineer', audit: 'engineer', acknowledge: 'operator', shelve: 'operator', alarms: 'engineer' };

const MAY = {
  viewer: { read: true, watch: true, operate: false, edit: false, save: false, script: false, audit: false },
  operator: { read: true, watch: true, operate: true, edit: false, save: false, script: false, audit: false },
  engineer: { read: true, watch: true, operate: true, edit: true, save: true, script: true, audit: true },
};

test('each message kind needs the action the host checks', () => {
  for (const [msg, action] of MESSAGES) assert.equal(actionOf(msg), action, JSON.stringify(msg));
});

test('a role is refused exactly what it may not do, with the role the host says it needs', () => {
  for (const [role, may] of Object.entries(MAY)) {
    const access = new Access({ user: 'u', role, accessControl: true, may, needs: NEEDS });
    for (const [msg, action] of MESSAGES) {
      const why = access.refusal(msg);
      if (may[action]) assert.equal(why, '', `${role} ${JSON.stringify(msg)}`);
      else assert.match(why, action === 'operate' ? /operator role/ : /engineer role/, `${role} ${JSON.stringify(msg)}`);
    }
  }
});

test('without access control nothing is refused, and only the background report is silent', () => {
  const open = new Access(null);
  for (const [msg] of MESSAGES) assert.equal(open.refusal(msg), '');
  assert.equal(open.isSilent(MESSAGES[2][0]), true);
  assert.equal(open.isSilent(MESSAGES[0][0]), false);
});

test('shelving is the operator\'s as the host says it; where the users file leaves it to engineers the reason says so', () => {
  const shelve = { type: 'alarm', action: 'shelve', names: ['a'], seconds: 900, reason: 'pump swap' };
  const outOfService = { type: 'alarm', action: 'outOfService', names: ['a'] };
  const cases = [
    ['viewer', { shelve: false, alarms: false }, /Needs the operator role/, /Needs the engineer role/],
    ['operator', { shelve: true, alarms: false }, /^$/, /Needs the engineer role/],
    ['operator', { shelve: false, alarms: false }, /engineer role: shelving is left to engineers/, /Needs the engineer role/, 'engineer'],
    ['engineer', { shelve: true, alarms: true }, /^$/, /^$/],
  ];
  for (const [role, may, forShelve, forOutOfService, shelveNeeds = 'operator'] of cases) {
    const access = new Access({ user: 'u', role, accessControl: true, may, needs: { ...NEEDS, shelve: shelveNeeds } });
    assert.match(access.refusal(shelve), forShelve, `${role} ${JSON.stringify(may)}`);
    assert.match(access.refusal({ ...shelve, action: 'unshelve' }), forShelve, `${role} unshelve`);
    assert.match(access.refusal(outOfService), forOutOfService, `${role} out of service`);
  }
});
