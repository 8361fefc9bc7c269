// Runs in the module before the game starts (linked with --pre-js): in the
// player's own play data/ lives in the browser's storage (IndexedDB), read
// back before the game opens any file, and a scripted run finds its script
// as a file.
//
// Anything else (a ?script= link someone shared, a playback) runs on a fresh
// game folder in the page's memory alone: it never reads the visitor's
// stored scores and never writes into them, so a link can plant neither
// table entries nor files there.
Module.preRun = [].concat(Module.preRun || []);
Module.preRun.push(function () {
  FS.mkdirTree('/game/data');
  if (Module.plimboKeepData === true) {
    FS.mount(IDBFS, {}, '/game/data');
    addRunDependency('plimbo-data');
    FS.syncfs(true, function (error) {
      // Without storage (a private window may refuse it) the game still runs;
      // its scores last until the page is closed.
      if (error && Module.plimboStored) Module.plimboStored([], String(error));
      // No scores kept yet: a new player, who is shown how to jump.
      Module.plimboNewPlayer = !FS.analyzePath('/game/data/scores.dat').exists;
      removeRunDependency('plimbo-data');
    });
  }
  if (typeof Module.plimboScript === 'string') FS.writeFile('/script.txt', Module.plimboScript);
  // A run to watch (?watch=ID), fetched by web/board.js.
  if (Module.plimboWatch) FS.writeFile('/watch.plimbo-replay', Module.plimboWatch);
});

// The page reads a file the game wrote (a recording) when it offers it.
Module.plimboReadFile = function (name) {
  return FS.readFile(name);
};

// The program ended without the back end saying why (a bad address option,
// a failure before the game started): the page reports it. A main put to
// sleep by Asyncify returns to its caller too, which is no end at all.
Module.quit = function (status, toThrow) {
  if (!Asyncify.currData && Module.plimboExited) Module.plimboExited(status);
  throw toThrow;
};
