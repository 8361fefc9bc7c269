// The page as an installed app: it names its manifest and icons, and once a
// visit has kept its files a reload with the network off still comes to
// the title menu.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();

let menu;
const session = useBrowser(skip, {
  prepare: (s) => {
    const native = s.own(h.runNative(1, `
wait 100
screenshot menu.bmp
`));
    menu = h.shownFrom16BitBmp(h.decodeBmp(h.readNative(native, 'menu.bmp')));
  },
});

test('a second visit with the network off comes to the title menu', { skip }, async () => {
  const game = await h.openGame(session.context, session.server.url);
  const page = game.page;
  await game.goto('?seed=1');
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel=manifest]');
    return (await fetch(link.href)).json();
  });
  assert.equal(manifest.display, 'standalone');
  assert.deepEqual(manifest.icons.map((i) => i.sizes).sort(), ['192x192', '512x512']);
  for (const icon of manifest.icons) {
    const size = await page.evaluate(async (src) => {
      const image = await createImageBitmap(await (await fetch(src)).blob());
      return image.width + 'x' + image.height;
    }, icon.src);
    assert.equal(size, icon.sizes);
  }
  // Kept once the worker is active (it fills its cache as it installs).
  await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null, null, { timeout: h.kLong });
  await session.context.setOffline(true);
  try {
    await game.goto('?seed=1');
    await h.until(game, menu, null, 'the title menu, offline');
    assert.deepEqual(game.errors, []);
  } finally {
    await session.context.setOffline(false);
  }
});
