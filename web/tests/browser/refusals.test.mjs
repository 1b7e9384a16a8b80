// The inspector says every refusal next to the field and changes nothing;
// a document the host refuses leaves the block on the host's document; only
// kinds that work with the binding are offered; closing with unapplied edits
// asks. The callback button shows that its press was sent and taken. Two
// browsers writing one parameter at once end in the same state.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, until, surface, sent, script, modelOf, ensureShotsDir, startHost } from './harness.mjs';
import path from 'node:path';

let context;
before(async () => { context = await launch({ viewport: { width: 1280, height: 900 } }); });
after(async () => { await context?.close(); });

const hostDoc = async (h) => JSON.parse((await script('get_param', [h, 'Configuration'])).outputs[0]);
const pageDoc = (page, h) => page.evaluate((x) => globalThis.vxApp.blocks.get(x).doc, h);
const configsSent = async (page, h) => (await sent(page, { type: 'param', handle: h, name: 'Configuration' })).length;
/** The refusal shown under the field labelled `label`. */
const fieldError = (page, label) => page.evaluate((l) => {
  const lab = [...document.querySelectorAll('#inspector label')].find((x) => x.textContent === l);
  const input = document.getElementById(lab.htmlFor);
  return { text: document.getElementById(input.getAttribute('aria-describedby')).textContent, invalid: input.getAttribute('aria-invalid') };
}, label);

async function openInspector(page, handle) {
  await page.click(`section.block[data-handle="${handle}"] button.edit`);
  await page.waitForSelector('#inspector:not([hidden])');
}

