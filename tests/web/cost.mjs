// What the page costs the machine, side by side with the least a page can
// do (docs/performance.md, "In a browser"). Not a test: it takes about three
// minutes and prints what it measured.
//
//   node tests/web/cost.mjs [WEB_BUILD_DIR]     (default build-web)
//   PLIMBO_MEASURE_SECONDS (default 60) sets the idle phase's length (the
//   play phase lasts as long, but no longer than Classic's time allows:
//   44 s);
//   PLIMBO_MEASURE_LOAD=N keeps N busy processes running throughout, for
//   the figures of a loaded machine; PLIMBO_MEASURE_PHASES=idle measures
//   the first phase alone, =play the second alone; PLIMBO_MEASURE_SOUND=off
//   plays with the sound turned off (M).
//
// Two browsers run at once, each measured over its own processes (cpu.mjs):
// 1. idle: the game at its title menu, once the page has been left alone
//    long enough to stop listening for gamepads, beside a blank page;
// 2. play: Classic with real keys and ?stats, beside bare.html putting a
//    320 x 240 picture into a canvas as many times a second as the game
//    shows one (its rate over seconds 3 to 6 of play); the CPU of each a
//    second and a picture; then the game's rates over its time of play
//    (which ends when the time is up), against 50 / 7 / 10 / 4.661 per
//    second, and the passes of its loop.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';

process.env.PLIMBO_WEB_DIR ||= process.argv[2] ? path.resolve(process.argv[2]) : '';
const h = await import('./harness.mjs');
const { browserSeconds } = await import('./cpu.mjs');

const seconds = Number(process.env.PLIMBO_MEASURE_SECONDS || 60);
const loaders = [];
for (let i = 0; i < Number(process.env.PLIMBO_MEASURE_LOAD || 0); ++i) {
  loaders.push(spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
}
const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');
console.log(`== ${seconds} s a phase, ${loaders.length} busy processes added; load average ${load()}`);

const server = await h.startServer();
const profiles = [h.freshFolder('cost-game'), h.freshFolder('cost-bare')];
const [gameBrowser, bareBrowser] = await Promise.all(profiles.map((p) => h.launch(p)));
const game = await h.openGame(gameBrowser, server.url);
const bare = bareBrowser.pages()[0];
await bare.route(/\/bare\.html(\?.*)?$/, (route) =>
  route.fulfill({ contentType: 'text/html', body: readFileSync(new URL('./bare.html', import.meta.url)) }),
);

// Both browsers over the same seconds: CPU as a share of one core.
async function sideBySide(span) {
  const start = profiles.map(browserSeconds);
  const wall = Date.now();
  await new Promise((resolve) => setTimeout(resolve, span * 1000));
  const elapsed = (Date.now() - wall) / 1000;
  return profiles.map((p, i) => (100 * (browserSeconds(p) - start[i])) / elapsed);
}

async function press(key) {
  await game.page.keyboard.down(key);
  await game.page.waitForTimeout(150);
  await game.page.keyboard.up(key);
}

const phases = process.env.PLIMBO_MEASURE_PHASES || 'idle,play';

// --- 1. The idle title menu beside a blank page --------------------------------
if (phases.includes('idle')) {
  await game.goto('?seed=1');
  await bare.goto('about:blank');
  // Left alone: the page no longer listens for gamepads (it stops a while
  // after the last key, touch or movement of the mouse).
  await game.page.waitForTimeout(1000); // start-up is over
  await game.page.waitForFunction(() => window.plimbo.padsListening !== true, null, { timeout: 120000 });
  const [idleGame, blank] = await sideBySide(seconds);
  console.log(`== idle title menu: the game ${idleGame.toFixed(1)}% of a core, a blank page ${blank.toFixed(1)}% ` +
    `(${(idleGame - blank).toFixed(1)} points more); load average ${load()}`);
}

// --- 2. Classic beside the bare canvas at the game's picture rate ---------------
if (phases.includes('play')) {
  const sound = process.env.PLIMBO_MEASURE_SOUND !== 'off';
  await game.goto('?seed=1&stats');
  if (!sound) await press('KeyM');
  await press('Enter');
  await game.page.waitForTimeout(300);
  await press('Space');
  const started = Date.now();
  // The game's picture rate once the ball rolls (the first seconds show the
  // level's start, twice as many pictures), for the bare page.
  const kRateSeconds = 3;
  await game.page.waitForTimeout(kRateSeconds * 1000);
  const before = await game.page.evaluate(() => window.plimbo.frames);
  await game.page.waitForTimeout(kRateSeconds * 1000);
  const rate = ((await game.page.evaluate(() => window.plimbo.frames)) - before) / kRateSeconds;
  await bare.goto(server.url + 'bare.html?rate=' + rate.toFixed(2));
  // Within Classic's 53.9 s of play.
  const span = Math.min(seconds, 44);
  const framesBefore = await game.page.evaluate(() => window.plimbo.frames);
  const bareBefore = await bare.evaluate(() => window.bareFrames);
  const [playGame, bareCanvas] = await sideBySide(span);
  const frames = ((await game.page.evaluate(() => window.plimbo.frames)) - framesBefore) / span;
  const bareFrames = ((await bare.evaluate(() => window.bareFrames)) - bareBefore) / span;
  // Browser CPU a picture, in ms.
  const perGame = (10 * playGame) / frames;
  const perBare = (10 * bareCanvas) / bareFrames;
  console.log(`== playing Classic (sound ${sound ? 'on' : 'off'}), ${span} s: the game ${playGame.toFixed(1)}% of a core ` +
    `(${frames.toFixed(1)} pictures/s, ${perGame.toFixed(2)} ms a picture), the bare canvas ${bareCanvas.toFixed(1)}% ` +
    `(${bareFrames.toFixed(1)} pictures/s asked ${rate.toFixed(1)}, ${perBare.toFixed(2)} ms a picture): ` +
    `${(playGame / bareCanvas).toFixed(2)} x a second, ${(perGame / perBare).toFixed(2)} x a picture; load average ${load()}`);

  // The time runs out (Classic: 251 units, 53.9 s), so that the rates count
  // whole time units; then Space past the time-up picture, Esc from the
  // replay prompt and from the menu (and one more, should the time not be
  // up): the rates come out as the program ends.
  const left = 57000 - (Date.now() - started);
  if (left > 0) await game.page.waitForTimeout(left);
  const from = game.lines.length;
  for (const key of ['Space', 'Escape', 'Escape', 'Escape']) {
    await press(key);
    await game.page.waitForTimeout(300);
  }
  const statsLine = await game.line(/^stats: /, from);
  const rates = Object.fromEntries([...statsLine.matchAll(/([a-z0-9 ]+) ([0-9.]+)\/s/g)].map((m) => [m[1].trim(), Number(m[2])]));
  const play = rates['play ms'] / 1000;
  console.log(`== rates over the play (${(100 * play).toFixed(1)}% of the run)`);
  for (const [k, goal] of [['physics steps', 50], ['animation ticks', 7], ['gravity ticks', 10], ['time units', 4.661]]) {
    const r = rates[k] / play;
    console.log(`  ${k.padEnd(16)} ${r.toFixed(3)}/s  (goal ${goal}: ${(100 * (r / goal - 1)).toFixed(2)}%)`);
  }
  console.log(`  ${'passes'.padEnd(16)} ${(rates.passes / play).toFixed(1)}/s`);
}

await Promise.all([gameBrowser.close(), bareBrowser.close()]);
server.stop();
for (const l of loaders) l.kill();
for (const p of profiles) h.removeFolder(p);
