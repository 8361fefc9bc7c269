// What the page costs the machine, side by side with the least a page can
// do (docs/performance.md, "In a browser"). Not a test: it takes about five
// minutes and prints what it measured.
//
//   node tests/web/cost.mjs [WEB_BUILD_DIR]     (default build-web)
//   PLIMBO_MEASURE_SECONDS (default 60) sets each phase's length;
//   PLIMBO_MEASURE_LOAD=N keeps N busy processes running throughout, for
//   the figures of a loaded machine; PLIMBO_MEASURE_PHASES=idle measures
//   the first phase alone.
//
// Two browsers run at once, each measured over its own processes (cpu.mjs):
// 1. idle: the game at its title menu, beside a blank page;
// 2. play: Classic with real keys and ?stats, beside bare.html (a 320 x 240
//    picture put into a canvas on every animation frame); then the game's
//    rates over its time of play, against 50 / 7 / 10 / 4.661 per second.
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
await bare.route('**/bare.html', (route) =>
  route.fulfill({ contentType: 'text/html', body: readFileSync(new URL('./bare.html', import.meta.url)) }),
);

// Both browsers over the same seconds: CPU as a share of one core.
async function sideBySide() {
  const start = profiles.map(browserSeconds);
  const wall = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const elapsed = (Date.now() - wall) / 1000;
  return profiles.map((p, i) => (100 * (browserSeconds(p) - start[i])) / elapsed);
}

async function press(key) {
  await game.page.keyboard.down(key);
  await game.page.waitForTimeout(150);
  await game.page.keyboard.up(key);
}

// --- 1. The idle title menu beside a blank page --------------------------------
await game.goto('?seed=1');
await bare.goto('about:blank');
await game.page.waitForTimeout(1000); // the menu is up, start-up is over
const [idleGame, blank] = await sideBySide();
console.log(`== idle title menu: the game ${idleGame.toFixed(1)}% of a core, a blank page ${blank.toFixed(1)}% ` +
  `(${(idleGame - blank).toFixed(1)} points more); load average ${load()}`);

// --- 2. Classic beside the bare canvas -------------------------------------------
if (process.env.PLIMBO_MEASURE_PHASES === 'idle') {
  await Promise.all([gameBrowser.close(), bareBrowser.close()]);
  server.stop();
  for (const l of loaders) l.kill();
  for (const p of profiles) h.removeFolder(p);
  process.exit(0);
}
await game.goto('?seed=1&stats');
await bare.goto(server.url + 'bare.html');
await press('Enter');
await game.page.waitForTimeout(300);
await press('Space');
const framesBefore = await game.page.evaluate(() => window.plimbo.frames);
const bareBefore = await bare.evaluate(() => window.bareFrames);
const [playGame, bareCanvas] = await sideBySide();
const frames = (await game.page.evaluate(() => window.plimbo.frames)) - framesBefore;
const bareFrames = (await bare.evaluate(() => window.bareFrames)) - bareBefore;
console.log(`== playing Classic: the game ${playGame.toFixed(1)}% of a core (${(frames / seconds).toFixed(1)} pictures/s), ` +
  `the bare canvas ${bareCanvas.toFixed(1)}% (${(bareFrames / seconds).toFixed(1)} frames/s): ` +
  `${(playGame / bareCanvas).toFixed(2)} x; load average ${load()}`);

// Space past the time-up picture (if the time is up), Esc to end the game
// (if not), Esc from the replay prompt and from the menu: the rates come out
// as the program ends.
const from = game.lines.length;
for (const key of ['Space', 'Escape', 'Escape', 'Escape']) {
  await press(key);
  await game.page.waitForTimeout(300);
}
const statsLine = await game.line(/^stats: /, from);
const rates = Object.fromEntries([...statsLine.matchAll(/([a-z0-9 ]+) ([0-9.]+)\/s/g)].map((m) => [m[1].trim(), Number(m[2])]));
const play = rates['play ms'] / 1000;
console.log(`== rates over the play (${(100 * play).toFixed(1)}% of the phase)`);
for (const [k, goal] of [['physics steps', 50], ['animation ticks', 7], ['gravity ticks', 10], ['time units', 4.661]]) {
  const rate = rates[k] / play;
  console.log(`  ${k.padEnd(16)} ${rate.toFixed(3)}/s  (goal ${goal}: ${(100 * (rate / goal - 1)).toFixed(2)}%)`);
}

await Promise.all([gameBrowser.close(), bareBrowser.close()]);
server.stop();
for (const l of loaders) l.kill();
for (const p of profiles) h.removeFolder(p);
