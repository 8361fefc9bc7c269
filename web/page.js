// The page around the game: what the address asks for, the picture's size,
// fullscreen, touch controls, messages, and the hooks the game's module
// calls (Module.plimbo*). Loads plimbo.js once the module is described.
//
// Address options: ?seed=N fixes the random seed; ?script=TEXT runs a
// scripted game on the virtual clock, its commands on lines or separated by
// ';' (the same language as the desktop's --headless --script); ?view=full
// shows the whole page; ?stats prints the rates when the game ends; ?record
// records the session from its start, to play back with --playback, and
// offers the recording as a download when the game ends and on the page's
// "Save recording" button.
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const message = document.getElementById('message');
  const params = new URLSearchParams(location.search);

  // What the page and its tests can read: screenshots of a scripted run,
  // the first frame's time, how the game ended.
  const plimbo = (window.plimbo = {
    started: false,
    scripted: false,
    paused: false,
    frames: 0,
    // Key events (presses and releases, from keys, buttons, fingers and
    // pads) the game has had at least one look at.
    keysSeen: 0,
    padsListening: false,
    firstFrameMs: null,
    shots: {},
    stored: [],
    ended: null,
  });

  const args = ['--dir', '/game'];
  if (params.has('seed')) args.push('--seed', params.get('seed'));
  if (params.get('view') === 'full') args.push('--view', 'full');
  if (params.has('stats')) args.push('--stats');
  // Outside the game folder, so that nothing the game stores takes it along.
  const kRecording = '/session.plimbo-replay';
  const recording = params.has('record');
  // Set when the recording is finished: its last game, as one-screen-4135.
  let recordedTitle = '';
  if (recording) args.push('--record', kRecording);
  let script;
  if (params.has('script')) {
    script = params.get('script').split(';').join('\n') + '\n';
    args.push('--headless', '--script', '/script.txt');
  }

  // --- Messages -----------------------------------------------------------

  function say(text, isError, withReload) {
    message.textContent = text;
    message.classList.toggle('error', !!isError);
    if (withReload) {
      const again = document.createElement('button');
      again.type = 'button';
      again.textContent = 'Play again';
      again.addEventListener('click', () => location.reload());
      message.append(document.createElement('br'), again);
    }
    message.hidden = false;
  }

  const errorLines = [];
  function fail(text) {
    if (plimbo.ended) return;
    plimbo.ended = { status: -1, message: text, detail: '' };
    window.plimboNameField.show(false);
    say('The game stopped:\n' + text, true, true);
    console.log('plimbo: ended -1');
  }
  window.addEventListener('error', (e) => {
    // The program's own end unwinds the page's stack: no error of its own.
    if (e.error && e.error.name === 'ExitStatus') {
      e.preventDefault();
      return;
    }
    fail(String(e.message || e));
  });

  // --- Size: the largest that fits, in whole multiples where that is not
  // much smaller ------------------------------------------------------------

  // A whole multiple keeps every pixel the same size. Where the largest
  // that fits is under twice the picture's size and leaves more than a tenth
  // of the room empty (a phone's 390 px against a 320 px picture), the
  // picture fills the room instead, each of its pixels a whole number of
  // screen pixels (nearest neighbour: some rows and columns one screen pixel
  // wider than the rest, every edge still sharp).
  const kWholeAtLeast = 0.9;

  // The picture's CSS size in a room of the stage's size.
  function fitted() {
    const ratio = window.devicePixelRatio || 1;
    // The room to the fraction of a pixel (clientWidth rounds, which would
    // let the picture overhang its room by a part of one).
    const room = stage.getBoundingClientRect();
    const roomW = room.width * ratio;
    const roomH = room.height * ratio;
    const most = Math.min(roomW / canvas.width, roomH / canvas.height);
    let scale = Math.floor(most);
    if (scale < 1 || (scale < kWholeAtLeast * most && scale / ratio < 2)) scale = most;
    return {
      width: Math.floor(canvas.width * scale) / ratio,
      height: Math.floor(canvas.height * scale) / ratio,
    };
  }

  // A score board goes beside the play area only where the picture keeps
  // there the size it has with the board below it; otherwise below, out of
  // the way of the picture and the controls, where the page scrolls to it.
  function placeBoard() {
    if (!document.getElementById('board')) return;
    const body = document.body;
    body.classList.remove('board-beside');
    const below = fitted();
    body.classList.add('board-beside');
    const beside = fitted();
    const besideFits = beside.width >= below.width - 0.5;
    body.classList.toggle('board-beside', besideFits);
    document.getElementById('show-board').hidden = besideFits;
  }

  function fit() {
    placeBoard();
    const size = fitted();
    canvas.style.width = size.width + 'px';
    canvas.style.height = size.height + 'px';
  }
  window.addEventListener('resize', fit);
  // The room changes without the window's size too: the name field opens
  // below the picture, a board panel comes.
  if (window.ResizeObserver) new ResizeObserver(() => fit()).observe(stage);
  window.addEventListener('orientationchange', fit);
  fit();

  // --- Fullscreen: F11, Alt+Enter or the button ---------------------------

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  window.addEventListener('keydown', (e) => {
    if (e.repeat) return;
    if (e.code === 'F11' || (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter'))) {
      e.preventDefault();
      toggleFullscreen();
    }
  });
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  // The daily challenge: every game of it plays the day's level.
  const daily = params.has('daily');
  const dailyButton = document.getElementById('daily');
  dailyButton.textContent = daily ? 'Any level' : 'Daily';
  dailyButton.addEventListener('click', () => location.assign(location.pathname + (daily ? '' : '?daily')));
  const dailyLine = document.getElementById('daily-line');
  // The day the board gives (web/board.js), or the UTC day for practice.
  plimbo.showDaily = (day) => {
    dailyLine.textContent = 'Daily challenge ' + day;
    dailyLine.hidden = false;
  };
  if (daily) plimbo.showDaily(new Date().toISOString().slice(0, 10));

  // The board below the play area, a tap away.
  document.getElementById('show-board').addEventListener('click', () => {
    const panel = document.getElementById('board');
    if (panel) panel.scrollIntoView({ block: 'start' });
  });
  document.addEventListener('fullscreenchange', fit);

  // --- Touch: a finger on the play area is Up (or carries on from a pause);
  // the buttons are keys

  // A run being watched takes nothing of the watcher's but its own buttons.
  function hold(part, code, down) {
    if (plimbo.started && !plimbo.ended && !Module.plimboWatching) Module._plimbo_web_hold(part, code, down ? 1 : 0);
  }
  // Code 0: the game's jump key, or its pause key while play is paused.
  const kFinger = 0;
  const fingers = new Set();
  function fingerUp(e) {
    if (!fingers.delete(e.pointerId)) return;
    hold(e.pointerId, kFinger, false);
  }
  canvas.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse') return;
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    fingers.add(e.pointerId);
    hold(e.pointerId, kFinger, true);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    canvas.addEventListener(type, fingerUp);
  }
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  // Buttons hold their key while pressed; each is a source of its own, so a
  // button and a key held together end only when both let go.
  for (const button of document.querySelectorAll('#controls button[data-code]')) {
    const code = Number(button.dataset.code);
    const part = 0x10000 + code;
    let held = false;
    const up = () => {
      if (!held) return;
      held = false;
      button.classList.remove('held');
      hold(part, code, false);
    };
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault(); // keeps the focus where the keys go
      button.setPointerCapture(e.pointerId);
      held = true;
      button.classList.add('held');
      hold(part, code, true);
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      button.addEventListener(type, up);
    }
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  // --- Downloads ----------------------------------------------------------

  function offer(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type: type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // The recording as it stands: whole when the game has ended; while it
  // plays, up to the last piece written (a playback of that stops there).
  function offerRecording() {
    let bytes;
    try {
      bytes = Module.plimboReadFile(kRecording);
    } catch (e) {
      return; // never started: the reason is on the page already
    }
    const name = recordedTitle ? 'plimbo-' + recordedTitle : 'plimbo';
    offer(name + '.plimbo-replay', bytes, 'application/octet-stream');
    console.log('plimbo: recording offered');
  }
  const save = document.getElementById('save-recording');
  save.hidden = !recording;
  save.addEventListener('click', offerRecording);

  // --- The module ---------------------------------------------------------

  window.Module = {
    canvas: canvas,
    arguments: args,
    thisProgram: 'plimbo',
    plimboScript: script,
    // Only the player's own play keeps its data in the browser's storage;
    // a scripted link runs on a fresh folder of its own (web_pre.js).
    plimboKeepData: script === undefined,
    print: (line) => console.log(line),
    printErr: (line) => {
      if (errorLines.length < 20) errorLines.push(line);
      console.warn(line);
    },
    onAbort: (what) => fail(String(what)),
    // The program ended before the game could say why (a bad address
    // option, a failure at start-up): what it printed is the reason.
    plimboExited: (status) => fail(errorLines[0] || 'The program ended with status ' + status + '.'),
    plimboStarted: (scripted) => {
      plimbo.started = true;
      plimbo.scripted = scripted;
    },
    plimboResized: fit,
    plimboKeysSeen: (count) => {
      plimbo.keysSeen = count;
    },
    // Whether the page listens for gamepads (only while someone is at it).
    plimboPadsListening: (on) => {
      plimbo.padsListening = on;
    },
    plimboDrawn: () => {
      if (plimbo.frames++ === 0) {
        plimbo.firstFrameMs = performance.now();
        message.hidden = true;
        console.log('plimbo: first frame');
      }
    },
    plimboScreenshot: (name, bmp) => {
      const picture = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      plimbo.shots[name] = {
        width: picture.width,
        height: picture.height,
        rgba: base64(new Uint8Array(picture.data.buffer)),
        bmp: bmp ? base64(bmp) : null,
      };
      console.log('plimbo: screenshot ' + name);
    },
    // Only the player's own play offers files: not a scripted link (whose
    // Enter presses would offer snapshots), nor a run being watched.
    plimboOffer: (name, bytes, type) => {
      if (!plimbo.scripted && !Module.plimboWatching) offer(name, bytes, type);
    },
    plimboPaused: (paused) => {
      plimbo.paused = paused;
      console.log(paused ? 'plimbo: paused' : 'plimbo: playing');
    },
    // A scripted run's save stays in the page's memory.
    plimboNotStored: (name) => console.log('plimbo: saved for this page only ' + name),
    plimboStored: (names, error) => {
      if (error) {
        say('Scores cannot be kept in this browser:\n' + error, true, false);
        setTimeout(() => (message.hidden = true), 5000);
        return;
      }
      plimbo.stored.push(...names);
      console.log('plimbo: stored ' + names.join(' '));
    },
    // The program's end gives the keyboard back to typing as it leaves: no
    // name is asked for then.
    plimboTyping: (on) =>
      window.plimboNameField.show(on && !plimbo.ended && !Module.plimboWatching, (c) => Module._plimbo_web_type(c)),
    plimboRecorded: (title) => {
      recordedTitle = title;
    },
    plimboEnded: (status, text, detail) => {
      plimbo.ended = { status: status, message: text, detail: detail };
      window.plimboNameField.show(false);
      console.log('plimbo: ended ' + status);
      if (recording) offerRecording();
      if (Module.plimboWatching) {
        // One line: the verdict, who played, the score, the rank, the day.
        say(Module.plimboWatchEnded || 'The run has ended.', status !== 0 || !Module.plimboWatchEnded, false);
      } else if (text) {
        say('The game stopped:\n' + text + (detail ? '\n' + detail : ''), true, true);
      } else {
        say('The game has ended.', false, true);
      }
    },
  };

  // Installable and playable offline: the worker keeps this build's files.
  // Not where there is no secure origin to register it on (a file: page).
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn('plimbo: no offline copy: ' + e));
    // A copy kept by a worker whose script the address no longer serves
    // (another site took it over): the worker and its copy go, and the
    // address's own page comes (the worker removes itself too, but it cannot
    // reload a page that is still on its way).
    if (navigator.serviceWorker.controller && navigator.onLine) {
      fetch('sw.js', { cache: 'no-store' })
        .then(async (response) => {
          if (response.status !== 404 && response.status !== 410) return;
          for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister();
          for (const name of await caches.keys()) if (name.startsWith('plimbo-')) await caches.delete(name);
          location.reload();
        })
        .catch(() => {}); // offline: the kept copy is what there is
    }
  }

  const loader = document.createElement('script');
  loader.src = 'plimbo.js';
  loader.addEventListener('error', () => fail('plimbo.js could not be loaded.'));
  // A score board serving the page adds its part first (web/board.js).
  const board = window.plimboBoard;
  (board ? board.prepare(window.Module, args) : Promise.resolve()).then(
    () => document.body.append(loader),
    (e) => fail('The run cannot be watched: ' + (e && e.message ? e.message : e)),
  );
})();
