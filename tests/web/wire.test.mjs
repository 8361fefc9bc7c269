// The page's files over the wire: the server sends the build's .br or .gz
// copy to a client that accepts it, with the right Content-Encoding, and
// the file itself to one that does not; what arrives decodes to the file.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { get } from 'node:http';
import path from 'node:path';
import { test } from 'node:test';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';

import * as h from './harness.mjs';
import { useBrowser } from './session.mjs';

const skip = h.skipReason();
const session = useBrowser(skip, { launch: false });

function fetchRaw(url, acceptEncoding) {
  return new Promise((resolve, reject) => {
    get(url, { headers: { 'Accept-Encoding': acceptEncoding } }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolve({ headers: response.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

const kCases = [
  { accept: 'gzip, deflate, br', encoding: 'br' },
  { accept: 'gzip', encoding: 'gzip' },
  { accept: 'br;q=0, gzip;q=0.5', encoding: 'gzip' },
  { accept: '', encoding: undefined },
  { accept: 'identity', encoding: undefined },
];

for (const name of ['plimbo.wasm', 'index.html']) {
  test(`${name} is sent as the client accepts it`, { skip }, async () => {
    const file = readFileSync(path.join(h.webDir, name));
    // The build writes both copies where brotli is installed, as CI has it.
    assert.ok(existsSync(path.join(h.webDir, name + '.gz')), name + '.gz was not built');
    for (const c of kCases) {
      if (c.encoding === 'br' && !existsSync(path.join(h.webDir, name + '.br'))) continue;
      const { headers, body } = await fetchRaw(session.server.url + name, c.accept);
      const what = `${name} for "${c.accept}"`;
      assert.equal(headers['content-encoding'], c.encoding, what);
      assert.equal(Number(headers['content-length']), body.length, what);
      const decoded = c.encoding === 'br' ? brotliDecompressSync(body) : c.encoding === 'gzip' ? gunzipSync(body) : body;
      assert.ok(decoded.equals(file), what + ' does not decode to the file');
      if (c.encoding) assert.ok(body.length < file.length, what + ' is no smaller');
    }
  });
}
