// The page served by a score board (plimbo-board on a free loopback port,
// with a SQLite file in a fresh folder): a game played in the page that
// enters a table is sent, verified by the board and shown in the page's
// board table; its Watch link plays the run back in the page, marked as a
// replay, fast-forwarded, to the same score. Served by a plain web server
// the page asks nothing of a board and shows none.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { test } from 'node:test';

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
const session = useBrowser(skip, {
  prepare: async (s) => {
    board = await h.startBoard(s.own(h.freshFolder('board')));
  },
});

test('a game played in the page is on the board and its Watch link plays it back', { skip }, async (t) => {
  t.after(() => board && board.stop());
  const game = await h.openGame(session.context, board.url);
  await game.goto(h.scriptQuery(10, kWon));
  await game.line('plimbo: board answered 201');
  await game.line('plimbo: board tables shown', game.lines.length - 1);

  const answer = await game.page.evaluate(() => window.plimboBoard.answers[0].body);
  assert.equal(answer.mode, 'one-screen');
  assert.equal(answer.name, 'Bo');
  // In the page's table, as text, with its Watch link.
  const row = game.page.locator('#board section[data-table="one-screen"] li', { hasText: 'Bo' });
  await row.first().waitFor();
  assert.equal(await row.count(), 1);
  assert.equal(await row.locator('.board-score').textContent(), String(answer.score));
  assert.equal(await row.locator('.board-name').textContent(), 'Bo');

  // Watched: the run plays in the page at its pace, sped up, to its score.
  game.lines.length = 0;
  await row.locator('a.board-watch').click();
  await game.line('plimbo: first frame');
  assert.equal(new URL(game.page.url()).searchParams.get('watch'), answer.id);
  assert.equal(await game.page.locator('#replay .replay-marker').textContent(), 'Replay');
  await game.page.click('#replay-fast');
  const verdict = await game.line(/^verified: /);
  assert.equal(verdict, 'verified: One Screen, score ' + answer.score);
  assert.equal(
    await game.page.locator('#replay .replay-result').textContent(),
    'verified: One Screen, score ' + answer.score,
  );
  assert.deepEqual(game.errors, []);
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
