// The page as an installed app: it names its manifest and icons, and once a
// visit has kept its files a reload with the network off still comes to
// the title menu.
import assert from 'node:assert/strict';
import { cpSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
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
    await h.until(game, menu, h.kMenuBox, 'the title menu, offline');
    assert.deepEqual(game.errors, []);
  } finally {
    await session.context.setOffline(false);
  }
});

// Another site at the same address, without the worker's script: the worker
// removes itself and its cache, and the visit ends on the new site.
test('the kept copy gives way once the address serves a site without it', { skip }, async () => {
  const site = h.freshFolder('site');
  try {
    cpSync(h.webDir, site, { recursive: true, filter: (f) => !/CMakeFiles|artwork-tool/.test(f) });
    const server = await h.startServer(site);
    const context = await h.launch(session.own(h.freshFolder('profile-moved')));
    try {
      const game = await h.openGame(context, server.url);
      const page = game.page;
      await game.goto('?seed=1');
      await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null, null, { timeout: h.kLong });
      for (const f of readdirSync(site)) {
        if (/^(sw\.js|index\.html)/.test(f)) rmSync(path.join(site, f));
      }
      writeFileSync(path.join(site, 'index.html'), '<!doctype html><title>Other</title><p id="other">another site</p>');
      await page.goto(server.url).catch(() => {});
      // The old page may come first, from the cache; then the worker leaves
      // and reloads it.
      await page.locator('#other').waitFor({ timeout: h.kLong });
      const left = await page.evaluate(async () => ({
        workers: (await navigator.serviceWorker.getRegistrations()).length,
        caches: (await caches.keys()).length,
      }));
      assert.deepEqual(left, { workers: 0, caches: 0 });
      await page.goto(server.url);
      assert.equal(await page.locator('#other').textContent(), 'another site');
    } finally {
      await context.close();
      server.stop();
    }
  } finally {
    h.removeFolder(site);
  }
});
