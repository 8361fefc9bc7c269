// The page's side of a score board (plimbo-board), loaded before page.js,
// which calls plimboBoard.prepare(Module, args) before it loads the game.
//
// Served by a board (GET api/health at the page's own address answers as
// one), the page: gives the game --board, so that the game records every
// session and hands over each game that enters a table (Module.plimboBoardRun,
// from the browser back end); asks for a session when each game starts;
// sends the runs; and shows the board's all-time and today's tables beside
// the picture, each row with a Watch link. Served by anything else it does
// nothing and sends nothing.
//
// ?watch=ID plays that run's recording (api/runs/ID/replay) in the page at
// its own pace, marked "Replay", with Pause and Fast buttons. ?daily plays
// the day's challenge (--daily).
//
// Everything the board says is shown as text (textContent), never as markup.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const kModes = [
    ['classic', 'Classic'],
    ['one-screen', 'One Screen'],
  ];
  const kWatchFile = '/watch.plimbo-replay';

  // What the page and its tests can read.
  const board = (window.plimboBoard = {
    served: false,
    token: '', // the session the last run went with
    answers: [], // the board's answer to each run sent, as received
    tables: {}, // 'classic' / 'classic@YYYY-MM-DD': the entries shown
    watching: null, // the run being watched: { id, result }
  });

  // The board's address: the folder the page is served from.
  const base = new URL('.', location.href);
  const api = (path) => new URL('api/' + path, base).href;

  function today() {
    return new Date().toISOString().slice(0, 10);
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
      return { status: response.status, body: body };
    } catch (e) {
      return { status: 0, body: null, error: String(e) };
    } finally {
      clearTimeout(timer);
    }
  }

  // --- Beside the picture ------------------------------------------------------

  let panel = null;
  let statusLine = null;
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
    tablesPart = element('div', undefined, 'board-tables');
    const legend = element('p', '\u2713 played in real time \u00b7 ? pace not checked', 'board-legend');
    panel.append(back, statusLine, tablesPart, legend);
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
    let section = panel.querySelector('section[data-table="' + key + '"]');
    if (!section) {
      section = element('section');
      section.dataset.table = key;
      tablesPart.append(section);
    }
    return section;
  }

  function showTable(mode, title, day, entries) {
    const key = day ? mode + '@' + day : mode;
    board.tables[key] = entries;
    const section = tableSection(key);
    section.replaceChildren(element('h2', title + (day ? ' today' : ' all time')));
    if (entries.length === 0) {
      section.append(element('p', 'No runs yet.', 'board-empty'));
      return;
    }
    const list = element('ol');
    for (const entry of entries) {
      const row = element('li');
      row.dataset.id = String(entry.id);
      row.append(
        element('span', String(entry.rank), 'board-rank'),
        element('span', String(entry.name), 'board-name'),
        element('span', String(entry.score), 'board-score'),
      );
      // Explained by the legend under the tables (a phone cannot hover).
      const checked = entry.pace === 'checked';
      const mark = element('span', checked ? '\u2713' : '?', 'board-mark ' + (checked ? 'board-checked' : 'board-unchecked'));
      mark.setAttribute('aria-label', checked ? 'played in real time' : 'pace not checked');
      row.append(mark);
      const watch = element('a', 'Watch', 'board-watch');
      watch.href = '?watch=' + encodeURIComponent(String(entry.id));
      row.append(watch);
      list.append(row);
    }
    section.append(list);
  }

  async function refreshTables() {
    const day = today();
    for (const [mode, title] of kModes) {
      for (const d of [null, day]) {
        const answer = await fetchJson('tables/' + mode + (d ? '?day=' + d : ''));
        if (answer.status === 200 && answer.body && Array.isArray(answer.body.entries)) {
          showTable(mode, title, d, answer.body.entries);
        }
      }
    }
    console.log('plimbo: board tables shown');
  }

  // --- Sending ----------------------------------------------------------------

  // A session proves a run's pace once, measured from when it was given to
  // the span of the recording sent with it. The game records the page's
  // whole session from its start, so the first run goes with the session
  // asked for as the page starts; later ones with their own game's.
  let startToken = '';
  let startTokenUsed = false;
  let gameToken = '';
  async function askSession(atStart) {
    const answer = await fetchJson('sessions', { method: 'POST' });
    const token =
      answer.status === 201 && answer.body && typeof answer.body.token === 'string'
        ? answer.body.token
        : '';
    if (atStart === true) startToken = token;
    else gameToken = token;
  }
  function runToken() {
    const token = startTokenUsed ? gameToken : startToken;
    startTokenUsed = true;
    return token;
  }

  let sending = Promise.resolve();
  function sendRun(bytes) {
    // One at a time, in the order the games ended.
    sending = sending.then(async () => {
      say('Board: sending...');
      const token = runToken();
      board.token = token;
      const query = token ? '?session=' + encodeURIComponent(token) : '';
      const answer = await fetchJson('runs' + query, {
        method: 'POST',
        headers: { 'Content-Type': 'application/octet-stream' },
        body: bytes,
      }, 30000);
      board.answers.push({ status: answer.status, body: answer.body });
      if (answer.status === 201 && answer.body && Number.isInteger(answer.body.rank)) {
        say('Board: #' + answer.body.rank);
      } else if (answer.status === 0) {
        say('Board: not reached');
      } else {
        const why = answer.body && typeof answer.body.error === 'string' ? answer.body.error : '';
        say('Board: refused (' + (why || 'status ' + answer.status) + ')');
      }
      console.log('plimbo: board answered ' + answer.status);
      await refreshTables();
    });
  }

  // --- Watching a run ------------------------------------------------------------

  function showReplayBar(id) {
    showPanel();
    const bar = element('div');
    bar.id = 'replay';
    const marker = element('strong', 'Replay', 'replay-marker');
    const pause = element('button', 'Pause');
    pause.type = 'button';
    pause.id = 'replay-pause';
    const fast = element('button', 'Fast');
    fast.type = 'button';
    fast.id = 'replay-fast';
    const result = element('p', '', 'replay-result');
    const back = element('a', 'Play the game');
    back.href = location.pathname;
    bar.append(marker, pause, fast, result, back);
    panel.prepend(bar);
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
    board.watching = { id: id, result: '' };
    return result;
  }

  async function prepareWatch(Module, args, id) {
    const result = showReplayBar(id);
    say('Run ' + id);
    let bytes;
    try {
      const response = await fetch(api('runs/' + encodeURIComponent(id) + '/replay'));
      if (!response.ok) throw new Error('status ' + response.status);
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      result.textContent = 'This run cannot be fetched (' + e.message + ').';
      throw e; // the game is not started
    }
    Module.plimboWatch = bytes;
    args.push('--playback', kWatchFile);
    // The playback's verdict is the program's own line.
    const print = Module.print;
    Module.print = (line) => {
      if (/^(verified|diverged|playback stopped)/.test(line)) {
        result.textContent = line;
        board.watching.result = line;
      }
      if (print) print(line);
    };
    const printErr = Module.printErr;
    Module.printErr = (line) => {
      if (/^not verified/.test(line) || line.indexOf(kWatchFile) === 0) {
        result.textContent = line;
        board.watching.result = line;
      }
      if (printErr) printErr(line);
    };
  }

  // --- Before the game loads -------------------------------------------------------

  async function detect() {
    const answer = await fetchJson('health', {}, 3000);
    return answer.status === 200 && answer.body !== null && typeof answer.body === 'object' &&
      'version' in answer.body && 'database' in answer.body;
  }

  board.prepare = async function (Module, args) {
    const watch = params.get('watch');
    if (watch) {
      await prepareWatch(Module, args, watch);
      return;
    }
    if (params.has('daily')) args.push('--daily');
    if (!(await detect())) return;
    board.served = true;
    args.push('--board', base.href);
    Module.plimboBoardGame = () => askSession(false);
    Module.plimboBoardRun = sendRun;
    say('Scores go to this board.');
    // Neither holds up the game: the first run comes long after.
    askSession(true);
    refreshTables();
  };
})();
