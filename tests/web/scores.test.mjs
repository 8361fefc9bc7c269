// High scores in the browser's storage: a game completed with a typed name
// is in the High Scores view after the browser has been closed and started
// again on the same profile, as the native game shows it after the same two
// runs in one game folder.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();

// Seed 10's One Screen level lets the ball roll to the goal by itself.
const kSeed = 10;
const kCompleteGame = `
wait 100
tap Down
tap Enter
wait 200
tap Space
wait 7000
tap Space
wait 5000
tap Space
wait 4000
tap Space
wait 300
type Web
tap Enter
wait 300
tap Space
wait 200
`;
// The menu's third line, then both tables one after the other.
const kHighScores = `
wait 100
tap Down
tap Down
tap Enter
wait 200
tap Space
wait 200
screenshot one-screen.bmp
tap Space
wait 200
`;

let native;
// Two browsers, one after the other, on the one profile: the test starts them.
const session = useBrowser(skip, {
  launch: false,
  prepare: (s) => {
    native = s.own(h.runNative(kSeed, kCompleteGame));
    assert.match(h.readNative(native, 'data/scores.dat').toString(), /^Web /m, 'the game did not qualify');
    h.runNative(kSeed, kHighScores, native);
  },
});

test('a typed name is in the High Scores view after a browser restart', { skip }, async () => {
  let context = await h.launch(session.profile);
  try {
    const game = await h.openGame(context, session.server.url);
    await game.goto(h.scriptQuery(kSeed, kCompleteGame));
    await game.line(/^plimbo: stored .*scores\.dat/);
    await game.line('plimbo: ended 0');
    assert.deepEqual(game.errors, []);
  } finally {
    await context.close();
  }

  context = await h.launch(session.profile);
  try {
    const game = await h.openGame(context, session.server.url);
    await game.goto(h.scriptQuery(kSeed, kHighScores));
    const shot = await game.shot('one-screen.bmp');
    const reference = h.readNative(native, 'one-screen.bmp');
    assert.ok(shot.bmp.equals(reference), 'the table differs from the native one');
    assert.equal(h.mismatches(shot, h.shownFrom16BitBmp(h.decodeBmp(reference))), 0);
    assert.deepEqual(game.errors, []);
  } finally {
    await context.close();
  }
});