test('refusals in the form: non-numbers, min > max, bands outside the scale; nothing is sent or changed', async () => {
  const page = await openDashboard(context);
  const g = await findBlock(page, (b) => b.kind === 'circularGauge' && b.hostKind !== 'CustomGaugeWebBlock', 'circular gauge');
  const docBefore = await hostDoc(g.handle);
  const pageBefore = await pageDoc(page, g.handle);
  const n = await configsSent(page, g.handle);
  await openInspector(page, g.handle);
  const apply = () => page.getByRole('button', { name: 'Apply', exact: true }).click();
  const cases = [
    { set: [['Minimum', 'abc']], field: 'Minimum', says: /"abc" is not a number/ },
    { set: [['Minimum', '50'], ['Maximum', '10']], field: 'Maximum', says: /below the minimum.*Reversed/ },
    { set: [['Minimum', '0'], ['Maximum', '100'], ['Digits', 'x']], format: 'decimals', field: 'Digits', says: /whole number from 0 to 10/ },
  ];
  for (const c of cases) {
    if (c.format) await page.getByLabel('Number format').selectOption(c.format);
    for (const [label, v] of c.set) await page.getByLabel(label, { exact: true }).fill(v);
    await apply();
    const e = await fieldError(page, c.field);
    assert.match(e.text, c.says, `${c.field}: ${e.text}`);
    assert.equal(e.invalid, 'true');
    assert.equal(await configsSent(page, g.handle), n, 'nothing sent');
    await page.getByLabel('Number format').selectOption('auto');
  }
  // A band outside the scale is refused at its row, not dropped.
  await page.getByRole('button', { name: 'Add band' }).click();
  const rows = page.locator('#inspector .rows .row');
  const last = (await rows.count());
  await page.getByLabel(`Coloured bands ${last}: From`).fill('120');
  await page.getByLabel(`Coloured bands ${last}: To`).fill('140');
  await apply();
  const bandError = await page.locator('#inspector .rows .field-error').allTextContents();
  assert.ok(bandError.some((t) => /Band \d \(120 to 140\) lies outside the scale 0 to 100/.test(t)), bandError.join('|'));
  assert.equal(await configsSent(page, g.handle), n, 'nothing sent for the band');
  await page.screenshot({ path: path.join(ensureShotsDir(), 'inspector-refusals.png') });
  assert.deepEqual(await hostDoc(g.handle), docBefore, 'the host\'s document is unchanged');
  assert.deepEqual(await pageDoc(page, g.handle), pageBefore, 'the page draws what it drew');

  // Closing with these unapplied edits asks; "Keep editing" keeps them, "Discard" closes.
  await page.getByRole('button', { name: 'Close' }).click();
  await page.getByRole('alertdialog').waitFor();
  assert.match(await page.getByRole('alertdialog').textContent(), /not applied/);
  await page.getByRole('button', { name: 'Keep editing' }).click();
  assert.equal(await page.getByLabel(`Coloured bands ${last}: From`).inputValue(), '120', 'the edits are still there');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Discard changes' }).click();
  await until(() => page.locator('#inspector').isHidden(), 'the inspector to close');
  await openInspector(page, g.handle);
  await page.getByRole('button', { name: 'Close' }).click();
  await until(() => page.locator('#inspector').isHidden(), 'no question without edits');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a document the host refuses: the host\'s error (or its silence) is said in the form, the block stays on the host\'s document', async () => {
  const page = await openDashboard(context);
  const lamp = await findBlock(page, (b) => b.kind === 'lamp', 'lamp');
  const before = await hostDoc(lamp.handle);
  const drawn = await pageDoc(page, lamp.handle);
  await openInspector(page, lamp.handle);
  // Too large for the host's frame limit: it answers with an error and closes the socket.
  const big = structuredClone(drawn);
  big.settings.padding = 'x'.repeat(1100 * 1024);
  await page.evaluate((t) => { const j = document.querySelector('#inspector textarea'); j.value = t; j.dispatchEvent(new Event('input', { bubbles: true })); }, JSON.stringify(big));
  await page.getByRole('button', { name: 'Apply JSON' }).click();
  await until(async () => /message too large/.test(await page.locator('#insp-json-errors').textContent()), async () => `the host's error in the form (shows "${await page.locator('#insp-json-errors').textContent()}")`, 15000);
  await until(() => page.evaluate(() => globalThis.vxApp.connected), 'the page to reconnect', 15000);
  assert.deepEqual(await hostDoc(lamp.handle), before, 'the host kept its document');
  assert.deepEqual(await pageDoc(page, lamp.handle), drawn, 'the block draws the host\'s document');

  // Nested 1000 deep: the host does not take it; the page says so and keeps the host's document.
  const deep = structuredClone(drawn);
  deep.settings.nested = JSON.parse('['.repeat(1000) + ']'.repeat(1000));
  await page.evaluate((t) => { const j = document.querySelector('#inspector textarea'); j.value = t; }, JSON.stringify(deep));
  await page.getByRole('button', { name: 'Apply JSON' }).click();
  await until(async () => /did not take the configuration|refused the configuration/.test(await page.locator('#insp-json-errors').textContent()), 'the refusal in the form', 10000);
  assert.deepEqual(await hostDoc(lamp.handle), before, 'the host kept its document');
  assert.deepEqual(await pageDoc(page, lamp.handle), drawn, 'the block never drew the refused document');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the kinds offered are those that work with the binding', async () => {
  const page = await openDashboard(context);
  const cases = [
    [(b) => b.bindingKind === 'signal' && b.kind === 'circularGauge', ['Circular gauge', 'Horizontal gauge', 'Vertical gauge', 'Lamp']],
    [(b) => b.bindingKind === 'parameter' && b.kind === 'knob', ['Knob', 'Horizontal slider', 'Vertical slider', 'Switch', 'Rotary switch', 'Push button']],
    [(b) => b.bindingKind === 'none', ['Callback button']],
  ];
  for (const [pred, kinds] of cases) {
    const b = await findBlock(page, pred, 'block of the binding');
    await openInspector(page, b.handle);
    assert.deepEqual(await page.getByLabel('Kind').locator('option').allTextContents(), kinds, `${b.name} (${b.bindingKind})`);
  }
  await page.close();
});

test('the callback button shows that its press was sent and then taken', async () => {
  const page = await openDashboard(context);
  const cb = await findBlock(page, (b) => b.kind === 'callbackButton', 'callback button');
  const status = () => page.evaluate((h) => globalThis.vxApp.blocks.get(h).surface.querySelector('.button-status')?.textContent ?? null, cb.handle);
  assert.equal(await status(), '');
  await page.click(surface(cb.handle));
  await until(async () => ['Sent…', 'Done ✓'].includes(await status()), 'the press is shown as sent');
  await until(async () => (await status()) === 'Done ✓', 'and as taken');
  assert.ok((await sent(page, { type: 'tuning', handle: cb.handle, event: 'ValueChanged' })).length >= 1);
  await page.close();
});

test('two browsers writing the same parameter at the same moment end in the same state', async () => {
  const other = await launch({ viewport: { width: 1280, height: 900 } });
  const host = await startHost();
  const model = () => modelOf(host.url);
  try {
    const a = await openDashboard(context, { url: `${host.url}/` });
    const b = await openDashboard(other, { url: `${host.url}/` });
    const s = await findBlock(a, (x) => x.kind === 'horizontalSlider' && x.bindingKind === 'parameter', 'slider bound to a parameter');
    for (let round = 0; round < 3; round++) {
      await Promise.all([a.focus(surface(s.handle)), b.focus(surface(s.handle))]);
      await Promise.all([a.keyboard.press(round % 2 ? 'Home' : 'End'), b.keyboard.press(round % 2 ? 'End' : 'Home')]);
      const settled = async () => {
        const m = Number((await model()).parameters[s.bindingTarget]);
        const [va, vb] = await Promise.all([a, b].map((p) => p.getAttribute(surface(s.handle), 'aria-valuenow').then(Number)));
        const pending = await Promise.all([a, b].map((p) => p.evaluate((h) => globalThis.vxApp.blocks.get(h).tuning.pending, s.handle)));
        return va === m && vb === m && !pending[0] && !pending[1] ? { m } : null;
      };
      const r = await until(settled, async () => `both pages and the model to agree (model ${(await model()).parameters[s.bindingTarget]})`, 10000);
      assert.ok([0, 100].includes(r.m), `one of the two writes won: ${r.m}`);
    }
    await a.close();
    await b.close();
  } finally {
    await other.close();
    await host.stop();
  }
});
