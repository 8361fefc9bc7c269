// The page served by a score board (plimbo-board on a free loopback port,
// with a SQLite file in a fresh folder): a game played in the page that
// enters a table is sent, verified by the board and shown in the page's
// board table; its Watch link plays the run back in the page, marked as a
// replay, fast-forwarded, to the same score. Served by a plain web server
// the page asks nothing of a board and shows none.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason() || (existsSync(h.boardProgram) ? false : 'needs ' + h.boardProgram);

// Seed 10's One Screen level lets the ball roll to the goal by itself; the
// score enters the shipped table, and the name goes in.
const kWon = `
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
type Bo
tap Enter
wait 300
tap Space
wait 300
tap Esc
wait 300
tap Esc
wait 300
`;

let board;
after(() => board && board.stop());
const session = useBrowser(skip, {
  prepare: async (s) => {
    board = await h.startBoard(s.own(h.freshFolder('board')));
  },
});

test('a game played in the page is on the board and its Watch link plays it back', { skip }, async () => {
  const game = await h.openGame(session.context, board.url);
  await game.goto(h.scriptQuery(10, kWon));
  await game.line('plimbo: board answered 201');
  await game.line('plimbo: board tables shown', game.lines.length - 1);

  const answer = await game.page.evaluate(() => window.plimboBoard.answers[0].body);
  assert.equal(answer.mode, 'one-screen');
  assert.equal(answer.name, 'Bo');
  // The name typed is the board name from now on, for a game that enters
  // no table of the player's own.
  const boardName = await game.page.evaluate(() => {
    let name = '';
    for (let i = Module._plimbo_web_board_name(); Module.HEAPU8[i] !== 0; ++i) name += String.fromCharCode(Module.HEAPU8[i]);
    return name;
  });
  assert.equal(boardName, 'Bo');
  // In the page's table, as text, with its Watch link.
  const row = game.page.locator('#board section[data-table="one-screen"] li', { hasText: 'Bo' });
  await row.first().waitFor();
  assert.equal(await row.count(), 1);
  assert.equal(await row.locator('.board-score').textContent(), String(answer.score));
  assert.equal(await row.locator('.board-name').textContent(), 'Bo');
  // The player's own run, with a link to share it.
  const share = await game.page.locator('#board .board-mine a.board-share').first().getAttribute('href');
  assert.equal(new URL(share).searchParams.get('watch'), answer.id);

  // Watched: the run plays in the page at its pace, sped up, to its score,
  // said with who played it before it starts; nothing of the watcher's
  // reaches it (Esc would end it, P pause it) and no file is offered.
  game.lines.length = 0;
  const downloads = [];
  game.page.on('download', (d) => downloads.push(d.suggestedFilename()));
  await row.locator('a.board-watch').click();
  await game.line('plimbo: first frame');
  assert.equal(new URL(game.page.url()).searchParams.get('watch'), answer.id);
  assert.equal(await game.page.locator('#replay .replay-marker').textContent(), 'Replay');
  const who = `Bo, One Screen ${answer.score}, #${answer.rank} on the board`;
  assert.match(await game.page.locator('#replay .replay-who').textContent(), new RegExp('^' + who + ', \\d{4}-\\d\\d-\\d\\d$'));
  for (const key of ['Escape', 'KeyP', 'Enter']) await game.page.keyboard.press(key);
  await game.page.click('#replay-fast');
  const verdict = await game.line(/^verified: /);
  assert.equal(verdict, 'verified: One Screen, score ' + answer.score);
  await game.line(/^plimbo: ended /);
  const end = await game.page.locator('#message').textContent();
  assert.match(end, new RegExp('^Verified: ' + who + ', \\d{4}-\\d\\d-\\d\\d\\.$'));
  assert.equal(await game.page.locator('#message button').count(), 0, 'a Play again of a watched run');
  assert.equal(await game.page.locator('#name-form').isVisible(), false);
  assert.equal(await game.page.evaluate(() => window.plimbo.keysSeen), 0);
  assert.deepEqual(downloads, []);
  assert.deepEqual(game.errors, []);
});

