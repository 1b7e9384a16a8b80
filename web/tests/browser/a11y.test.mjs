// axe-core on the demo dashboard, both themes, with and without the inspector open.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import { launch } from './browser.mjs';
import { openDashboard, blocks } from './harness.mjs';

const require = createRequire(import.meta.url);
// Evaluated rather than added as a script tag: the page's policy allows no inline scripts.
const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let context;
before(async () => { context = await launch(); });
after(async () => { await context?.close(); });

async function violations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => {
    const r = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ')})`);
  });
}

for (const theme of ['light', 'dark']) {
  test(`no axe violations on the demo page (${theme})`, async () => {
    const page = await openDashboard(context, { theme });
    assert.deepEqual(await violations(page), []);
    // The inspector of every block (each kind has its own fields).
    for (const b of await blocks(page)) {
      await page.click(`section.block[data-handle="${b.handle}"] button.edit`);
      await page.waitForSelector('#inspector:not([hidden])');
      assert.deepEqual(await violations(page), [], `with the inspector of ${b.name} open`);
      if (theme === 'dark') break;
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('every control has a role and a name, gauges are meters, focus is visible', async () => {
  const page = await openDashboard(context);
  const info = await page.evaluate(() => globalThis.vxApp.list().map((b) => ({
    kind: b.kind, role: b.surface.getAttribute('role'), name: b.surface.getAttribute('aria-label') || document.getElementById(b.surface.getAttribute('aria-labelledby'))?.textContent,
  })));
  for (const i of info) {
    assert.ok(i.role, `${i.kind} has a role`);
    assert.ok(i.name && i.name.trim(), `${i.kind} has a name`);
    if (['circularGauge', 'horizontalGauge', 'verticalGauge', 'customGauge'].includes(i.kind)) assert.equal(i.role, 'meter');
    if (['knob', 'horizontalSlider', 'verticalSlider'].includes(i.kind)) assert.equal(i.role, 'slider');
  }
  const ctl = (await blocks(page)).find((b) => ['knob', 'horizontalSlider', 'verticalSlider', 'switch'].includes(b.kind));
  if (ctl) {
    await page.keyboard.press('Shift');
    await page.focus(`section.block[data-handle="${ctl.handle}"] .surface`);
    const outline = await page.evaluate((h) => getComputedStyle(document.querySelector(`section.block[data-handle="${h}"] .surface`)).outlineStyle, ctl.handle);
    assert.notEqual(outline, 'none', 'focused control shows an outline');
  }
  await page.close();
});
