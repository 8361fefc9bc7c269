// Sound in the page: after a jump the page's audio output is not silent, and
// with sound muted by M it is. The output is heard where the page's audio
// reaches the speakers: every node connected to an AudioContext's
// destination is listened to on its way there.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();

let menu;
let firstFrame;
const session = useBrowser(skip, {
  prepare: (s) => {
    const native = s.own(h.runNative(1, `
wait 100
screenshot menu.bmp
tap Down
tap Enter
wait 200
screenshot start.bmp
`));
    const shown = (name) => h.shownFrom16BitBmp(h.decodeBmp(h.readNative(native, name)));
    menu = shown('menu.bmp');
    firstFrame = shown('start.bmp');
  },
});

// Runs in the page before its own scripts: the loudest sample that went to
// any destination and how many seconds of output went there since
// window.resetLoudest(), and how long the output has been silent.
const kListen = () => {
  window.loudest = 0;
  window.heard = 0;
  window.quiet = 0;
  window.resetLoudest = () => {
    window.loudest = 0;
    window.heard = 0;
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      const ear = this.context.createScriptProcessor(1024, 1, 1);
      ear.onaudioprocess = (e) => {
        const samples = e.inputBuffer.getChannelData(0);
        let most = 0;
        for (const s of samples) most = Math.max(most, Math.abs(s));
        window.loudest = Math.max(window.loudest, most);
        const seconds = samples.length / e.inputBuffer.sampleRate;
        window.heard += seconds;
        window.quiet = most === 0 ? window.quiet + seconds : 0;
        e.outputBuffer.getChannelData(0).set(samples);
      };
      connect.call(this, ear);
      return connect.call(ear, target, ...rest);
    }
    return connect.call(this, target, ...rest);
  };
};

const press = h.press;

const kCases = [
  { name: 'a jump is heard', mute: false },
  { name: 'nothing is heard with the sound muted by M', mute: true },
];

for (const c of kCases) {
  test(c.name, { skip }, async () => {
    await session.context.addInitScript(kListen);
    const game = await h.openGame(session.context, session.server.url);
    const page = game.page;
    await game.goto('?seed=1');
    await h.until(game, menu, h.kMenuBox, 'the title menu');
    if (c.mute) await press(page, 'KeyM');
    await press(page, 'ArrowDown');
    await press(page, 'Enter');
    await h.until(game, firstFrame, null, 'the first One Screen frame');
    await press(page, 'Space');
    // The menu's sounds have died away.
    await page.waitForFunction(() => window.quiet >= 0.3, null, { timeout: h.kLong });
    await page.evaluate(() => window.resetLoudest());
    await press(page, 'ArrowUp', 300);
    // Loud, or a second of output gone by without a sound.
    await page.waitForFunction(() => window.loudest > 0.01 || window.heard >= 1, null, { timeout: h.kLong });
    const { loudest, heard } = await page.evaluate(() => ({ loudest: window.loudest, heard: window.heard }));
    if (c.mute) {
      assert.equal(loudest, 0, 'sound while muted');
      assert.ok(heard >= 1, 'the output was not listened to');
    } else {
      assert.ok(loudest > 0.01, 'the jump was silent: loudest ' + loudest);
    }
    assert.deepEqual(game.errors, []);
  });
}
