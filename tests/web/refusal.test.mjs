// A refusal the board makes before it reads a body (too large, wrong
// method) must reach a browser's fetch as its status, not as a network
// error: the board reads and drops the body before it answers, so Chromium,
// which sends the whole body before it reads, is never reset mid-upload.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { test } from 'node:test';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason() || (existsSync(h.boardProgram) ? false : 'needs ' + h.boardProgram);

let board;
const session = useBrowser(skip, {
  prepare: async (s) => {
    board = await h.startBoard(s.own(h.freshFolder('refusal')));
  },
});

test('refusals before the body is read reach fetch as statuses', { skip }, async (t) => {
  t.after(() => board && board.stop());
  const page = session.context.pages()[0] || (await session.context.newPage());
  // A page of the board's own origin, so fetch reads every answer.
  await page.goto(board.url + 'api/health');
  const cases = [
    { method: 'POST', path: 'api/runs', bytes: 9 << 20, status: 413 },
    { method: 'PUT', path: 'api/runs', bytes: 7 * 1024, status: 405 },
    { method: 'POST', path: 'api/sessions', bytes: 5 * 1024, status: 413 },
  ];
  for (const c of cases) {
    const got = await page.evaluate(async ({ method, path, bytes }) => {
      try {
        const r = await fetch('/' + path, { method, body: new Uint8Array(bytes) });
        return { status: r.status, text: await r.text() };
      } catch (e) {
        return { status: 0, text: String(e) };
      }
    }, c);
    assert.equal(got.status, c.status, `${c.method} /${c.path} of ${c.bytes} bytes: ${got.text}`);
  }
});
