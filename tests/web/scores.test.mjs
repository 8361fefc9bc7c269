// High scores in the browser's storage. A game the player plays with the
// keys, completed with a typed name, is in the stored tables after the
// browser has been closed and started again on the same profile. A shared
// ?script= link that wins a game and types a name (and writes a screenshot
// into data/) runs on a folder of its own: the visitor's stored tables are
// byte for byte what they were, and nothing new is stored.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();

// Seed 10's One Screen level lets the ball roll to the goal by itself.
const kSeed = 10;
const kToThePrompt = `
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
screenshot prompt.bmp
`;
const kLink = kToThePrompt + `
type Link
tap Enter
wait 300
screenshot data/junk.bmp
tap Space
wait 200
`;
// "New High Score!" and "Name:" with the cursor after it.
const kPromptBox = { x: 0, y: 0, width: 120, height: 32 };

let prompt;
// Two browsers, one after the other, on the one profile: the tests start them.
const session = useBrowser(skip, {
  launch: false,
  prepare: (s) => {
    const native = s.own(h.runNative(kSeed, kToThePrompt));
    prompt = h.shownFrom16BitBmp(h.decodeBmp(h.readNative(native, 'prompt.bmp')));
  },
});

// A key as a player presses it: held until the game has seen it.
async function tap(game, key) {
  await h.press(game.page, key);
}

// What the player's own page finds in the browser's storage (null: nothing).
async function stored(name) {
  const context = await h.launch(session.profile);
  try {
    const game = await h.openGame(context, session.server.url);
    await game.goto('?seed=' + kSeed);
    return await game.page.evaluate((n) => {
      try {
        return Array.from(Module.plimboReadFile(n));
      } catch (e) {
        return null;
      }
    }, name);
  } finally {
    await context.close();
  }
}

test('a game played with the keys is stored, and a scripted link stores nothing', { skip }, async () => {
  const context = await h.launch(session.profile);
  try {
    const game = await h.openGame(context, session.server.url);
    await game.goto('?seed=' + kSeed);
    await tap(game, 'ArrowDown');
    await tap(game, 'Enter');
    // Space through the start, the goal and the bonuses until the name is
    // asked for (a Space is no letter there).
    const deadline = Date.now() + h.kLong;
    while (h.mismatches(await game.canvas(), prompt, kPromptBox) !== 0) {
      if (Date.now() > deadline) throw new Error('the name was never asked for');
      await tap(game, 'Space');
    }
    const from = game.lines.length;
    for (const key of ['KeyW', 'KeyE', 'KeyB', 'Enter']) await tap(game, key);
    await game.line(/^plimbo: stored .*scores\.dat/, from);
    assert.deepEqual(game.errors, []);
  } finally {
    await context.close();
  }

  const before = await stored('/game/data/scores.dat');
  assert.ok(before, 'no scores stored');
  assert.match(Buffer.from(before).toString('latin1'), /^Web {5}\r$/m);

  const link = await h.launch(session.profile);
  try {
    const game = await h.openGame(link, session.server.url);
    await game.goto(h.scriptQuery(kSeed, kLink));
    await game.line(/^plimbo: saved for this page only .*scores\.dat/);
    await game.line('plimbo: ended 0');
    assert.deepEqual(game.errors, []);
  } finally {
    await link.close();
  }

  assert.deepEqual(await stored('/game/data/scores.dat'), before);
  assert.equal(await stored('/game/data/junk.bmp'), null);
});
