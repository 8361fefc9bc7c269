// The page as a player meets it: it loads without an error, shows the title
// menu, and real key presses choose One Screen, start the ball and reach the
// time-up picture when the time runs out on the real clock. F12 offers the
// picture as a PNG download, Enter during play the snapshot. Play wakes the
// game only for what it acts on.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();
// One Screen's time, 50 units of 1000 / 256 timer ticks (about 0.2146 s).
const kOneScreenSeconds = 10.7;

const session = useBrowser(skip);

const press = h.press;

// Resolves once the canvas matches picture in box (checked every 50 ms);
// returns the time it did.
async function until(game, picture, box, what) {
  const deadline = Date.now() + h.kLong;
  for (;;) {
    if (h.mismatches(await game.canvas(), picture, box) === 0) return Date.now();
    if (Date.now() > deadline) throw new Error('never shown: ' + what);
    await game.page.waitForTimeout(50);
  }
}

test('real keys play One Screen until the time is up', { skip }, async (t) => {
  const native = h.runNative(1, `
wait 100
screenshot menu.bmp
tap Down
tap Enter
wait 200
screenshot start.bmp
tap Space
wait 11500
screenshot timeup.bmp
`);
  try {
    const game = await h.openGame(session.context, session.server.url);
    await game.goto('?seed=1');
    const shown = (name) => h.shownFrom16BitBmp(h.decodeBmp(h.readNative(native, name)));

    await until(game, shown('menu.bmp'), h.kMenuBox, 'the title menu');
    // The screenshot key: the picture as a PNG download.
    const png = game.page.waitForEvent('download', { timeout: h.kLong });
    await press(game.page, 'F12');
    assert.match((await png).suggestedFilename(), /^plimbo-\d{8}-\d{6}\.png$/);
    await press(game.page, 'ArrowDown');
    await press(game.page, 'Enter');
    await until(game, shown('start.bmp'), null, 'the first One Screen frame');

    const seen = await h.keysSeen(game.page);
    await game.page.keyboard.down('Space');
    const started = Date.now();
    await h.untilKeysSeen(game.page, seen + 1);
    await game.page.keyboard.up('Space');

    // Enter in play: the snapshot, offered as snapshot.bmp.
    const download = game.page.waitForEvent('download', { timeout: h.kLong });
    await press(game.page, 'Enter');
    const file = await download;
    assert.equal(file.suggestedFilename(), 'snapshot.bmp');

    // The picture the game loads over the playfield when the time is up.
    const timeUp = { x: 100, y: 50, width: 96, height: 30 };
    const ended = await until(game, shown('timeup.bmp'), timeUp, 'the time-up picture');
    const seconds = (ended - started) / 1000;
    t.diagnostic(`time-up picture ${seconds.toFixed(2)} s after Space`);
    // Never early; late only by what a busy machine adds.
    assert.ok(seconds >= kOneScreenSeconds - 0.3, `time up after only ${seconds} s`);
    assert.deepEqual(game.errors, []);
  } finally {
    h.removeFolder(native);
  }
});

// In play the page wakes for the ticks the game acts on (50 physics steps a
// second, the animation and gravity timers, the time units) and the pictures
// it draws, as the desktop does (about 67 passes a second), not for turns of
// its own; a busy machine only makes the passes fewer.
test('play wakes the game only for what it acts on', { skip }, async (t) => {
  const game = await h.openGame(session.context, session.server.url);
  await game.goto('?seed=1&stats');
  await press(game.page, 'Enter');
  await press(game.page, 'Space');
  const frames = await game.page.evaluate(() => window.plimbo.frames);
  // Some seconds of pictures: the ball rolls and the time runs.
  await game.page.waitForFunction((n) => window.plimbo.frames >= n + 120, frames, { timeout: h.kLong });
  const from = game.lines.length;
  // Esc ends the game, leaves the replay prompt, and ends the program, which
  // then reports its rates.
  await press(game.page, 'Escape');
  await press(game.page, 'Escape');
  await game.page.keyboard.press('Escape');
  const stats = await game.line(/^stats: /, from);
  const rate = (name) => Number(new RegExp(`${name} ([0-9.]+)/s`).exec(stats)[1]);
  const play = rate('play ms') / 1000;
  const passes = rate('passes') / play;
  const steps = rate('physics steps') / play;
  t.diagnostic(`${passes.toFixed(1)} passes and ${steps.toFixed(1)} physics steps a second of play`);
  assert.ok(steps > 0, stats);
  assert.ok(passes < 100, `the game's loop turned ${passes.toFixed(1)} times a second: ${stats}`);
  assert.deepEqual(game.errors, []);
});

