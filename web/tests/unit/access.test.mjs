// The page's view of what a role may send: the host's own table (the session
// answer's "actions"), read as the host decides it. The table and its cases are
// the fixture tests/server/access_control_test.cpp writes and checks.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { Access } from '../../src/access/access.js';

const { actions: ACTIONS, cases: MESSAGES } = JSON.parse(readFileSync(new URL('./fixtures/message-actions.json', import.meta.url), 'utf8'));

// The role each action needs, as the host's session answer gives it.
const NEEDS = { read: 'viewer', watch: 'viewer', operate: 'operator', edit: 'engineer', build: 'engineer', save: 'engineer', script: 'engineer', audit: 'engineer', acknowledge: 'operator', shelve: 'operator', alarms: 'engineer' };

const MAY = {
  viewer: { read: true, watch: true, operate: false, edit: false, build: false, save: false, script: false, audit: false, acknowledge: false, shelve: false, alarms: false },
  operator: { read: true, watch: true, operate: true, edit: false, build: false, save: false, script: false, audit: false, acknowledge: true, shelve: true, alarms: false },
  engineer: { read: true, watch: true, operate: true, edit: true, build: true, save: true, script: true, audit: true, acknowledge: true, shelve: true, alarms: true },
};

const session = (role, may = MAY[role], needs = NEEDS) => ({ user: 'u', role, accessControl: true, may, needs, actions: ACTIONS });

test('each message kind needs the action the host checks, from the host\'s table', () => {
  assert.ok(MESSAGES.length > 10, 'the fixture holds the cases');
  const access = new Access(session('viewer'));
  for (const [msg, action] of MESSAGES) assert.equal(access.actionOf(msg), action, JSON.stringify(msg));
  // A type the table does not name, and members that are not text, need nothing the page knows of.
  for (const msg of [{ type: 'nonsense' }, { type: 'constructor' }, { type: '__proto__' }, { type: 'param', name: ['SelectedStateIndex'] }, null]) {
    assert.equal(access.actionOf(msg), msg?.type === 'param' ? ACTIONS.param.otherwise : '', JSON.stringify(msg));
  }
});

test('a table the host changes changes what the page refuses: nothing of the mapping is the page\'s own', () => {
  const actions = { ...ACTIONS, tuning: 'edit', param: { ...ACTIONS.param, cases: { ...ACTIONS.param.cases, gaugeMax: 'operate' } } };
  const access = new Access({ ...session('operator'), actions });
  assert.match(access.refusal({ type: 'tuning', handle: 1, event: 'ValueChanged', value: '5' }), /engineer role/);
  assert.equal(access.refusal({ type: 'param', handle: 1, name: 'gaugeMax', value: '9' }), '');
  assert.match(access.refusal({ type: 'param', handle: 1, name: 'gaugeMin', value: '9' }), /engineer role/);
});

test('a role is refused exactly what it may not do, with the role the host says it needs', () => {
  for (const [role, may] of Object.entries(MAY)) {
    const access = new Access(session(role, may));
    for (const [msg, action] of MESSAGES) {
      const why = access.refusal(msg);
      if (may[action]) assert.equal(why, '', `${role} ${JSON.stringify(msg)}`);
      else assert.match(why, new RegExp(`Needs the ${NEEDS[action]} role`), `${role} ${JSON.stringify(msg)}`);
    }
  }
});

test('without access control nothing is refused, and only the background report is silent', () => {
  // No session at all, and a host without users (whose answer carries no table).
  const hosts = [new Access(null), new Access({ user: 'local', role: 'engineer', accessControl: false, may: MAY.engineer, needs: NEEDS })];
  for (const open of hosts) for (const [msg] of MESSAGES) assert.equal(open.refusal(msg), '', JSON.stringify(msg));
  const background = MESSAGES.find(([m]) => m.type === 'param' && m.name === 'cachedValues')[0];
  const tuning = MESSAGES.find(([m]) => m.type === 'tuning')[0];
  assert.equal(hosts[0].isSilent(background), true);
  assert.equal(hosts[0].isSilent(tuning), false);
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
    const access = new Access(session(role, may, { ...NEEDS, shelve: shelveNeeds }));
    assert.match(access.refusal(shelve), forShelve, `${role} ${JSON.stringify(may)}`);
    assert.match(access.refusal({ ...shelve, action: 'unshelve' }), forShelve, `${role} unshelve`);
    assert.match(access.refusal(outOfService), forOutOfService, `${role} out of service`);
  }
});
