// A scripted run in the page is the native headless run: for the same seed
// and script the page writes the same screenshot files, byte for byte, and
// its canvas shows those pictures pixel for pixel.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();

// One Screen, its first frame, then a charged jump in flight.
const kScript = `
wait 100
tap Down
tap Enter
wait 200
screenshot start.bmp
tap Space
wait 300
press Up
wait 400
release Up
wait 250
screenshot jump.bmp
`;

const session = useBrowser(skip);

for (const seed of [1, 2, 3]) {
  test(`seed ${seed}: the page's pictures are the native headless run's`, { skip }, async () => {
    const native = h.runNative(seed, kScript);
    try {
      const game = await h.openGame(session.context, session.server.url);
      await game.goto(h.scriptQuery(seed, kScript));
      for (const name of ['start.bmp', 'jump.bmp']) {
        const shot = await game.shot(name);
        const reference = h.readNative(native, name);
        assert.ok(shot.bmp, `${name}: the page wrote no file`);
        assert.ok(shot.bmp.equals(reference), `${name}: the page's file differs from the native one`);
        const shown = h.shownFrom16BitBmp(h.decodeBmp(reference));
        assert.deepEqual([shot.width, shot.height], [320, 240]);
        assert.equal(h.mismatches(shot, shown), 0, `${name}: canvas pixels differ`);
      }
      await game.line('plimbo: ended 0');
      assert.deepEqual(game.errors, []);
    } finally {
      h.removeFolder(native);
    }
  });
}
