// A trend panel after a host restart shows what the host recorded before it:
// the history database beside the model file keeps it.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { openDashboard, until, startHost, REPO_ROOT } from './harness.mjs';

let context, host;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-history-'));
before(async () => {
  context = await launch({ viewport: { width: 1280, height: 900 } });
  const model = JSON.parse(fs.readFileSync(path.join(REPO_ROOT, 'server', 'models', 'demo.json'), 'utf8'));
  model.trends = [{ name: 'levelTrend', series: ['level'], layout: { x: 0, y: 10, w: 4, h: 3 }, title: 'Tank level', window: 60 }];
  fs.writeFileSync(path.join(dir, 'model.json'), JSON.stringify(model));
});
after(async () => { await context?.close(); await host?.stop(); fs.rmSync(dir, { recursive: true, force: true }); });

const panelTimes = (page) => page.evaluate(() => {
  const p = globalThis.vxApp.trends.get('levelTrend');
  if (!p) return null;
  const t = p.chart.data[0];
  return { points: t.length, first: t[0], last: t[t.length - 1] };
});

test('a trend panel shows the samples of before a host restart', async () => {
  host = await startHost({ dir });
  // A few seconds of history, committed (the health says the database is written).
  const firstRun = await until(async () => {
    const a = await (await fetch(`${host.url}/api/history?names=level`)).json();
    return a.kept.to - a.kept.from > 3000 && a;
  }, 'three seconds of history', 15000);
  await until(async () => (await (await fetch(`${host.url}/api/health`)).json()).history.state === 'writing', 'the database to be written');
  await new Promise((r) => setTimeout(r, 1200));  // past the writer's round
  await host.stop();
  const stoppedAt = Date.now();
  assert.ok(fs.existsSync(path.join(dir, 'model.history.sqlite')), 'the history database beside the model');

  host = await startHost({ dir });
  const page = await openDashboard(context, { url: `${host.url}/` });
  await page.waitForSelector('section.trend[data-trend="levelTrend"]');
  const shown = await until(async () => { const s = await panelTimes(page); return s?.points > 10 && s; }, 'the panel to draw');
  assert.ok(shown.first <= firstRun.kept.from + 1000,
    `the panel starts with the first run's samples: ${shown.first} against the first run's ${firstRun.kept.from}`);
  assert.ok(shown.first < stoppedAt - 2000, 'from before the restart');
  assert.ok(shown.last > stoppedAt, 'and goes on with the new run');
  await page.close();
});
