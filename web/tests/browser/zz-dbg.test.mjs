import { test } from 'node:test';
import { launch } from './browser.mjs';
import { openDashboard, findBlock } from './harness.mjs';
test('dbg', async () => {
  const context = await launch();
  const page = await openDashboard(context);
  await page.evaluate(() => { const app = globalThis.vxApp; const orig = app.onMessage.bind(app); globalThis.__rx = []; app.onMessage = (m) => { if (m.type === 'param' || m.type === 'block' || m.type === 'error') globalThis.__rx.push(JSON.stringify(m).slice(0, 300)); return orig(m); }; });
  const g = await findBlock(page, (b) => b.kind === 'circularGauge' && b.bindingTarget === 'speed' && b.hostKind !== 'CustomGaugeWebBlock', 'g');
  await page.click(`section.block[data-handle="${g.handle}"] button.edit`);
  await page.getByLabel('Unit', { exact: true }).fill('km/h');
  await page.evaluate((h) => { const b = globalThis.vxApp.blocks.get(h); const o = b.hostConfirmed.bind(b); b.hostConfirmed = (d) => { globalThis.__cmp = [JSON.stringify(b.pendingEdit?.canonical), JSON.stringify(d)]; return o(d); }; }, g.handle);
  await page.getByRole('button', { name: 'Apply', exact: true }).click();
  await page.waitForTimeout(500);
  console.log(await page.evaluate(() => JSON.stringify(globalThis.__cmp)));
  console.log(await page.evaluate(() => globalThis.__rx.join('\n')));
  console.log(await page.evaluate(() => JSON.stringify(globalThis.vxApp.log.sent.slice(-3).map(e => e.msg))));
  console.log(await page.locator('#inspector').textContent());
  await context.close();
});
