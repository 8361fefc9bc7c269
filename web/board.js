// The page's side of a score board (plimbo-board), loaded before page.js,
// which calls plimboBoard.prepare(Module, args) before it loads the game.
//
// Served by a board (GET api/health at the page's own address answers as
// one), the page: gives the game --board, so that the game records every
// session and hands over each completed game (Module.plimboBoardRun, from
// the browser back end); asks for a session as each game starts and hands it
// to the game, which records it; keeps every run in the browser's own
// storage until the board has answered it (sent again at the next load);
// and shows the board's tables below the play area, each row with a Watch
// link. Served by anything else it does nothing and sends nothing.
//
// ?daily plays the day's challenge (--daily), on the board's seed of the day
// when a board serves the page. ?watch=ID plays that run's recording
// (api/runs/ID/replay) in the page at its own pace, marked "Replay", with
// Pause, Fast and Close buttons; nothing of the watcher's reaches it.
//
// Everything the board says is shown as text (textContent), never as markup.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const kModes = [
    ['classic', 'Classic'],
    ['one-screen', 'One Screen'],
  ];
  const kModeTitle = Object.fromEntries(kModes);
  const kWatchFile = '/watch.plimbo-replay';
  // Runs kept for the board at most (the oldest goes first).
  const kKeptRuns = 20;

  // What the page and its tests can read.
  const board = (window.plimboBoard = {
    served: false,
    daily: params.has('daily'),
    token: '', // the session the last run went with
    answers: [], // the board's answer to each run sent, as received
    tables: {}, // 'one-screen', 'one-screen day=D', 'one-screen played=D': the entries shown
    mine: [], // the player's own runs the board took, newest last: { id, mode, score, rank }
    watching: null, // the run being watched: { id, run, result }
  });

  // The board's address: the folder the page is served from.
  const base = new URL('.', location.href);
  const api = (path) => new URL('api/' + path, base).href;

  function utcDay(ms) {
    return new Date(ms).toISOString().slice(0, 10);
  }

  async function fetchJson(path, options = {}, ms = 10000) {
    const stop = new AbortController();
    const timer = setTimeout(() => stop.abort(), ms);
    try {
      const response = await fetch(api(path), { ...options, signal: stop.signal });
      let body = null;
      try {
        body = await response.json();
      } catch (e) {
        body = null;
      }
      return { status: response.status, body: body, retryAfter: Number(response.headers.get('Retry-After')) || 0 };
    } catch (e) {
      return { status: 0, body: null, error: String(e) };
    } finally {
      clearTimeout(timer);
    }
  }

  // --- The panel ---------------------------------------------------------------

  let panel = null;
  let statusLine = null;
  let minePart = null;
  let tablesPart = null;

  function element(tag, text, className) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }

  function showPanel() {
    if (panel) return panel;
    panel = element('aside');
    panel.id = 'board';
    panel.setAttribute('aria-label', 'Score board');
    // Below the play area, a way back up to it.
    const back = element('button', 'Back to the game', 'board-back');
    back.type = 'button';
    back.addEventListener('click', () => window.scrollTo(0, 0));
    statusLine = element('p', '', 'board-status');
    statusLine.setAttribute('role', 'status');
    minePart = element('div', undefined, 'board-mine-list');
    tablesPart = element('div', undefined, 'board-tables');
    const legend = element('p', '\u2713 played in real time \u00b7 ? pace not checked', 'board-legend');
    panel.append(back, statusLine, minePart, tablesPart, legend);
    document.body.append(panel);
    // page.js puts the panel beside the picture or below it, and refits the
    // picture to the room left.
    window.dispatchEvent(new Event('resize'));
    return panel;
  }

  function say(text) {
    showPanel();
    statusLine.textContent = text;
  }

  function tableSection(key) {
    let section = tablesPart.querySelector('section[data-table="' + key + '"]');
    if (!section) {
      section = element('section');
      section.dataset.table = key;
      tablesPart.append(section);
    }
    return section;
  }

  function watchLink(id) {
    const watch = element('a', 'Watch', 'board-watch');
    watch.href = '?watch=' + encodeURIComponent(String(id));
    return watch;
  }

  function showTable(key, title, entries) {
    board.tables[key] = entries;
    const section = tableSection(key);
    section.replaceChildren(element('h2', title));
    if (entries.length === 0) {
      section.append(element('p', 'No runs yet.', 'board-empty'));
      return;
    }
    const list = element('ol');
    const mine = new Set(board.mine.map((m) => m.id));
    for (const entry of entries) {
      const row = element('li', undefined, mine.has(String(entry.id)) ? 'board-own' : '');
      row.dataset.id = String(entry.id);
      // Explained by the legend under the tables (a phone cannot hover).
      const checked = entry.pace === 'checked';
      const mark = element('span', checked ? '\u2713' : '?', 'board-mark ' + (checked ? 'board-checked' : 'board-unchecked'));
      mark.setAttribute('aria-label', checked ? 'played in real time' : 'pace not checked');
      row.append(
        element('span', String(entry.rank), 'board-rank'),
        element('span', String(entry.name), 'board-name'),
        element('span', String(entry.score), 'board-score'),
        mark,
        watchLink(entry.id),
      );
      list.append(row);
    }
    section.append(list);
  }

  // The daily challenge's tables of today and yesterday, the runs played
  // today whatever their level, and all time; the daily ones first in a
  // daily game.
  function tablesWanted() {
    const now = Date.now();
    const today = utcDay(now);
    const yesterday = utcDay(now - 86400000);
    const daily = [
      ['day=' + today, 'daily challenge ' + today],
      ['day=' + yesterday, 'daily challenge ' + yesterday],
    ];
    const others = [
      ['', 'all time'],
      ['played=' + today, 'played today'],
    ];
    const wanted = [];
    for (const [query, words] of board.daily ? [...daily, ...others] : [...others, ...daily]) {
      for (const [mode, title] of kModes) {
        wanted.push({ key: mode + (query ? ' ' + query : ''), path: 'tables/' + mode + (query ? '?' + query : ''), title: title + ', ' + words });
      }
    }
    return wanted;
  }

  let refreshing = null;
  function refreshTables() {
    // One refresh at a time; one asked for meanwhile runs after it.
    const run = async () => {
      for (const t of tablesWanted()) {
        const answer = await fetchJson(t.path);
        if (answer.status === 200 && answer.body && Array.isArray(answer.body.entries)) {
          showTable(t.key, t.title, answer.body.entries);
        } else if (answer.status === 404) {
          showTable(t.key, t.title, []); // a day before the board's first
        }
      }
      console.log('plimbo: board tables shown');
    };
    refreshing = (refreshing || Promise.resolve()).then(run, run);
    return refreshing;
  }

  // The player's own runs the board took, each with its share link.
  function showMine() {
    minePart.replaceChildren();
    for (const run of board.mine.slice(-3).reverse()) {
      const line = element('p', undefined, 'board-mine');
      const link = new URL('?watch=' + encodeURIComponent(run.id), new URL(location.pathname, location.href)).href;
      const share = element('a', 'Share', 'board-share');
      share.href = link;
      share.addEventListener('click', (e) => {
        e.preventDefault();
        shareLink(link, share);
      });
      line.append(
        element('span', 'Yours: ' + (kModeTitle[run.mode] || run.mode) + ' ' + run.score + (run.rank ? ', #' + run.rank : '') + ' '),
        watchLink(run.id),
        element('span', ' '),
        share,
      );
      minePart.append(line);
    }
  }

  function shareLink(link, where) {
    const done = (words) => {
      where.textContent = words;
      setTimeout(() => (where.textContent = 'Share'), 3000);
    };
    if (navigator.share) {
      navigator.share({ title: 'Plimbo', url: link }).catch(() => {});
    } else if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(link).then(() => done('Link copied'), () => done(link));
    } else {
      done(link);
    }
  }

  // --- Handing things to the game ----------------------------------------------

  let Mod = null; // the module, once prepare has it
  let started = false; // the game runs: what waits can be handed over
  const waiting = {};

  function handToGame(what) {
    Object.assign(waiting, what);
    if (!started || !Mod || !Mod._plimbo_web_board_arrived) return;
    Mod.plimboBoardWaiting = waiting;
    Mod._plimbo_web_board_arrived();
  }

  function boardName() {
    if (!Mod || !Mod._plimbo_web_board_name) return '';
    const at = Mod._plimbo_web_board_name();
    let name = '';
    for (let i = at; Mod.HEAPU8[i] !== 0 && name.length < 16; ++i) name += String.fromCharCode(Mod.HEAPU8[i]);
    return name;
  }

  // --- Sessions and the day's seed ---------------------------------------------

  // A session for each game, asked as it starts and handed to the game,
  // which records it: the run of that game is sent with it. A run goes with
  // the last session handed over since the previous run.
  let sinceLastRun = '';
  async function askSession() {
    const answer = await fetchJson('sessions', { method: 'POST' });
    if (answer.status === 201 && answer.body && typeof answer.body.token === 'string') {
      sinceLastRun = answer.body.token;
      handToGame({ token: answer.body.token });
    }
  }

  let dailyDay = '';
  async function askDaily() {
    const answer = await fetchJson('daily', {}, 5000);
    const b = answer.body;
    if (answer.status === 200 && b && typeof b.day === 'string' && Number.isInteger(b.seed)) {
      dailyDay = b.day;
      handToGame({ day: b.day, seed: b.seed });
      if (window.plimbo && window.plimbo.showDaily) window.plimbo.showDaily(b.day);
      console.log('plimbo: daily seed ' + b.day);
    }
  }

  function gameStarted() {
    askSession();
    // A daily game after midnight plays the new day's level.
    if (board.daily && dailyDay && dailyDay !== utcDay(Date.now())) askDaily();
  }

  // --- The runs kept until the board has answered ------------------------------

  // IndexedDB: a run is written before it is sent and removed once the board
  // answered it for good, so a reload, a closed tab or a lost network never
  // loses it. Without storage (a private window) runs are sent from memory.
  let db = null;
  function openStore() {
    return new Promise((resolve) => {
      let request;
      try {
        request = indexedDB.open('plimbo-board', 1);
      } catch (e) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => request.result.createObjectStore('runs', { keyPath: 'key', autoIncrement: true });
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
    });
  }

  function storeCall(mode, work) {
    return new Promise((resolve) => {
      if (!db) {
        resolve(null);
        return;
      }
      const t = db.transaction('runs', mode);
      const result = work(t.objectStore('runs'));
      t.oncomplete = () => resolve(result.result !== undefined ? result.result : null);
      t.onerror = t.onabort = () => resolve(null);
    });
  }

  const memory = []; // the runs of a page without storage
  async function keepRun(run) {
    if (!db) {
      memory.push(run);
      return;
    }
    run.key = await storeCall('readwrite', (s) => s.add(run));
    const all = await keptRuns();
    for (const old of all.slice(0, Math.max(0, all.length - kKeptRuns))) await dropRun(old);
  }

  async function keptRuns() {
    if (!db) return memory.slice();
    return (await storeCall('readonly', (s) => s.getAll())) || [];
  }

  async function dropRun(run) {
    if (!db) {
      memory.splice(memory.indexOf(run), 1);
      return;
    }
    await storeCall('readwrite', (s) => s.delete(run.key));
  }

  // The board's reason for not counting a run, as a player reads it: the
  // playback's technical words become a sentence.
  function refusal(why) {
    const at = /^diverged at wait \d+ \((?:(\d+):)?(\d+):(\d\d)/.exec(why);
    if (at) {
      const [, hours, minutes, seconds] = at;
      const when = hours ? hours + ':' + minutes.padStart(2, '0') + ':' + seconds : Number(minutes) + ':' + seconds;
      return 'this recording does not match the game (at ' + when + ')';
    }
    if (/^diverged/.test(why)) return 'this recording does not match the game';
    if (/^not verified: .*cut short/.test(why)) return 'the recording is cut short';
    if (/^not verified/.test(why)) return 'the recording is damaged';
    if (/no game of the recording was completed/.test(why)) return 'the game was not finished';
    if (/^recorded by plimbo /.test(why)) return 'it was played with another version of the game than the board ranks';
    if (/^name must be/.test(why)) return 'the board name is not a name the game could type';
    return why;
  }

  // What the player reads about a run, from the board's answer.
  function words(answer, run) {
    const b = answer.body || {};
    const why = typeof b.error === 'string' ? refusal(b.error) : '';
    switch (answer.status) {
      case 201:
      case 200: {
        const mode = kModeTitle[b.mode] || 'your';
        let text = 'Sent: ' + mode + ' ' + b.score + ' is #' + b.rank + ' on the board';
        if (b.day && Number.isInteger(b.day_rank)) text += ', #' + b.day_rank + ' of the daily challenge ' + b.day;
        if (b.pace !== 'checked') {
          text += run.token ? ' (pace not checked)' : ' (pace not checked: the board gave no session for this game)';
        }
        return text + '.';
      }
      case 0:
        return 'Not sent: the board did not answer. It will be sent next time.';
      case 429:
      case 503:
        return 'Not sent yet: the board is busy. It will be sent next time.';
      case 422:
        return 'Not counted: ' + (why || 'the recording does not match the game') + '.';
      case 413:
        return 'Not counted: the recording is too long for the board.';
      default:
        if (answer.status >= 500) return 'Not sent: the board had a fault. It will be sent next time.';
        return 'Not counted: ' + (why || 'the board refused it (status ' + answer.status + ')') + '.';
    }
  }

  board.words = words;

  const retryable = (status) => status === 0 || status === 429 || status >= 500;

  // One at a time, oldest first; what the panel says is about the newest
  // run, the last game played.
  let newest = 0; // the serial of the last game's run
  let serial = 0;
  let sending = Promise.resolve();
  function sendKept() {
    sending = sending.then(async () => {
      const runs = await keptRuns();
      for (const run of runs) {
        const last = run.serial === newest;
        if (last) say('Sending your game\u2026');
        const query = new URLSearchParams();
        if (run.token) query.set('session', run.token);
        const name = run.name || boardName();
        if (name) query.set('name', name);
        const q = query.toString();
        board.token = run.token || '';
        const answer = await fetchJson('runs' + (q ? '?' + q : ''), {
          method: 'POST',
          headers: { 'Content-Type': 'application/octet-stream' },
          body: run.bytes,
        }, 150000);
        board.answers.push({ status: answer.status, body: answer.body });
        console.log('plimbo: board answered ' + answer.status);
        if (last || runs.length === 1) say(words(answer, run));
        if (retryable(answer.status)) {
          // Kept for the next load; the rest wait behind it.
          const left = (await keptRuns()).length;
          if (left > 1) say(statusLine.textContent + ' ' + left + ' games wait to be sent.');
          break;
        }
        await dropRun(run);
        const b = answer.body;
        if ((answer.status === 201 || answer.status === 200) && b && typeof b.id === 'string') {
          board.mine.push({ id: b.id, mode: b.mode, score: b.score, rank: b.rank });
          showMine();
        }
      }
      await refreshTables();
    });
    return sending;
  }

  async function runRecorded(bytes) {
    const run = { bytes: bytes, token: sinceLastRun, name: '', at: Date.now(), serial: ++serial };
    sinceLastRun = '';
    // Stamped with the page's load, so that an older load's runs are never
    // taken for this game's.
    run.serial = pageStamp + ':' + run.serial;
    newest = run.serial;
    run.name = boardName();
    showPanel();
    say('Keeping your game for the board\u2026');
    await keepRun(run);
    sendKept();
  }
  const pageStamp = String(Date.now()) + Math.random().toString(16).slice(2, 6);

  // --- Watching a run ----------------------------------------------------------

  // The watch controls take the place of the game's keys beside the
  // picture; who played and the verdict are in the panel.
  function showReplayBar() {
    showPanel();
    const bar = element('div');
    bar.id = 'replay';
    const marker = element('strong', 'Replay', 'replay-marker');
    const who = element('p', '', 'replay-who');
    const pause = element('button', 'Pause');
    pause.type = 'button';
    pause.id = 'replay-pause';
    const fast = element('button', 'Fast');
    fast.type = 'button';
    fast.id = 'replay-fast';
    const close = element('button', 'Close');
    close.type = 'button';
    close.id = 'replay-close';
    close.addEventListener('click', () => location.assign(location.pathname));
    const result = element('p', '', 'replay-result');
    result.setAttribute('role', 'status');
    bar.append(marker, who, result);
    panel.prepend(bar);
    const controls = document.getElementById('controls');
    for (const b of controls.querySelectorAll('button')) b.hidden = b.id !== 'fullscreen' && b.id !== 'show-board';
    controls.prepend(pause, fast, close);
    let paused = false;
    let quick = false;
    const apply = () => {
      if (window.Module && Module._plimbo_web_replay_controls) {
        Module._plimbo_web_replay_controls(paused ? 1 : 0, quick ? 1 : 0);
      }
      pause.textContent = paused ? 'Go on' : 'Pause';
      fast.textContent = quick ? 'Normal' : 'Fast';
      pause.setAttribute('aria-pressed', String(paused));
      fast.setAttribute('aria-pressed', String(quick));
    };
    pause.addEventListener('click', () => {
      paused = !paused;
      apply();
    });
    fast.addEventListener('click', () => {
      quick = !quick;
      apply();
    });
    return { who, result };
  }

  function runWords(run) {
    const mode = kModeTitle[run.mode] || run.mode;
    let text = String(run.name || 'Someone') + ', ' + mode + ' ' + run.score + ', #' + run.rank + ' on the board';
    if (run.day) text += ', daily challenge ' + run.day;
    else if (typeof run.when === 'string') text += ', ' + run.when.slice(0, 10);
    return text;
  }

  function notFetched(status) {
    if (status === 404) return 'This run is not on the board: the link may be wrong, or the run was removed.';
    if (status === 410) return 'This run\u2019s recording is no longer kept by the board.';
    if (status === 0) return 'The board did not answer. Try the link again later.';
    return 'The board could not give this run (status ' + status + '). Try the link again later.';
  }

  async function prepareWatch(Module, args, id) {
    const bar = showReplayBar();
    board.watching = { id: id, run: null, result: '' };
    say('');
    const info = await fetchJson('runs/' + encodeURIComponent(id));
    if (info.status !== 200 || !info.body) {
      bar.result.textContent = notFetched(info.status);
      throw new Error(bar.result.textContent);
    }
    const run = info.body;
    board.watching.run = run;
    bar.who.textContent = runWords(run);
    let bytes;
    let status = 0;
    try {
      const response = await fetch(api('runs/' + encodeURIComponent(id) + '/replay'));
      status = response.status;
      if (!response.ok) throw new Error('status ' + response.status);
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      bar.result.textContent = notFetched(status);
      throw new Error(bar.result.textContent);
    }
    Module.plimboWatch = bytes;
    Module.plimboWatching = true;
    args.push('--playback', kWatchFile);
    // The playback's verdict is the program's own line; the page says it in
    // one line with who played, the score, the rank and the day.
    const verdict = (line) => {
      const verified = /^verified/.test(line);
      const text = (verified ? 'Verified: ' : 'Not verified: ') + runWords(run) + '.';
      bar.result.textContent = text;
      board.watching.result = line;
      Module.plimboWatchEnded = text;
    };
    const print = Module.print;
    Module.print = (line) => {
      if (/^(verified|diverged|playback stopped)/.test(line)) verdict(line);
      if (print) print(line);
    };
    const printErr = Module.printErr;
    Module.printErr = (line) => {
      if (/^not verified/.test(line) || line.indexOf(kWatchFile) === 0) verdict(line);
      if (printErr) printErr(line);
    };
  }

  // --- Before the game loads ---------------------------------------------------

  async function detect() {
    const answer = await fetchJson('health', {}, 3000);
    return answer.status === 200 && answer.body !== null && typeof answer.body === 'object' &&
      'version' in answer.body && 'database' in answer.body;
  }

  board.prepare = async function (Module, args) {
    Mod = Module;
    const watch = params.get('watch');
    if (watch) {
      await prepareWatch(Module, args, watch);
      return;
    }
    if (board.daily) args.push('--daily');
    if (!(await detect())) return;
    board.served = true;
    args.push('--board', base.href);
    Module.plimboBoardGame = gameStarted;
    Module.plimboBoardRun = runRecorded;
    const pageStarted = Module.plimboStarted;
    Module.plimboStarted = (scripted) => {
      if (pageStarted) pageStarted(scripted);
      startedNow();
    };
    say('Scores go to this board.');
    db = await openStore();
    // Runs an earlier visit could not send go now, before anything new.
    if ((await keptRuns()).length > 0) {
      const n = (await keptRuns()).length;
      say(n === 1 ? 'Sending a game kept from your last visit\u2026' : 'Sending ' + n + ' games kept from your last visit\u2026');
      newest = (await keptRuns()).slice(-1)[0].serial;
      sendKept();
    } else {
      refreshTables();
    }
    // The day's seed comes before the first daily game where the board
    // answers at once; a slow board's comes when it comes.
    if (board.daily) await Promise.race([askDaily(), new Promise((r) => setTimeout(r, 3000))]);
    window.addEventListener('online', () => sendKept());
  };

  function startedNow() {
    started = true;
    if (Object.keys(waiting).length > 0) handToGame({});
  }
})();
