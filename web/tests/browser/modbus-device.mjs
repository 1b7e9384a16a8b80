// A real Modbus TCP server for the page tests: Debian's python3-pymodbus,
// through tests/server/modbus/modbus_test_server.py, on a free loopback port,
// its datastore filled through the script's standard input.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { REPO_ROOT } from './harness.mjs';

const PYTHON = '/usr/bin/python3';
const SCRIPT = path.join(REPO_ROOT, 'tests', 'server', 'modbus', 'modbus_test_server.py');

/**
 * Starts the server (port 0: a free one). Returns {port, set(table, address,
 * values), get(table, address, count), lock(address), readAt(address),
 * stop()}; tables are 'c', 'd', 'i', 'h'; readAt: the wall-clock time (Unix
 * ms) a request first read that holding register since it was set, or null.
 * Fails when python3-pymodbus is missing.
 */
export async function startModbusDevice(port = 0) {
  const probe = spawnSync(PYTHON, ['-c', 'import pymodbus.server.async_io']);
  assert.equal(probe.status, 0, 'python3-pymodbus (with python3-serial-asyncio) is missing: run scripts/setup.sh');
  const child = spawn(PYTHON, [SCRIPT, String(port)], { stdio: ['pipe', 'pipe', 'inherit'] });
  let buffer = '';
  const waiting = [];
  child.stdout.on('data', (d) => {
    buffer += d;
    for (let nl = buffer.indexOf('\n'); nl >= 0; nl = buffer.indexOf('\n')) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      waiting.shift()?.(line);
    }
  });
  const nextLine = () => new Promise((resolve) => waiting.push(resolve));
  const first = await nextLine();
  const m = /^PORT (\d+)$/.exec(first);
  assert.ok(m, `the Modbus test server did not start: ${first}`);
  const command = async (line) => { const answer = nextLine(); child.stdin.write(`${line}\n`); return answer; };
  const exited = new Promise((r) => child.once('exit', r));
  return {
    port: Number(m[1]),
    set: (table, address, values) => command(`set ${table} ${address} ${values.join(' ')}`),
    async get(table, address, count) { return (await command(`get ${table} ${address} ${count}`)).split(' ').slice(1).map(Number); },
    lock: (address) => command(`lock ${address}`),
    async readAt(address) { const t = (await command(`readat ${address}`)).split(' ')[1]; return t === 'none' ? null : Number(t); },
    async stop() { if (child.exitCode === null) { child.stdin.end(); child.kill('SIGTERM'); } await exited; },
  };
}
