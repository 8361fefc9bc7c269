// What the web back end asks of the page, in the module's own scope (linked
// with --js-library). The page's script (web/page.js) supplies the hooks
// named Module.plimbo*; everything that needs the file system is here.
mergeInto(LibraryManager.library, {
  // Saves to data/ go to the browser's storage one sync at a time: saves
  // made while one runs are synced together once it has finished, so the
  // last save is always kept.
  $PlimboStore: {
    busy: false,
    names: [],
    sync: function (name) {
      PlimboStore.names.push(name);
      if (!PlimboStore.busy) PlimboStore.run();
    },
    run: function () {
      PlimboStore.busy = true;
      var names = PlimboStore.names;
      PlimboStore.names = [];
      FS.syncfs(false, function (error) {
        PlimboStore.busy = false;
        if (Module.plimboStored) Module.plimboStored(names, error ? String(error) : '');
        if (PlimboStore.names.length) PlimboStore.run();
      });
    },
  },

  // The game's one sleep. A timer that fires inside another timer's turn
  // waits at least 4 ms however short it was asked to be, which would make
  // every short wait of the game late: the timer only posts a message, and
  // the game wakes in that message's turn, from which its next timer starts
  // afresh. Timers keep whole milliseconds: the sleep rounds up, so it never
  // ends short of what the game asked (the game meets a reading it must not
  // pass by asking for less, then for single turns). An event (a key, a
  // tap) ends the sleep at once.
  $PlimboWake: {
    channel: null,
    wake: null,
    timer: 0,
    post: function () {
      PlimboWake.channel.port2.postMessage(0);
    },
    after: function (ms, wake) {
      if (!PlimboWake.channel) {
        PlimboWake.channel = new MessageChannel();
        PlimboWake.channel.port1.onmessage = function () {
          var w = PlimboWake.wake;
          PlimboWake.wake = null;
          if (w) w();
        };
      }
      PlimboWake.wake = wake;
      if (ms < 0) return; // until an event
      if (ms === 0) {
        PlimboWake.post();
        return;
      }
      PlimboWake.timer = setTimeout(function () {
        PlimboWake.timer = 0;
        PlimboWake.post();
      }, Math.ceil(ms));
    },
    now: function () {
      if (!PlimboWake.wake) return;
      if (PlimboWake.timer) clearTimeout(PlimboWake.timer);
      PlimboWake.timer = 0;
      PlimboWake.post();
    },
  },

  plimbo_web_sleep__deps: ['$PlimboWake'],
  plimbo_web_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      PlimboWake.after(ms, wakeUp);
    });
  },

  plimbo_web_wake__deps: ['$PlimboWake'],
  plimbo_web_wake: function () {
    PlimboWake.now();
  },

  plimbo_web_new_player: function () {
    return Module.plimboNewPlayer === true ? 1 : 0;
  },

  plimbo_web_started: function (scripted) {
    if (Module.plimboStarted) Module.plimboStarted(scripted !== 0);
  },

  plimbo_web_draw: function (rgba, width, height) {
    var canvas = Module.canvas;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      Module.plimboContext = null;
      if (Module.plimboResized) Module.plimboResized(width, height);
    }
    if (!Module.plimboContext) Module.plimboContext = canvas.getContext('2d');
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    Module.plimboContext.putImageData(new ImageData(pixels, width, height), 0, 0);
    if (Module.plimboDrawn) Module.plimboDrawn();
  },

  plimbo_web_screenshot: function (path) {
    var name = UTF8ToString(path);
    var bytes = null;
    try {
      bytes = FS.readFile(name);
    } catch (e) {
      // No picture written (no writer, or the write failed): the canvas only.
    }
    if (Module.plimboScreenshot) Module.plimboScreenshot(name, bytes);
  },

  plimbo_web_saved__deps: ['$PlimboStore'],
  plimbo_web_saved: function (path) {
    var name = UTF8ToString(path);
    if (/(^|\/)snapshot\.bmp$/.test(name)) {
      if (Module.plimboOffer) Module.plimboOffer('snapshot.bmp', FS.readFile(name), 'image/bmp');
      return;
    }
    if (/^\/screenshots\/[^\/]+\.png$/.test(name)) {
      if (Module.plimboOffer) Module.plimboOffer(name.slice(13), FS.readFile(name), 'image/png');
      return;
    }
    if (Module.plimboKeepData === true) {
      PlimboStore.sync(name);
    } else if (Module.plimboNotStored) {
      Module.plimboNotStored(name);
    }
  },

  plimbo_web_paused: function (paused) {
    if (Module.plimboPaused) Module.plimboPaused(paused !== 0);
  },

  plimbo_web_typing: function (on) {
    if (Module.plimboTyping) Module.plimboTyping(on !== 0);
  },

  plimbo_web_recorded: function (title) {
    if (Module.plimboRecorded) Module.plimboRecorded(UTF8ToString(title));
  },

  plimbo_web_ended: function (status, message, detail) {
    if (Module.plimboEnded) Module.plimboEnded(status, UTF8ToString(message), UTF8ToString(detail));
  },
});
