// What the operator reads: numbers without exponents and below the
// resolution as 0, in the value text, the ticks and the accessible value;
// units, decimals and labels from the document that survive save and
// reload; the rotary switch's full labels; unique names with the label.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, script, until, surface, blocks, startHost } from './harness.mjs';

let context;
before(async () => { context = await launch({ viewport: { width: 1280, height: 800 } }); });
after(async () => { await context?.close(); });

// The value text: an SVG text, or the plate the moving layer paints, which says its text.
const VALUE = '.value-text, .value-label';
const texts = (page, h, sel) => page.evaluate(([x, s]) => {
  const b = globalThis.vxApp.blocks.get(x);
  const painted = s === '.value-text, .value-label' && b.widget?.valueLabel ? [b.widget.valueLabel.canvas.dataset.text ?? ''] : [];
  return painted.concat([...b.surface.querySelectorAll(s)].map((t) => t.textContent));
}, [h, sel]);

/** Routes the socket so that the signal `name` reads `value` on the page, whatever the host sends (the page on the plain wire, ?wire=plain). */
const forceSignal = (name, value) => (p) => p.routeWebSocket(/\/ws(\?.*)?$/, (ws) => {
  const server = ws.connectToServer();
  ws.onMessage((m) => server.send(m));
  server.onMessage((m) => {
    // Every frame is a batch: rewrite the messages inside it.
    const frame = JSON.parse(m);
    const messages = [];
    for (const o of frame.type === 'batch' ? frame.messages : [frame]) {
      if (o.type === 'model' && o.signals && name in o.signals) o.signals[name] = value.current;
      if (o.type === 'publish') continue; // the model frame carries every signal as well
      messages.push(o);
    }
    ws.send(JSON.stringify({ type: 'batch', messages }));
  });
});

test('a value decaying to 1e-30 on a 0..100 gauge reads 0 at the display resolution, never in exponent form', async () => {
  const value = { current: 1e-30 };
  // A host of its own: the document as shipped (automatic format, no unit of its own: the model file's km/h).
  const host = await startHost();
  // Stopped whatever happens: a host left running keeps the test process alive.
  try {
    const page = await openDashboard(context, { url: `${host.url}/?wire=plain`, before: forceSignal('speed', value) });
    const g = await findBlock(page, (b) => b.kind === 'circularGauge' && b.bindingTarget === 'speed' && b.hostKind !== 'CustomGaugeWebBlock', 'circular gauge of speed');
    const sel = surface(g.handle);
    // The automatic format of a 0..100 scale shows whole numbers.
    const cases = [[1e-30, '0'], [8.04e-51, '0'], [1.39e-8, '0'], [-1e-9, '0'], [0.4, '0'], [0.6, '1'], [42.25, '42'], [99.99, '100']];
    for (const [v, number] of cases) {
      const shown = `${number} km/h`;
      value.current = v;
      await until(async () => (await texts(page, g.handle, VALUE)).join() === shown, async () => `${v} to read ${shown} (reads ${await texts(page, g.handle, VALUE)})`);
      await until(async () => (await page.getAttribute(sel, 'aria-valuetext')) === shown, `aria-valuetext ${shown} for ${v}`);
    }
    for (const t of await texts(page, g.handle, '.labels text')) assert.doesNotMatch(t, /e/i, `tick label ${t}`);
    await page.close();
  } finally {
    await host.stop();
  }
});

