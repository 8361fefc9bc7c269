// What the browser tests share: the local server over the web build, the
// system's Chromium, pages whose console lines can be awaited, the native
// game run headless for reference pictures, and BMP decoding.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, cpSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.PLIMBO_SOURCE_DIR || path.resolve(here, '../..');
export const webDir = process.env.PLIMBO_WEB_DIR || path.join(sourceDir, 'build-web');
export const nativeGame = process.env.PLIMBO_BINARY || path.join(sourceDir, 'build/plimbo');
const chromiumPath = process.env.PLIMBO_CHROMIUM || '/usr/bin/chromium';

// Generous bounds for a loaded 2-core machine: the tests wait for events and
// fail only when one never comes.
export const kLong = 120000;

let playwright = null;
try {
  playwright = await import('playwright-core');
} catch {
  playwright = null;
}

// What is missing to run the browser tests, or '' when nothing is. CI must
// have everything; elsewhere the tests are skipped with the reason.
export function missing() {
  if (!playwright) return 'playwright-core (run: npm ci --prefix tests/web)';
  if (!existsSync(chromiumPath)) return chromiumPath;
  if (!existsSync(path.join(webDir, 'plimbo.wasm'))) return 'the web build in ' + webDir;
  if (!existsSync(nativeGame)) return 'the native game ' + nativeGame;
  return '';
}

export function skipReason() {
  const what = missing();
  if (what && process.env.CI) throw new Error('browser tests need ' + what);
  return what ? 'needs ' + what : false;
}

// --- The server --------------------------------------------------------------

export async function startServer(folder = webDir) {
  const server = spawn('python3', [path.join(sourceDir, 'web/serve.py'), folder, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = /on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
      if (m) resolve(m[1]);
    });
    server.on('exit', (code) => reject(new Error('the server ended with status ' + code)));
  });
  return { url, stop: () => server.kill() };
}

// A score board (plimbo-board) on a free loopback port over the web build,
// its SQLite file and scratch in folder, verifying with the native game.
export const boardProgram = process.env.PLIMBO_BOARD_BINARY || path.join(sourceDir, 'build/plimbo-board');

export function startBoard(folder) {
  const server = spawn(
    boardProgram,
    [
      '--port', '0',
      '--database', path.join(folder, 'board.sqlite'),
      '--web', webDir,
      '--program', nativeGame,
      '--game-dir', sourceDir,
      '--work-dir', folder,
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  return new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = /(http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
      if (m) resolve({ url: m[1], stop: () => server.kill() });
    });
    server.on('exit', (code) => reject(new Error('plimbo-board ended with status ' + code)));
  });
}

// --- The browser -------------------------------------------------------------

const kFlags = [
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // Timers of a page in the background must keep their pace: the game's
  // clock is tested against real time.
  '--disable-background-timer-throttling',
  '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
];

// A browser with a profile of its own in a fresh folder; the same folder
// again is the same browser started anew (its stored data kept).
export async function launch(profile, options = {}) {
  return playwright.chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: kFlags,
    viewport: { width: 960, height: 760 },
    acceptDownloads: true,
    ...options,
  });
}

export function freshFolder(name) {
  return mkdtempSync(path.join(tmpdir(), 'plimbo-' + name + '-'));
}

