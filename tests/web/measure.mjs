// The web build's figures (docs/performance.md, "In a browser"). Not a test:
// it takes about three minutes and prints what it measured.
//
//   node tests/web/measure.mjs [WEB_BUILD_DIR]     (default build-web)
//
// 1. Everything the page downloads: the files' bytes and the bytes on the
//    wire (the build's .br or .gz copies as serve.py sends them).
// 2. Navigation to the first drawn frame, headless Chromium on this machine.
// 3. Classic played for 60 s with real keys and --stats: the game's rates
//    over the time of play ("play ms" counts it).
// 4. CPU of the whole browser over those 60 s, beside a bare page that
//    draws a 320 x 240 image into a canvas at the game's picture rate over
//    the run (bare.html)
//    for as long, in the same browser. cost.mjs measures the two side by
//    side, and the idle title menu beside a blank page.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

process.env.PLIMBO_WEB_DIR ||= process.argv[2] ? path.resolve(process.argv[2]) : '';
const h = await import('./harness.mjs');
const { browserSeconds } = await import('./cpu.mjs');

const seconds = Number(process.env.PLIMBO_MEASURE_SECONDS || 60);
const server = await h.startServer();
const profile = h.freshFolder('measure');
const context = await h.launch(profile);
const page = context.pages()[0];

// --- 1. What the page downloads ------------------------------------------------
// As the files are, and as they came over the wire (serve.py sends the
// build's .br or .gz copy to a browser that takes it).
const fetched = new Map();
page.on('requestfinished', async (r) => {
  const name = new URL(r.url()).pathname.slice(1) || 'index.html';
  const encoding = (await r.response())?.headers()['content-encoding'] || 'none';
  fetched.set(name, { wire: (await r.sizes()).responseBodySize, encoding });
});
const game = await h.openGame(context, server.url);
await game.goto('');
await page.waitForTimeout(1000); // the last requestfinished events
let raw = 0;
let wire = 0;
console.log('== download: bytes of the file, bytes on the wire (encoding)');
for (const [name, got] of [...fetched].sort()) {
  if (!existsSync(path.join(h.webDir, name))) continue; // a board's API, absent here
  const bytes = readFileSync(path.join(h.webDir, name));
  raw += bytes.length;
  wire += got.wire;
  console.log(`  ${name.padEnd(20)} ${String(bytes.length).padStart(8)} ${String(got.wire).padStart(8)} (${got.encoding})`);
}
console.log(`  total                ${String(raw).padStart(8)} ${String(wire).padStart(8)}  (${(raw / 1e6).toFixed(3)} MB; ${(wire / 1e6).toFixed(3)} MB)`);
console.log('  (a first visit also has the service worker fetch them once more for its cache)');

// --- 2. Navigation to the first frame -----------------------------------------
const firsts = [];
for (let i = 0; i < 10; ++i) {
  await game.goto('');
  firsts.push(await page.evaluate(() => window.plimbo.firstFrameMs));
}
firsts.sort((a, b) => a - b);
console.log(`== navigation to the first frame, 10 loads: median ${firsts[5].toFixed(0)} ms, ` +
  `min ${firsts[0].toFixed(0)} ms, max ${firsts[9].toFixed(0)} ms`);

// --- 3. Classic for a minute with real keys -----------------------------------
async function press(key) {
  await page.keyboard.down(key);
  await page.waitForTimeout(150);
  await page.keyboard.up(key);
}
await game.goto('?seed=1&stats');
await press('Enter');
await page.waitForTimeout(300);
const cpuStart = browserSeconds(profile);
const wallStart = Date.now();
await press('Space');
await page.waitForTimeout(seconds * 1000);
const gameCpu = (browserSeconds(profile) - cpuStart);
const gameWall = (Date.now() - wallStart) / 1000;
const frames = await page.evaluate(() => window.plimbo.frames);
// Space past the time-up picture (if the time is up), Esc to end the game
// (if not), Esc from the replay prompt and from the menu: the rates come out
// as the program ends.
const from = game.lines.length;
for (const key of ['Space', 'Escape', 'Escape', 'Escape']) {
  await press(key);
  await page.waitForTimeout(300);
}
const statsLine = await game.line(/^stats: /, from);
const rates = Object.fromEntries([...statsLine.matchAll(/([a-z0-9 ]+) ([0-9.]+)\/s/g)].map((m) => [m[1].trim(), Number(m[2])]));
const play = rates['play ms'] / 1000;
console.log(`== Classic, seed 1, real keys, ${seconds} s: over the play (${(100 * play).toFixed(2)}% of the run)`);
for (const [k, goal] of [['physics steps', 50], ['animation ticks', 7], ['gravity ticks', 10], ['time units', 4.661]]) {
  const rate = rates[k] / play;
  console.log(`  ${k.padEnd(16)} ${rate.toFixed(3)}/s  (goal ${goal}: ${(100 * (rate / goal - 1)).toFixed(2)}%)`);
}
console.log(`  frames drawn into the canvas ${(frames / gameWall).toFixed(1)}/s over the run`);

// --- 4. A bare page at the game's picture rate, for as long --------------------
await page.route(/\/bare\.html(\?.*)?$/, (route) =>
  route.fulfill({ contentType: 'text/html', body: readFileSync(new URL('./bare.html', import.meta.url)) }),
);
// The game's service worker would answer for the page itself, unrouted.
await page.evaluate(async () => {
  for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister();
});
await page.goto(server.url + 'bare.html?rate=' + (frames / gameWall).toFixed(2));
const bareStart = browserSeconds(profile);
const bareFramesStart = await page.evaluate(() => window.bareFrames);
await page.waitForTimeout(seconds * 1000);
const bareCpu = (browserSeconds(profile) - bareStart);
const bareFrames = (await page.evaluate(() => window.bareFrames)) - bareFramesStart;
console.log(`== CPU of the browser over ${seconds} s (all its processes)`);
console.log(`  the game:      ${gameCpu.toFixed(2)} s = ${((100 * gameCpu) / gameWall).toFixed(1)}% of one core`);
console.log(`  a bare canvas: ${bareCpu.toFixed(2)} s = ${((100 * bareCpu) / seconds).toFixed(1)}% of one core, ` +
  `${(bareFrames / seconds).toFixed(1)} frames/s`);

await context.close();
server.stop();
h.removeFolder(profile);
