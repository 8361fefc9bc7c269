// The page on phones, held either way, as a plain web server serves it
// (phone.test.mjs) and as a score board does (phone_board.test.mjs): the
// picture whole on the screen, every control on it, big enough for a finger
// and not under anything else; the board's tables nowhere over either; and a
// whole game played with taps alone, up to a name typed with the phone's own
// keyboard (which sends characters, not keys), in the high-score table and,
// with a board, on the board.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

// Seed 10's One Screen level lets the ball roll to the goal by itself.
const kSeed = 10;
const kFinger = 44; // CSS px, the smallest target a fingertip hits

export const kPhones = [
  { width: 320, height: 568, name: 'Touch' },
  { width: 360, height: 640, name: 'Palm' },
  { width: 390, height: 844, name: 'Thumb' },
  { width: 568, height: 320, name: 'Flat' },
  { width: 844, height: 390, name: 'Side' },
];

// A finger on the middle of an element that is not a key (the name field,
// the Board button): touched and lifted.
async function tapElement(page, selector) {
  const box = await page.locator(selector).boundingBox();
  assert.ok(box, selector + ' is not shown');
  const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

// Every control shown, whether it is what a finger at its centre reaches,
// the picture, the board's panel, and the page's own extent.
async function layout(page) {
  return page.evaluate(() => {
    const rect = (e) => e.getBoundingClientRect().toJSON();
    const controls = [...document.querySelectorAll('#controls button, #name-form input')]
      .filter((b) => b.getClientRects().length > 0 && getComputedStyle(b).visibility === 'visible')
      .map((b) => {
        const r = rect(b);
        const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return {
          name: b.getAttribute('aria-label') || b.id || b.textContent,
          ...r,
          reached: top !== null && (top === b || b.contains(top)),
        };
      });
    const board = document.getElementById('board');
    return {
      controls,
      canvas: rect(document.getElementById('screen')),
      board: board ? rect(board) : null,
      scrollW: document.documentElement.scrollWidth,
      scrollH: document.documentElement.scrollHeight,
    };
  });
}

function overlaps(a, b) {
  return a.x < b.right - 0.5 && b.x < a.right - 0.5 && a.y < b.bottom - 0.5 && b.y < a.bottom - 0.5;
}

function assertFits(shown, phone, what, withBoard) {
  const { width, height } = phone;
  assert.ok(shown.controls.length >= 6, what + ': controls missing');
  for (const b of shown.controls) {
    const where = `${what}: ${b.name} at ${b.x},${b.y} ${b.width}x${b.height}`;
    assert.ok(b.x >= 0 && b.y >= 0 && b.right <= width + 0.5 && b.bottom <= height + 0.5, where + ' is off the screen');
    assert.ok(b.width >= kFinger && b.height >= kFinger, where + ' is too small for a finger');
    assert.ok(b.reached, where + ' is under another element');
  }
  const c = shown.canvas;
  assert.ok(c.x >= 0 && c.y >= 0 && c.right <= width + 0.5 && c.bottom <= height + 0.5, what + ': the picture is cut');
  // Never smaller than the picture's own size: every size here has the room
  // for it beside or above the buttons, held upright or sideways.
  assert.ok(c.width >= 320 - 0.5 && c.height >= 240 - 0.5, `${what}: the picture is only ${c.width} x ${c.height}`);
  assert.ok(shown.scrollW <= width, what + ': the page scrolls sideways');
  if (!withBoard) {
    assert.equal(shown.board, null, what + ': a board shown by a plain server');
    assert.ok(shown.scrollH <= height, what + ': the page scrolls');
    return;
  }
  assert.ok(shown.board, what + ': no board');
  assert.ok(!overlaps(shown.board, c), what + ': the board is over the picture');
  for (const b of shown.controls) assert.ok(!overlaps(shown.board, b), `${what}: the board is over ${b.name}`);
}

// The tests of one kind of server: boardServed starts a board and serves
// the page from it.
export function phoneTests(boardServed) {
  const skip = h.skipReason() || (boardServed && !existsSync(h.boardProgram) ? 'needs ' + h.boardProgram : false);
  let menu;
  let menuDown;
  let firstFrame;
  let board = null;
  const session = useBrowser(skip, {
    launch: false,
    prepare: async (s) => {
      const native = s.own(h.runNative(kSeed, `
wait 100
screenshot menu.bmp
tap Down
wait 100
screenshot down.bmp
tap Enter
wait 200
screenshot start.bmp
`));
      const shown = (name) => h.shownFrom16BitBmp(h.decodeBmp(h.readNative(native, name)));
      menu = shown('menu.bmp');
      menuDown = shown('down.bmp');
      firstFrame = shown('start.bmp');
      if (boardServed) board = await h.startBoard(s.own(h.freshFolder('board')));
    },
  });

  after(() => board && board.stop());

  for (const phone of kPhones) {
    const what = `${phone.width} x ${phone.height}${boardServed ? ' with a board' : ''}`;
    test(`${what}: everything in reach, a whole game by touch`, { skip }, async () => {
      const profile = session.own(h.freshFolder('phone'));
      const context = await h.launch(profile, {
        viewport: { width: phone.width, height: phone.height },
        hasTouch: true,
        isMobile: true,
      });
      try {
        const game = await h.openGame(context, boardServed ? board.url : session.server.url);
        const page = game.page;
        await game.goto('?seed=' + kSeed);
        if (boardServed) await game.line('plimbo: board tables shown');
        assertFits(await layout(page), phone, what, boardServed);

        await h.until(game, menu, h.kMenuBox, 'the title menu');
        await h.touch(page, '#controls button[aria-label="Down"]');
        await h.until(game, menuDown, h.kMenuBox, 'the marker on One Screen');
        await h.touch(page, '#controls button:text("Enter")');
        await h.until(game, firstFrame, null, 'the first One Screen frame');
        await h.touch(page, '#controls button:text("Space")');
        // The ball rolls to the goal; Space carries on through the end
        // screens until the game asks for a name.
        let asked = false;
        game.line('plimbo: name entry').then(() => (asked = true), () => {});
        const deadline = Date.now() + h.kLong;
        while (!asked) {
          assert.ok(Date.now() < deadline, 'the game never asked for a name:\n' + game.lines.join('\n'));
          await page.waitForTimeout(500);
          if (!asked) await h.touch(page, '#controls button:text("Space")');
        }
        assertFits(await layout(page), phone, what + ' with the name field', boardServed);
        await tapElement(page, '#name');
        await page.keyboard.insertText(phone.name);
        const from = game.lines.length;
        await h.touch(page, '#controls button:text("Enter")');
        await game.line(/^plimbo: stored .*scores\.dat/, from);
        const scores = await page.evaluate(() => new TextDecoder().decode(Module.plimboReadFile('/game/data/scores.dat')));
        assert.match(scores, new RegExp('^' + phone.name + ' *\r?$', 'm'), 'the name is not in the table:\n' + scores);

        if (boardServed) {
          await game.line('plimbo: board answered 201', from);
          await game.line('plimbo: board tables shown', game.lines.length - 1);
          // Played in real time with the session its game asked for.
          const answer = await page.evaluate(() => window.plimboBoard.answers.slice(-1)[0].body);
          assert.equal(answer.pace, 'checked', `${what}: the run is not pace checked`);
          const row = page.locator('#board section[data-table="one-screen"] li', { hasText: phone.name });
          await row.first().waitFor();
          assert.equal(await row.locator('.board-name').textContent(), phone.name);
          // Reached from the play area: by the Board button where the board
          // is below, and there its links and legend are a fingertip high.
          if (await page.locator('#show-board').isVisible()) {
            await tapElement(page, '#show-board');
            await page.waitForFunction(() => document.getElementById('board').getBoundingClientRect().top < window.innerHeight / 2);
          }
          for (const selector of ['#board .board-legend', '#board a.board-watch']) {
            const box = await page.locator(selector).first().boundingBox();
            assert.ok(box && box.height >= kFinger, `${what}: ${selector} is ${box && box.height} px high`);
          }
        }
        assert.deepEqual(game.errors, []);
      } finally {
        await context.close();
      }
    });
  }
}