// The board out of reach when the game ends: the run waits in the page's
// own storage, says so, and goes at the next load of the page.
test('a run the board did not answer is kept and sent at the next load', { skip }, async () => {
  const game = await h.openGame(session.context, board.url);
  await game.page.route('**/api/runs*', (route) => route.abort());
  try {
    await game.goto(h.scriptQuery(10, kWon));
    await game.line('plimbo: board answered 0');
    await game.page
      .locator('#board .board-status', { hasText: 'Not sent: the board did not answer. It will be sent next time.' })
      .waitFor();
  } finally {
    await game.page.unroute('**/api/runs*');
  }
  // A visit without the game of the first: the kept run is what is sent.
  await game.goto('');
  const status = await game.line(/^plimbo: board answered /);
  // The same game the first test sent: the board answers with that run.
  assert.match(status, /answered 20[01]$/);
  const answer = await game.page.evaluate(() => window.plimboBoard.answers.slice(-1)[0].body);
  assert.equal(answer.name, 'Bo');
  await game.page.locator('#board .board-status', { hasText: /^Sent: One Screen \d+ is #\d+ on the board/ }).waitFor();
  // Sent once: nothing is kept for the load after.
  await game.goto('');
  await game.line('plimbo: board tables shown');
  assert.equal(game.lines.filter((l) => /board answered/.test(l)).length, 0);
  // The one error: the send the test cut off.
  assert.deepEqual(game.errors.filter((e) => !/net::ERR_FAILED/.test(e)), []);
});

// ?daily on a board plays the level of the board's seed of the day (not
// the local practice seed), and says which day's challenge it is.
test('a daily game plays the board\'s seed of the day', { skip }, async () => {
  const daily = await (await fetch(board.url + 'api/daily')).json();
  const native = h.runNative(daily.seed, `
wait 100
screenshot menu.bmp
tap Down
tap Enter
wait 200
screenshot start.bmp
`);
  const shown = (name) => h.shownFrom16BitBmp(h.decodeBmp(h.readNative(native, name)));
  const menu = shown('menu.bmp');
  const firstFrame = shown('start.bmp');
  h.removeFolder(native);
  const game = await h.openGame(session.context, board.url);
  await game.goto('?daily');
  await game.line('plimbo: daily seed ' + daily.day);
  assert.equal(await game.page.locator('#daily-line').textContent(), 'Daily challenge ' + daily.day);
  await h.until(game, menu, h.kMenuBox, 'the title menu');
  await h.press(game.page, 'ArrowDown');
  await h.press(game.page, 'Enter');
  await h.until(game, firstFrame, { x: 0, y: 0, width: 320, height: 180 }, 'the level of the board\'s seed');
  assert.deepEqual(game.errors, []);
});

test('a run that cannot be watched says why in words', { skip }, async () => {
  const game = await h.openGame(session.context, board.url);
  await game.page.goto(board.url + '?watch=0000000000000000');
  await game.page.locator('#replay .replay-result', { hasText: 'not on the board' }).waitFor();
  assert.equal(
    await game.page.locator('#replay .replay-result').textContent(),
    'This run is not on the board: the link may be wrong, or the run was removed.',
  );
});

test('served by a plain web server the page shows no board and sends nothing', { skip }, async () => {
  const game = await h.openGame(session.context, session.server.url);
  const asked = [];
  game.page.on('request', (r) => {
    if (new URL(r.url()).pathname.startsWith('/api/') && !r.url().endsWith('/api/health')) {
      asked.push(r.url());
    }
  });
  await game.goto(h.scriptQuery(10, kWon));
  await game.line('plimbo: ended 0');
  assert.equal(await game.page.locator('#board').count(), 0);
  assert.deepEqual(asked, []);
});