// A page of the game whose console lines are kept, so a test can wait for a
// line that may already have come; errors (console or uncaught) are kept
// apart for the tests to check.
export async function openGame(context, url) {
  const page = context.pages()[0] || (await context.newPage());
  const lines = [];
  const errors = [];
  const waiters = [];
  page.on('console', (m) => {
    const text = m.text();
    // The page asks its own address whether it is a board's (web/board.js);
    // a plain host's 404 to that is the expected answer, not an error, and
    // so is a board's to a day's table before its first day.
    const probe = /\/api\/(health$|tables\/)/.test((m.location() && m.location().url) || '');
    if (m.type() === 'error' && !probe) errors.push(text);
    lines.push(text);
    for (const w of waiters.slice()) {
      if (w.test(text)) {
        waiters.splice(waiters.indexOf(w), 1);
        clearTimeout(w.timer);
        w.resolve(text);
      }
    }
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  const game = {
    page,
    lines,
    errors,
    // Resolves with the first console line matching pattern from position
    // from on (0: any line since the page opened).
    line(pattern, from = 0) {
      const test = (t) => (typeof pattern === 'string' ? t === pattern : pattern.test(t));
      const found = lines.slice(from).find(test);
      if (found !== undefined) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const w = { test, resolve };
        w.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          reject(new Error('no console line ' + pattern + ' in:\n' + lines.join('\n')));
        }, kLong);
        waiters.push(w);
      });
    },
    async goto(query) {
      lines.length = 0;
      await page.goto(url + query);
      await game.line('plimbo: first frame');
    },
    // The canvas as it is now: width, height and RGBA bytes.
    async canvas() {
      const shot = await page.evaluate(() => {
        const c = document.getElementById('screen');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let text = '';
        for (let i = 0; i < data.length; i += 0x8000) {
          text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
        }
        return { width: c.width, height: c.height, rgba: btoa(text) };
      });
      return { width: shot.width, height: shot.height, rgba: Buffer.from(shot.rgba, 'base64') };
    },
    // A screenshot of a scripted run: the canvas then and the BMP written.
    async shot(name) {
      await game.line('plimbo: screenshot ' + name);
      const s = await page.evaluate((n) => window.plimbo.shots[n], name);
      return {
        width: s.width,
        height: s.height,
        rgba: Buffer.from(s.rgba, 'base64'),
        bmp: s.bmp ? Buffer.from(s.bmp, 'base64') : null,
      };
    },
  };
  return game;
}

// How many key events the game has looked at (web/page.js keeps the count
// the game reports), and a wait until it has looked at count of them: a
// press is held until the game has seen it, never for a guessed time.
export function keysSeen(page) {
  return page.evaluate(() => window.plimbo.keysSeen);
}

export async function untilKeysSeen(page, count) {
  await page.waitForFunction((n) => window.plimbo.keysSeen >= n, count, { timeout: kLong });
}

// A key of the keyboard pressed until the game has seen it (and holdMs
// longer, for a charge that grows while it is held), then let go until it
// has seen that too.
export async function press(page, key, holdMs = 0) {
  const seen = await keysSeen(page);
  await page.keyboard.down(key);
  await untilKeysSeen(page, seen + 1);
  if (holdMs > 0) await page.waitForTimeout(holdMs);
  await page.keyboard.up(key);
  await untilKeysSeen(page, seen + 2);
}

// A finger on the middle of selector's element, on the page's touch screen,
// held until the game has seen it (or until lift() when hold is set).
export async function touch(page, selector, hold = false) {
  const box = await page.locator(selector).boundingBox();
  if (!box) throw new Error(selector + ' is not shown');
  const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  // A finger there reaches the control, not something over it.
  const reached = await page.locator(selector).evaluate((e, p) => {
    const top = document.elementFromPoint(p.x, p.y);
    return top !== null && (top === e || e.contains(top));
  }, point);
  if (!reached) throw new Error(selector + ' is under another element at ' + point.x + ',' + point.y);
  const seen = await keysSeen(page);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
  await untilKeysSeen(page, seen + 1);
  const lift = async () => {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await untilKeysSeen(page, seen + 2);
    await cdp.detach();
  };
  if (hold) return lift;
  await lift();
  return null;
}

// Resolves once the game's canvas matches picture in box (null: all of it),
// checked every 50 ms; fails after kLong naming what.
export async function until(game, picture, box, what) {
  const deadline = Date.now() + kLong;
  while (mismatches(await game.canvas(), picture, box) !== 0) {
    if (Date.now() > deadline) throw new Error('never shown: ' + what);
    await game.page.waitForTimeout(50);
  }
}

// The title menu's own texts: above the line of its keys (and a first
// start's hint) that the port draws along the bottom of the presented
// picture for a player, which a native screenshot of the page has not.
export const kMenuBox = { x: 0, y: 0, width: 320, height: 200 };

