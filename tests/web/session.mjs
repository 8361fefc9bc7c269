// The start and end every browser test file shares: before its tests, the
// local server, a fresh profile and Chromium on it; after them, all of it
// stopped and removed, whatever the tests left behind. The record returned
// fills in as the hooks run.
//
//   useBrowser(skip, { prepare, launch })
//     prepare(session)  runs first (a native reference run, say);
//                       session.own(folder) has a folder removed at the end
//     launch            the options for Chromium, or false to start none
import { after, before } from 'node:test';

import * as h from './harness.mjs';

export function useBrowser(skip, { prepare, launch = {} } = {}) {
  const owned = [];
  const session = {
    server: null,
    profile: null,
    context: null,
    own(folder) {
      owned.push(folder);
      return folder;
    },
  };
  before(async () => {
    if (skip) return;
    if (prepare) await prepare(session);
    session.server = await h.startServer();
    session.profile = h.freshFolder('profile');
    if (launch !== false) session.context = await h.launch(session.profile, launch);
  });
  after(async () => {
    if (session.context) await session.context.close();
    if (session.server) session.server.stop();
    if (session.profile) h.removeFolder(session.profile);
    for (const folder of owned) h.removeFolder(folder);
  });
  return session;
}
