// A real mosquitto broker for the browser tests, on a free loopback port in
// a folder of the test's own. A missing broker is a set-up fault
// (scripts/setup.sh installs it): the test fails, it is never skipped.

import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { until } from './harness.mjs';

/** The executable `name` from the system folders or PATH, or null. */
export function findProgram(name) {
  for (const d of ['/usr/sbin', '/usr/local/sbin', '/usr/bin', ...(process.env.PATH || '').split(':')]) {
    const f = path.join(d, name);
    try { fs.accessSync(f, fs.constants.X_OK); return f; } catch { /* next */ }
  }
  return null;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.once('connect', () => { c.destroy(); resolve(true); });
    c.once('error', () => resolve(false));
  });
}

/** Ends `child` (SIGTERM) and waits for it; nothing when it has ended. */
export function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); });
}

/**
 * A broker on a free loopback port, configured in `dir` (anonymous, no
 * persistence). start() and stop() may be called again, on the same port.
 */
export async function makeBroker(dir) {
  const mosquitto = findProgram('mosquitto');
  assert.ok(mosquitto, 'mosquitto not found in /usr/sbin or PATH');
  const port = await freePort();
  let config = `listener ${port} 127.0.0.1\npersistence false\nallow_anonymous true\n`;
  if (process.getuid?.() === 0) config += 'user root\n';
  const conf = path.join(dir, 'mosquitto.conf');
  fs.writeFileSync(conf, config);
  let child = null;
  return {
    port,
    url: `mqtt://127.0.0.1:${port}`,
    async start() {
      child = spawn(mosquitto, ['-c', conf], { stdio: 'ignore' });
      await until(() => accepts(port), 'the broker to listen');
    },
    stop() { return stopProcess(child); },
    /** Publishes one message at QoS 1 (not retained: a restarted host waits again). */
    publish(topic, payload) {
      const pub = findProgram('mosquitto_pub');
      assert.ok(pub, 'mosquitto_pub not found in PATH');
      execFileSync(pub, ['-h', '127.0.0.1', '-p', String(port), '-q', '1', '-t', topic, '-m', String(payload)]);
    },
  };
}