// The script language in an address: its lines joined by ';'.
export function scriptQuery(seed, script) {
  const lines = script.trim().split('\n').join(';');
  return '?seed=' + seed + '&script=' + encodeURIComponent(lines);
}

// --- The native game -----------------------------------------------------------

// Runs the native game headless on a script in a fresh copy of the game
// folder (or in folder, when given, to go on from an earlier run) and returns
// the folder, with the screenshots it wrote.
export function runNative(seed, script, folder) {
  if (!folder) {
    folder = freshFolder('native');
    mkdirSync(path.join(folder, 'graphics'));
    for (const f of readdirSync(path.join(sourceDir, 'graphics'))) {
      if (f.endsWith('.bmp')) cpSync(path.join(sourceDir, 'graphics', f), path.join(folder, 'graphics', f));
    }
    cpSync(path.join(sourceDir, 'data'), path.join(folder, 'data'), { recursive: true });
  }
  writeFileSync(path.join(folder, 'script.txt'), script);
  const run = spawnSync(nativeGame, ['--headless', '--script', 'script.txt', '--seed', String(seed)], {
    cwd: folder,
    encoding: 'utf8',
  });
  if (run.status !== 0) throw new Error('native run failed: ' + run.status + ' ' + run.stderr);
  return folder;
}

export function removeFolder(folder) {
  rmSync(folder, { recursive: true, force: true });
}

export function readNative(folder, name) {
  return readFileSync(path.join(folder, name));
}

// --- Pictures ------------------------------------------------------------------

// An uncompressed 8- or 24-bit BMP: width, height and RGB bytes, top row first.
export function decodeBmp(bytes) {
  const offset = bytes.readUInt32LE(10);
  const width = bytes.readInt32LE(18);
  const rawHeight = bytes.readInt32LE(22);
  const bits = bytes.readUInt16LE(28);
  const height = Math.abs(rawHeight);
  const rowSize = Math.ceil((width * bits) / 32) * 4;
  const rgb = Buffer.alloc(width * height * 3);
  const paletteAt = 14 + bytes.readUInt32LE(14);
  for (let y = 0; y < height; ++y) {
    const row = offset + (rawHeight > 0 ? height - 1 - y : y) * rowSize;
    for (let x = 0; x < width; ++x) {
      let b, g, r;
      if (bits === 24) {
        [b, g, r] = [bytes[row + 3 * x], bytes[row + 3 * x + 1], bytes[row + 3 * x + 2]];
      } else if (bits === 8) {
        const p = paletteAt + 4 * bytes[row + x];
        [b, g, r] = [bytes[p], bytes[p + 1], bytes[p + 2]];
      } else {
        throw new Error(bits + '-bit BMP');
      }
      rgb.set([r, g, b], 3 * (y * width + x));
    }
  }
  return { width, height, rgb };
}

// The picture a screen shows of a BMP the game wrote from its 16-bit page
// (the game's default mode): the file widens the 5- and 6-bit components by
// shifting alone, the screen by repeating their top bits (31 -> 255).
export function shownFrom16BitBmp(picture) {
  const rgb = Buffer.from(picture.rgb);
  for (let i = 0; i < rgb.length; i += 3) {
    rgb[i] |= rgb[i] >> 5;
    rgb[i + 1] |= rgb[i + 1] >> 6;
    rgb[i + 2] |= rgb[i + 2] >> 5;
  }
  return { width: picture.width, height: picture.height, rgb };
}

// How many pixels of the canvas (RGBA) differ from the picture (RGB) in the
// rectangle x, y, width, height (default: the whole canvas).
export function mismatches(canvas, picture, box) {
  const { x = 0, y = 0, width = canvas.width, height = canvas.height } = box || {};
  let count = 0;
  for (let row = y; row < y + height; ++row) {
    for (let col = x; col < x + width; ++col) {
      const c = 4 * (row * canvas.width + col);
      const p = 3 * (row * picture.width + col);
      if (
        canvas.rgba[c] !== picture.rgb[p] ||
        canvas.rgba[c + 1] !== picture.rgb[p + 1] ||
        canvas.rgba[c + 2] !== picture.rgb[p + 2]
      ) {
        ++count;
      }
    }
  }
  return count;
}
