// The page on a phone, held either way: every control is on the screen and
// big enough for a finger, nothing scrolls, and a whole game is played with
// taps alone, up to a name typed with the phone's own keyboard (which sends
// characters, not keys) that ends up in the high-score table.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();
// Seed 10's One Screen level lets the ball roll to the goal by itself.
const kSeed = 10;
const kFinger = 44;  // CSS px, the smallest target a fingertip hits

// The title menu, with its marker on One Screen, and One Screen's first
// frame: a tap counts only once the screen that wants it is up.
let menu;
let menuDown;
let firstFrame;
const session = useBrowser(skip, {
  launch: false,
  prepare: (s) => {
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
  },
});

// A finger on the middle of selector's element, held for a moment.
async function tap(page, selector) {
  const box = await page.locator(selector).boundingBox();
  assert.ok(box, selector + ' is not shown');
  const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
  await page.waitForTimeout(120);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

// Every control shown, and the page's own extent: all inside the viewport.
async function layout(page) {
  return page.evaluate(() => ({
    boxes: [...document.querySelectorAll('#controls button, #name-form input')]
      .filter((b) => b.getClientRects().length > 0)
      .map((b) => {
        const r = b.getBoundingClientRect();
        return { name: b.getAttribute('aria-label') || b.id || b.textContent, x: r.x, y: r.y, w: r.width, h: r.height };
      }),
    canvas: document.getElementById('screen').getBoundingClientRect().toJSON(),
    scrollW: document.documentElement.scrollWidth,
    scrollH: document.documentElement.scrollHeight,
  }));
}

function assertInside(shown, width, height, what) {
  assert.ok(shown.boxes.length >= 6, what + ': controls missing');
  for (const b of shown.boxes) {
    const where = `${what}: ${b.name} at ${b.x},${b.y} ${b.w}x${b.h}`;
    assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.w <= width && b.y + b.h <= height, where + ' is off the screen');
    assert.ok(b.w >= kFinger && b.h >= kFinger, where + ' is too small for a finger');
  }
  assert.ok(shown.scrollW <= width && shown.scrollH <= height, what + ': the page scrolls');
  const c = shown.canvas;
  assert.ok(c.x >= 0 && c.y >= 0 && c.right <= width + 0.5 && c.bottom <= height + 0.5, what + ': the picture is cut');
}

const kPhones = [

  { width: 320, height: 568, name: 'Touch' },
  { width: 390, height: 844, name: 'Thumb' },
  { width: 844, height: 390, name: 'Side' },
];

for (const phone of kPhones) {
  test(`${phone.width} x ${phone.height}: every control in reach, a whole game by touch`, { skip }, async () => {
    const profile = session.own(h.freshFolder('phone'));
    const context = await h.launch(profile, {
      viewport: { width: phone.width, height: phone.height },
      hasTouch: true,
      isMobile: true,
    });
    try {
      const game = await h.openGame(context, session.server.url);
      const page = game.page;
      await game.goto('?seed=' + kSeed);
      const what = `${phone.width} x ${phone.height}`;
      const shown = await layout(page);
      assertInside(shown, phone.width, phone.height, what);
      // The picture takes the room there is, not its own 320 x 240.
      assert.ok(shown.canvas.width >= Math.min(phone.width - 8, 1.5 * 320) || shown.canvas.height >= 0.9 * phone.height,
        `${what}: the picture is only ${shown.canvas.width} px wide`);

      await h.until(game, menu, null, 'the title menu');
      await tap(page, '#controls button[aria-label="Down"]');
      await h.until(game, menuDown, null, 'the marker on One Screen');
      await tap(page, '#controls button:text("Enter")');
      await h.until(game, firstFrame, null, 'the first One Screen frame');
      await tap(page, '#controls button:text("Space")');
      // The ball rolls to the goal; Space carries on through the end
      // screens until the game asks for a name.
      let asked = false;
      game.line('plimbo: name entry').then(() => (asked = true), () => {});
      const deadline = Date.now() + h.kLong;
      while (!asked) {
        assert.ok(Date.now() < deadline, 'the game never asked for a name:\n' + game.lines.join('\n'));
        await page.waitForTimeout(600);
        if (!asked) await tap(page, '#controls button:text("Space")');
      }
      assertInside(await layout(page), phone.width, phone.height, what + ' with the name field');
      await tap(page, '#name');
      await page.keyboard.insertText(phone.name);
      const from = game.lines.length;
      await tap(page, '#controls button:text("Enter")');
      await game.line(/^plimbo: stored .*scores\.dat/, from);
      const scores = await page.evaluate(() => new TextDecoder().decode(Module.plimboReadFile('/game/data/scores.dat')));
      assert.match(scores, new RegExp('^' + phone.name + ' *\r?$', 'm'), 'the name is not in the table:\n' + scores);
      assert.deepEqual(game.errors, []);
    } finally {
      await context.close();
    }
  });
}