test('unit, decimals and label from the inspector are drawn, named and survive save and reload', async () => {
  const page = await openDashboard(context);
  const g = await findBlock(page, (b) => b.kind === 'circularGauge' && b.bindingTarget === 'speed' && b.hostKind !== 'CustomGaugeWebBlock', 'circular gauge of speed');
  await page.click(`section.block[data-handle="${g.handle}"] button.edit`);
  await page.getByLabel('Label', { exact: true }).fill('Road speed');
  await page.getByLabel('Unit', { exact: true }).fill('km/h');
  await page.getByLabel('Number format').selectOption('decimals');
  await page.getByLabel('Digits').fill('2');
  await page.getByRole('button', { name: 'Apply', exact: true }).click();
  await until(async () => /Applied/.test(await page.locator('#inspector .applying').textContent()), 'the host to take the configuration');
  const check = async (handle) => {
    await until(async () => /^\d+\.\d\d km\/h$/.test((await texts(page, handle, VALUE)).join()), async () => `value text with 2 decimals and unit (${await texts(page, handle, VALUE)})`);
    await until(async () => /^\d+\.\d\d km\/h$/.test(await page.getAttribute(surface(handle), 'aria-valuetext')), 'the accessible value with 2 decimals and unit');
    assert.equal(await page.locator(`section.block[data-handle="${handle}"] h2`).textContent(), 'Road speed');
    assert.equal(await page.locator(`section.block[data-handle="${handle}"] button.edit`).getAttribute('aria-label'), 'Edit Road speed');
  };
  await check(g.handle);
  // The settings are part of the document the host stores.
  const stored = JSON.parse((await script('get_param', [g.handle, 'Configuration'])).outputs[0]);
  assert.deepEqual([stored.settings.displayLabel, stored.settings.displayUnit, stored.settings.displayDecimals], ['Road speed', 'km/h', 2]);
  await page.click('#save');
  await until(() => page.evaluate(() => globalThis.vxApp.lastSaved), 'the save');
  const hellos = await page.evaluate(() => globalThis.vxApp.hellos);
  assert.ok((await script('reload')).ok);
  await until(() => page.evaluate((n) => globalThis.vxApp.hellos > n, hellos), 'the greeting after reload');
  const again = await until(async () => (await blocks(page)).find((b) => b.name === g.name && b.drawn > 0), 'the reloaded gauge');
  await check(again.handle);
  // A fresh page gets them from the host too.
  const fresh = await openDashboard(context);
  await until(async () => /km\/h$/.test(await fresh.getAttribute(surface(again.handle), 'aria-valuetext')), 'a new page reads the unit');
  await fresh.close();

  // Significant digits count at the scale's magnitude: 4 on a 0..100 scale give one decimal.
  await page.click(`section.block[data-handle="${again.handle}"] button.edit`);
  await page.getByLabel('Number format').selectOption('significant');
  await page.getByLabel('Digits').fill('4');
  await page.getByLabel('Label', { exact: true }).fill('');
  await page.getByRole('button', { name: 'Apply', exact: true }).click();
  await until(async () => /^\d+\.\d km\/h$/.test((await texts(page, again.handle, VALUE)).join()), 'four significant digits');
  assert.equal(await page.locator(`section.block[data-handle="${again.handle}"] h2`).textContent(), 'Speed gauge', 'no label: the identifier made readable');
  await page.close();
});

test('the rotary switch shows the labels the host sent, in full, with the full label as name and tooltip', async () => {
  const page = await openDashboard(context);
  const rs = await findBlock(page, (b) => b.kind === 'rotarySwitch', 'rotary switch');
  const radios = page.locator(`${surface(rs.handle)} [role="radio"]`);
  await until(async () => (await radios.allTextContents()).join() === 'Park,Reverse,Neutral,Drive', async () => `full labels (shows ${await radios.allTextContents()})`);
  for (let i = 0; i < 4; i++) {
    const label = ['Park', 'Reverse', 'Neutral', 'Drive'][i];
    assert.equal(await radios.nth(i).getAttribute('aria-label'), label);
    assert.equal(await radios.nth(i).getAttribute('title'), label);
  }
  await page.getByRole('radio', { name: 'Park', exact: true }).waitFor();
  // Squeezed, the labels shorten but keep their full names.
  await page.setViewportSize({ width: 560, height: 800 });
  await page.addStyleTag({ content: '.grid { grid-template-columns: repeat(auto-fill, 180px) !important; }' });
  await until(async () => (await radios.allTextContents()).some((t) => t.endsWith('…') || t.length === 1), 'shortened labels in a narrow block');
  assert.deepEqual(await Promise.all([0, 1, 2, 3].map((i) => radios.nth(i).getAttribute('aria-label'))), ['Park', 'Reverse', 'Neutral', 'Drive']);
  await page.close();
});

test('every control has a unique accessible name that includes its block\'s label', async () => {
  const page = await openDashboard(context);
  const names = await page.evaluate(() => {
    const out = [];
    const nameOf = (el) => el.getAttribute('aria-label') || (el.getAttribute('aria-labelledby') || '').split(' ').map((id) => document.getElementById(id)?.textContent || '').join(' ').trim() || el.textContent.trim();
    for (const el of document.querySelectorAll('button, [role="slider"], [role="switch"], [role="button"], [role="radio"], [role="meter"], [role="img"]')) {
      if (el.closest('[hidden]')) continue;
      out.push({ name: nameOf(el), block: el.closest('section.block')?.querySelector('h2')?.textContent ?? null, role: el.getAttribute('role') || el.tagName });
    }
    return out;
  });
  const seen = new Map();
  for (const n of names) {
    assert.ok(n.name, `${n.role} has a name`);
    if (n.block && n.role !== 'radio') assert.ok(n.name.includes(n.block), `"${n.name}" includes its block's label "${n.block}"`);
    if (n.role !== 'radio') { assert.ok(!seen.has(n.name), `"${n.name}" is unique`); seen.set(n.name, n); }
  }
  const lamp = await findBlock(page, (b) => b.kind === 'lamp', 'lamp');
  await until(async () => /^Overspeed lamp: (off|on)$/.test(await page.getAttribute(surface(lamp.handle), 'aria-label')), 'the lamp says its label and state');
  const edits = names.filter((n) => n.role === 'BUTTON' && n.block);
  assert.ok(edits.length >= 10, 'an Edit button per block');
  for (const e of edits) assert.equal(e.name, `Edit ${e.block}`);
  await page.close();
});
