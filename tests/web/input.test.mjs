// Input in the page: losing the focus or hiding the page lets go of a held
// Up and pauses play; carrying on with P, the jump starts although the key
// never came up. A finger held on the play area charges a jump that starts
// when it lifts, and a tap carries on from a pause (a phone has no P key).
// The on-page buttons choose One Screen and start it, as the keys do, and so
// does a gamepad, which the page listens for only while someone is at it.
//
// The jump meter below the playfield tells: full while a charged jump waits
// for its release, empty once the jump has started.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();
const kMeter = { x: 111, y: 191, width: 99, height: 8 };  // inside the meter's outline
// Under the play area, where a new player is told how to jump.
const kHowToJump = { x: 28, y: 216, width: 264, height: 8 };

let native;
let meterEmpty;
let meterFull;
let replayPrompt;
let firstFrame;

const session = useBrowser(skip, {
  launch: { hasTouch: true },
  prepare: (s) => {
    native = s.own(h.runNative(1, `
wait 100
tap Down
tap Enter
wait 200
screenshot start.bmp
tap Space
wait 200
screenshot empty.bmp
press Up
wait 700
screenshot full.bmp
release Up
wait 300
tap Esc
wait 300
screenshot prompt.bmp
`));
    const shown = (name) => h.shownFrom16BitBmp(h.decodeBmp(h.readNative(native, name)));
    firstFrame = shown('start.bmp');
    meterEmpty = shown('empty.bmp');
    meterFull = shown('full.bmp');
    replayPrompt = shown('prompt.bmp');
  },
});

// Resolves once the canvas shows picture in box (checked every 50 ms).
async function until(game, picture, box, what) {
  const deadline = Date.now() + h.kLong;
  while (h.mismatches(await game.canvas(), picture, box) !== 0) {
    if (Date.now() > deadline) throw new Error('never shown: ' + what);
    await game.page.waitForTimeout(50);
  }
}

// A finger on the middle of selector's element, held until the game has
// seen it (or until lift() when hold is set).
function touch(game, selector, hold = false) {
  return h.touch(game.page, selector, hold);
}

async function startOneScreen(game) {
  await game.goto('?seed=1');
  await touch(game, '#controls button[aria-label="Down"]');
  await touch(game, '#controls button:text("Enter")');
  await until(game, firstFrame, null, 'the first One Screen frame');
  await touch(game, '#controls button:text("Space")');
  await until(game, meterEmpty, kMeter, 'an empty jump meter in play');
}

const kFocusLosses = [
  { name: 'the window loses the focus', lose: () => window.dispatchEvent(new Event('blur')) },
  {
    name: 'the page is hidden',
    lose: () => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    },
  },
];

for (const c of kFocusLosses) {
  test(`a held Up is let go when ${c.name}`, { skip }, async () => {
    const game = await h.openGame(session.context, session.server.url);
    await startOneScreen(game);
    await game.page.keyboard.down('ArrowUp');
    await until(game, meterFull, kMeter, 'a full charge while Up is held');
    const from = game.lines.length;
    await game.page.evaluate(c.lose);
    await game.line('plimbo: paused', from);
    await h.press(game.page, 'KeyP');
    await until(game, meterEmpty, kMeter, 'the jump starting without the key coming up');
    await game.page.keyboard.up('ArrowUp');
    assert.deepEqual(game.errors, []);
  });
}

// This profile's storage holds no scores: each visit is a new player's, told
// how to jump while the ball rolls, over the picture, until the first jump.
test('a new player is shown how to jump until the first jump', { skip }, async () => {
  const game = await h.openGame(session.context, session.server.url);
  await startOneScreen(game);
  const deadline = Date.now() + h.kLong;
  while (h.mismatches(await game.canvas(), firstFrame, kHowToJump) === 0) {
    if (Date.now() > deadline) throw new Error('never shown: how to jump');
    await game.page.waitForTimeout(50);
  }
  await game.page.keyboard.down('ArrowUp');
  await until(game, meterFull, kMeter, 'a full charge while Up is held');
  await game.page.keyboard.up('ArrowUp');
  await until(game, firstFrame, kHowToJump, 'the picture under it after the first jump');
  assert.deepEqual(game.errors, []);
});

