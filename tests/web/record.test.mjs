// A game recorded in the page plays back natively: a scripted One Screen
// game with ?record offers its recording when the game ends, and the native
// game, headless, reproduces it exactly. The page's button offers the same
// finished recording again.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();

// One Screen from the title menu, with a jump during play, until the time
// is up and the game is back at the menu.
const kGame = `
wait 100
tap Down
tap Enter
wait 200
tap Space
wait 3000
tap Space
wait 12000
`;

let folder;
const session = useBrowser(skip, {
  prepare: (s) => {
    folder = s.own(h.freshFolder('recording'));
  },
});

async function save(download, name) {
  // Named after the last game once the recording is finished.
  assert.match(download.suggestedFilename(), /^plimbo-one-screen-\d+\.plimbo-replay$/);
  const file = path.join(folder, name);
  await download.saveAs(file);
  return file;
}

test('a game recorded in the page is verified by the native playback', { skip }, async () => {
  const game = await h.openGame(session.context, session.server.url);
  const ended = game.page.waitForEvent('download', { timeout: h.kLong });
  await game.goto(h.scriptQuery(7, kGame) + '&record');
  const file = await save(await ended, 'ended.plimbo-replay');
  assert.equal((await game.page.evaluate(() => window.plimbo.ended)).status, 0);

  const again = game.page.waitForEvent('download', { timeout: h.kLong });
  await game.page.click('#save-recording');
  const button = await save(await again, 'button.plimbo-replay');
  assert.deepEqual(readFileSync(button), readFileSync(file));

  // From the source folder, whose artwork the playback links in; it plays
  // in a scratch folder of its own.
  const run = spawnSync(h.nativeGame, ['--headless', '--playback', file], {
    cwd: h.sourceDir,
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /^verified: One Screen, score \d+$/m);
  assert.deepEqual(game.errors, []);
});
