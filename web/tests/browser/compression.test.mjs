// The page over a compressed WebSocket: Chromium offers permessage-deflate,
// the host answers it, and the dashboard works as over a plain socket
// (values move, an operator's write reaches the model and comes back). With
// --ws-deflate off the page gets a plain socket and works the same.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, until, startHost, modelOf, surface } from './harness.mjs';

let context;
before(async () => { context = await launch(); });
after(async () => { await context?.close(); });

const cases = [
  { label: 'deflate on (the default)', args: [], extensions: 'permessage-deflate; server_no_context_takeover' },
  { label: '--ws-deflate off', args: ['--ws-deflate', 'off'], extensions: '' },
];

for (const c of cases) {
  test(`${c.label}: the socket's extensions are "${c.extensions}", values move and a slider's write reaches the model`, async () => {
    const host = await startHost({ args: c.args });
    const page = await openDashboard(context, { url: `${host.url}/` });
    try {
      assert.equal(await page.evaluate(() => globalThis.vxApp.transport.ws.extensions), c.extensions);
      // Frames keep coming and are read (each one a JSON batch).
      const received = await page.evaluate(() => globalThis.vxApp.log.received);
      await until(async () => (await page.evaluate(() => globalThis.vxApp.log.received)) > received + 5, 'more frames');
      const slider = await findBlock(page, (b) => b.kind === 'horizontalSlider' && b.bindingKind === 'parameter', 'slider on a parameter');
      const range = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).scaleRange(), slider.handle);
      for (const [key, want] of [['End', range.max], ['Home', range.min]]) {
        await page.focus(surface(slider.handle));
        await page.keyboard.press(key);
        await until(async () => Number((await modelOf(host.url)).parameters[slider.bindingTarget]) === want,
          `the model's ${slider.bindingTarget} to become ${want}`);
        await until(async () => Number(await page.evaluate((h) => globalThis.vxApp.blocks.get(h).value, slider.handle)) === want,
          `the slider to show ${want} from the host`);
      }
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
      await host.stop();
    }
  });
}