test('a finger held on the play area charges a jump; a tap carries on from a pause', { skip }, async () => {
  const game = await h.openGame(session.context, session.server.url);
  await startOneScreen(game);
  const lift = await touch(game, '#screen', true);
  await until(game, meterFull, kMeter, 'a full charge while the finger is held');
  await lift();
  await until(game, meterEmpty, kMeter, 'the jump starting when the finger lifts');

  const from = game.lines.length;
  await game.page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await game.line('plimbo: paused', from);
  await touch(game, '#screen');
  await game.line('plimbo: playing', from);
  assert.deepEqual(game.errors, []);
});

// A gamepad in the standard layout, as the page's navigator reports it.
const kFakePad = () => {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  window.fakePad = { id: 'test pad', index: 0, connected: true, mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0], buttons };
  navigator.getGamepads = () => [window.fakePad];
  // As a browser tells of a pad once it is used.
  window.connectFakePad = () => {
    const e = new Event('gamepadconnected');
    Object.defineProperty(e, 'gamepad', { value: window.fakePad });
    window.dispatchEvent(e);
  };
};

// A button of the pad pressed until the game has seen it, then let go
// until it has seen that.
async function tapPad(game, button) {
  const seen = await h.keysSeen(game.page);
  await padButton(game, button, true);
  await h.untilKeysSeen(game.page, seen + 1);
  await padButton(game, button, false);
  await h.untilKeysSeen(game.page, seen + 2);
}

async function padButton(game, button, held) {
  await game.page.evaluate(
    ([b, down]) => {
      window.fakePad.buttons[b] = { pressed: down, touched: down, value: down ? 1 : 0 };
      window.fakePad.timestamp += 1;
    },
    [button, held],
  );
}

test('a gamepad plays as the desktop maps it: the pad, X, Start, A and Back', { skip }, async () => {
  await session.context.addInitScript(kFakePad);
  const game = await h.openGame(session.context, session.server.url);
  await game.goto('?seed=1');
  await game.page.evaluate(() => window.connectFakePad());
  for (const button of [13, 2]) await tapPad(game, button); // the pad's down, X (Enter)
  await until(game, firstFrame, null, 'the first One Screen frame');
  await tapPad(game, 9); // Start (Space)
  await until(game, meterEmpty, kMeter, 'an empty jump meter in play');
  await padButton(game, 0, true);  // A (Up)
  await until(game, meterFull, kMeter, 'a full charge while A is held');
  await padButton(game, 0, false);
  await until(game, meterEmpty, kMeter, 'the jump starting when A is let go');
  // While the ball rolls Start pauses and carries on (a pad has no P).
  let from = game.lines.length;
  await tapPad(game, 9);
  await game.line('plimbo: paused', from);
  from = game.lines.length;
  await tapPad(game, 9);
  await game.line('plimbo: playing', from);
  // Back is Esc: the game ends at the replay prompt.
  await tapPad(game, 8);
  await until(game, replayPrompt, null, 'the replay prompt after Back');
  assert.deepEqual(game.errors, []);
});

// Listening for a pad has the browser look for pads all the time, so the page
// listens only while someone is at it: left alone it stops, and anything the
// player does on it (here a key the game does not use) starts it again, in
// time for a pad to be heard.
test('the page listens for a gamepad only while someone is at it', { skip }, async () => {
  await session.context.addInitScript(kFakePad);
  const game = await h.openGame(session.context, session.server.url);
  await game.goto('?seed=1');
  await game.page.waitForFunction(() => window.plimbo.padsListening === false, null, { timeout: h.kLong });
  await game.page.keyboard.press('Shift');
  await game.page.waitForFunction(() => window.plimbo.padsListening === true, null, { timeout: h.kLong });
  await game.page.evaluate(() => window.connectFakePad());
  for (const button of [13, 2]) await tapPad(game, button); // the pad's down, X (Enter)
  await until(game, firstFrame, null, 'the first One Screen frame');
  assert.deepEqual(game.errors, []);
});