// Esc on the title menu ends the game, as on the desktop: the page says so
// and offers to play again, and asks for no name on the way out.
test('Esc on the title menu ends the game without a name field', { skip }, async () => {
  const native = h.runNative(1, 'wait 100\nscreenshot menu.bmp\n');
  const menu = h.shownFrom16BitBmp(h.decodeBmp(h.readNative(native, 'menu.bmp')));
  h.removeFolder(native);
  const game = await h.openGame(session.context, session.server.url);
  await game.goto('?seed=1');
  await until(game, menu, h.kMenuBox, 'the title menu');
  await game.page.keyboard.press('Escape');
  await game.line('plimbo: ended 0');
  assert.equal(await game.page.locator('#message').textContent(), 'The game has ended.Play again');
  assert.ok(await game.page.locator('#message button').isVisible());
  assert.equal(await game.page.locator('#name-form').isVisible(), false);
  assert.deepEqual(game.errors, []);
});

// A scripted link someone shared offers no file: its Enter presses in play
// (each a snapshot in the player's own game) download nothing.
test('a scripted link offers no snapshot', { skip }, async () => {
  const game = await h.openGame(session.context, session.server.url);
  const downloads = [];
  game.page.on('download', (d) => downloads.push(d.suggestedFilename()));
  await game.goto(h.scriptQuery(1, `
wait 100
tap Down
tap Enter
wait 200
tap Space
wait 500
tap Enter
wait 300
tap Enter
wait 300
tap Esc
wait 300
tap Esc
wait 300
`));
  await game.line('plimbo: ended 0');
  assert.deepEqual(downloads, []);
  assert.deepEqual(game.errors, []);
});

// What the page says of a board's answer to a run: short sentences a player
// reads, never the playback's own technical words.
test('the board\'s answers in words a player reads', { skip }, async () => {
  const cases = [
    [{ status: 201, body: { mode: 'one-screen', score: 765, rank: 3, pace: 'checked' } }, 'tok', 'Sent: One Screen 765 is #3 on the board.'],
    [{ status: 200, body: { mode: 'classic', score: 10, rank: 9, pace: 'unchecked', day: '2027-01-01', day_rank: 2 } }, 'tok',
      'Sent: Classic 10 is #9 on the board, #2 of the daily challenge 2027-01-01 (pace not checked).'],
    [{ status: 201, body: { mode: 'classic', score: 10, rank: 9, pace: 'unchecked' } }, '',
      'Sent: Classic 10 is #9 on the board (pace not checked: the board gave no session for this game).'],
    [{ status: 0, body: null }, 'tok', 'Not sent: the board did not answer. It will be sent next time.'],
    [{ status: 503, body: { error: 'the playback is still waiting its turn' } }, 'tok', 'Not sent yet: the board is busy. It will be sent next time.'],
    [{ status: 422, body: { error: 'diverged at wait 5012 (0:12.345): score 1200, recorded 1300' } }, 'tok',
      'Not counted: this recording does not match the game (at 0:12).'],
    [{ status: 400, body: { error: 'not verified: at byte 1991: cut short; played back up to there' } }, 'tok',
      'Not counted: the recording is cut short.'],
    [{ status: 422, body: { error: 'verified, but no game of the recording was completed' } }, 'tok', 'Not counted: the game was not finished.'],
  ];
  const game = await h.openGame(session.context, session.server.url);
  await game.goto('?seed=1');
  for (const [answer, token, expected] of cases) {
    const said = await game.page.evaluate(([a, t]) => window.plimboBoard.words(a, { token: t }), [answer, token]);
    assert.equal(said, expected);
  }
});
