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

  // The game's one sleep. Timers keep whole milliseconds: the sleep rounds
  // up, so it never ends short of what the game asked. A wait for a reading
  // of the fine clock the game counts from (exact) is met closer than that:
  // its timer rounds down and the rest, under a millisecond, is waited out
  // on the clock before the game resumes (a look at the clock that comes
  // late loses that time for good). An event (a key, a tap) ends the sleep
  // at once.
  //
  // A timer set inside another timer's turn is nested one level deeper, and
  // from the fifth level on one shorter than 4 ms waits 4 ms: the game
  // resumes straight from its timer while the level is low, and otherwise
  // from a message posted to the page, whose turn is no timer's and starts
  // the count afresh.
  $PlimboWake: {
    channel: null,
    wake: null,
    timer: 0,
    until: 0, // the clock's reading an exact sleep lasts to
    level: 0, // the nesting of the timer whose turn this is (0: none)
    posted: false, // a message is on its way: one is enough
    post: function () {
      if (!PlimboWake.channel) {
        PlimboWake.channel = new MessageChannel();
        PlimboWake.channel.port1.onmessage = function () {
          PlimboWake.posted = false;
          PlimboWake.resume();
        };
      }
      if (PlimboWake.posted) return;
      PlimboWake.posted = true;
      PlimboWake.channel.port2.postMessage(0);
    },
    resume: function () {
      var w = PlimboWake.wake;
      PlimboWake.wake = null;
      if (!w) return;
      var until = PlimboWake.until;
      PlimboWake.until = 0;
      while (until && performance.now() < until) {
        // under a millisecond: the timer's rounding down
      }
      w();
    },
    after: function (ms, wake, exact) {
      PlimboWake.wake = wake;
      PlimboWake.until = exact && ms > 0 ? performance.now() + ms : 0;
      if (ms < 0) return; // until an event
      var whole = exact ? Math.floor(ms) : Math.ceil(ms);
      if (whole === 0) {
        PlimboWake.post();
        return;
      }
      var level = PlimboWake.level + 1;
      PlimboWake.timer = setTimeout(function () {
        PlimboWake.timer = 0;
        if (level > 3) {
          PlimboWake.post();
          return;
        }
        PlimboWake.level = level;
        try {
          PlimboWake.resume();
        } finally {
          PlimboWake.level = 0;
        }
      }, whole);
    },
    now: function () {
      if (!PlimboWake.wake) return;
      if (PlimboWake.timer) clearTimeout(PlimboWake.timer);
      PlimboWake.timer = 0;
      PlimboWake.until = 0;
      PlimboWake.post();
    },
  },

  plimbo_web_sleep__deps: ['$PlimboWake'],
  plimbo_web_sleep: function (ms, exact) {
    return Asyncify.handleSleep(function (wakeUp) {
      PlimboWake.after(ms, wakeUp, exact !== 0);
    });
  },

  plimbo_web_wake__deps: ['$PlimboWake'],
  plimbo_web_wake: function () {
    PlimboWake.now();
  },

  // Gamepads. From the moment a page listens for one, the browser looks for
  // pads about sixty times a second, which costs an idle page more than the
  // rest of it together: the page listens only while someone is at it (for
  // a while after each key, touch, click, scroll or movement of the mouse
  // over it, and after it comes into view) or a pad is connected. A pad
  // picked up after the page was left alone is heard once the player has
  // touched anything else on it.
  $PlimboPads: {
    kQuietMs: 10000,
    listening: false,
    connected: {}, // the indices of pads connected
    count: 0,
    lastSign: 0,
    timer: 0,
    onPad: function (e) {
      var index = e.gamepad ? e.gamepad.index : 0;
      var on = e.type === 'gamepadconnected';
      if (on !== !!PlimboPads.connected[index]) PlimboPads.count += on ? 1 : -1;
      if (on) {
        PlimboPads.connected[index] = true;
      } else {
        delete PlimboPads.connected[index];
      }
      _plimbo_web_pad(index, on ? 1 : 0, PlimboPads.count);
      if (!PlimboPads.count) PlimboPads.sign();
    },
    listen: function (on) {
      if (on === PlimboPads.listening) return;
      PlimboPads.listening = on;
      var change = on ? window.addEventListener : window.removeEventListener;
      change.call(window, 'gamepadconnected', PlimboPads.onPad);
      change.call(window, 'gamepaddisconnected', PlimboPads.onPad);
      if (Module.plimboPadsListening) Module.plimboPadsListening(on);
    },
    // One timer for the quiet time, not one for every movement of the mouse.
    check: function () {
      PlimboPads.timer = 0;
      var left = PlimboPads.lastSign + PlimboPads.kQuietMs - performance.now();
      if (left > 0) {
        PlimboPads.timer = setTimeout(PlimboPads.check, Math.ceil(left));
      } else if (!PlimboPads.count) {
        PlimboPads.listen(false);
      }
    },
    sign: function () {
      if (document.visibilityState === 'hidden') return;
      PlimboPads.lastSign = performance.now();
      PlimboPads.listen(true);
      if (!PlimboPads.timer) PlimboPads.timer = setTimeout(PlimboPads.check, PlimboPads.kQuietMs);
    },
  },

  plimbo_web_pads_start__deps: ['$PlimboPads'],
  plimbo_web_pads_start: function () {
    var types = ['keydown', 'pointerdown', 'pointermove', 'wheel', 'touchstart', 'focus'];
    types.forEach(function (type) {
      window.addEventListener(type, PlimboPads.sign, { capture: true, passive: true });
    });
    document.addEventListener('visibilitychange', PlimboPads.sign);
    PlimboPads.sign(); // the page has just been opened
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
