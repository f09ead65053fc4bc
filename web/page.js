// The playground page: the console (input line with history and Tab
// completion, output as the console writes it, tables as grids), the
// operator tree, the save files, and the worker that runs the engine.
// Whatever the engine gives back (cells, names, messages) is put in the
// page as text nodes, never parsed as HTML.
'use strict';

const kHistoryKey = 'dbms-playground-history';
const kHistoryLines = 1000;
const kPageRows = 50;
const kPrompt = 'Enter DBMS Commands: ';

const $ = (id) => document.getElementById(id);
const consoleView = $('console');
const lineInput = $('line');

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Scrolls to the end once the page is next drawn: one layout for all that
// an answer adds, not one for each part of it.
let scrollPending = false;
function scrollDown() {
  if (scrollPending) return;
  scrollPending = true;
  requestAnimationFrame(() => {
    scrollPending = false;
    consoleView.scrollTop = consoleView.scrollHeight;
  });
}

// Output as the console writes it: the page's transcript is the text of
// the .out elements in order (a table's display kept as bytes until shown).
function showOutput(text, hidden = false) {
  const out = element('span', hidden ? 'out hidden' : 'out', text);
  consoleView.append(out);
  if (!hidden) scrollDown();
  return out;
}

// A remark of the page's own, not part of the console's text.
function showNote(text, kind = 'note') {
  consoleView.append(element('div', kind, text));
  scrollDown();
}

// ------------------------------------------------------------- worker

let worker = null;
let nextId = 1;
const waiting = new Map();
// The trees asked for so far, and those still awaited, which are given up
// (as empty) when their worker goes.
let treesAsked = 0;
const treesAwaited = new Set();
let startedSession = null;

function ask(message) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ ...message, id });
  });
}

// A new worker with a session: `restore` lines are run quietly first.
function startWorker(restore) {
  if (worker) worker.terminate();
  // What was asked of the old worker is never answered; a statement under
  // way is settled by engineLost.
  waiting.clear();
  for (const giveUp of treesAwaited) giveUp({ tree: '' });
  treesAwaited.clear();
  // The page's first worker was started by index.html, early.
  const mine = self.firstWorker || new Worker('worker.js');
  self.firstWorker = null;
  worker = mine;
  // The first word of a worker's end is taken: the engine's own (which
  // tells whether memory ran out), else, a moment later, the worker's error.
  const lost = (reason, outOfMemory) => {
    if (worker !== mine || mine.lost) return;
    mine.lost = true;
    // An engine that never started (no WebAssembly, a file missing) is not
    // started again and again.
    if (mine.started) engineLost(reason, outOfMemory);
    else showNote(`The engine could not be started: ${reason}`, 'error');
  };
  mine.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'started') {
      mine.started = true;
      self.playground.startSteps = message.startSteps;
      startedSession(message);
    } else if (message.type === 'aborted') {
      lost(message.reason, message.outOfMemory);
    } else if (waiting.has(message.id)) {
      const { resolve, reject } = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.type === 'error') reject(new Error(message.error));
      else resolve(message);
    }
  };
  mine.onerror = (event) => {
    event.preventDefault();
    setTimeout(() => lost(event.message || 'the engine stopped', false), 200);
  };
  return new Promise((resolve) => {
    startedSession = resolve;
    worker.postMessage({ type: 'start', keepGoing: options.keepGoing, quiet: options.quiet, restore });
  });
}

// ------------------------------------------------------------ session

const options = { keepGoing: true, quiet: false };
// The lines of this session that ran to their end: what a new worker runs
// again after a stop or after memory ran out.
let sessionLines = [];
let runEnded = false;
let running = null;

function readOptions() {
  options.keepGoing = $('keep-going').checked;
  options.quiet = $('quiet').checked;
}

async function newSession() {
  readOptions();
  sessionLines = [];
  runEnded = false;
  const started = await startWorker([]);
  showOutput(started.output);
  refreshFiles();
}

function setBusy(busy) {
  $('stop').disabled = !busy;
  $('busy').hidden = !busy;
}

// The engine was lost in the middle of a statement (stopped from the page,
// or aborted when memory ran out): a new worker takes up the session from
// the lines that had run, and the statement is as if it had never come.
async function engineLost(reason, outOfMemory) {
  const statement = running;
  running = null;
  if (!statement) {
    // Lost between statements (while completing, say): a new worker alone.
    showNote(`The engine stopped (${reason}); it was started again.`, 'error');
    await startWorker(sessionLines);
    return;
  }
  if (statement.stopped) {
    showOutput('Interrupted.\n');
  } else {
    showNote(
      outOfMemory
        ? 'Out of memory: the statement was given up and changed nothing. The session goes on.'
        : `The engine stopped (${reason}): the statement was given up. The session goes on.`,
      'error',
    );
  }
  await startWorker(sessionLines);
  if (!options.quiet) showOutput(kPrompt);
  setBusy(false);
  statement.resolve({ code: statement.stopped ? 'stopped' : 'lost', output: '' });
}

function stop() {
  if (!running) return;
  running.stopped = true;
  engineLost('stopped');
}

// Runs one statement line as typed at the prompt: the line, then what the
// console writes for it, a grid for a table it shows and its tree.
async function runLine(line) {
  if (running) return null;
  if (runEnded) {
    showNote('A new session starts.');
    await newSession();
  }
  rememberLine(line);
  consoleView.append(element('span', 'typed', `${line}\n`));
  scrollDown();
  setBusy(true);
  const answer = await new Promise((resolve) => {
    running = { line, resolve, stopped: false };
    ask({ type: 'run', line }).then((message) => {
      running = null;
      resolve(message);
    });
  });
  answer.arrivedMs = performance.now();
  setBusy(false);
  if (answer.code === 'stopped' || answer.code === 'lost') return answer;
  sessionLines.push(line);
  showAnswer(answer);
  answer.shownMs = performance.now();
  if (answer.table && / <- /.test(line)) await showTreeOf(line, answer);
  if (answer.syncError) showNote(`The save files could not be stored in the browser: ${answer.syncError}`, 'error');
  if (/^\s*SAVE\s/.test(line)) {
    filesChanged();
    refreshFiles();
  }
  if (answer.ended) {
    runEnded = true;
    showNote(`The run ended with status ${answer.exitStatus}. The next line starts a new session.`);
  }
  return answer;
}

// The line's text in three parts: what comes before a table's display (the
// echo), the display, which a grid stands for, and the next prompt. A
// display is laid out only when asked for: a long one would take the page
// far longer to lay out than the engine to make.
function showAnswer(answer) {
  if (!answer.table) {
    showOutput(answer.output);
    return;
  }
  showOutput(answer.before);
  const out = showOutput('', true);
  out.pending = answer.display;
  if (!$('grids').checked) reveal(out);
  showGrid(out, answer.snapshot, answer.table);
  showOutput(answer.prompt);
}

const decoder = new TextDecoder('utf-8');

// Gives a display kept as bytes its text, and shows it.
function reveal(out) {
  if (out.pending) {
    out.textContent = decoder.decode(out.pending);
    out.pending = null;
  }
  out.classList.remove('hidden');
}

async function runLines(lines) {
  for (const line of lines) {
    const answer = await runLine(line);
    if (!answer || answer.code === 'stopped') break;
  }
}

// -------------------------------------------------------------- grids

// A table the console showed, as a grid before `out`, its column display,
// which stays one click away; without a display (the tree's rows), the grid
// alone.
function showGrid(out, snapshot, table, withDisplay = true) {
  const box = element('div', 'grid');
  const bar = element('div', 'grid-bar');
  const title = element('span', 'grid-title', table.name);
  const count = element('span', 'row-count');
  const toggle = element('button', 'as-text', 'console view');
  bar.append(title, count);
  if (withDisplay) bar.append(toggle);
  const grid = element('table');
  const pager = element('div', 'pager');
  const previous = element('button', 'previous', '◀');
  const next = element('button', 'next', '▶');
  const where = element('span', 'where');
  pager.append(previous, where, next);
  box.append(bar, grid, pager);
  out.before(box);

  let shown = table;
  const draw = () => {
    grid.replaceChildren();
    const head = grid.createTHead().insertRow();
    for (const column of shown.columns) {
      const th = element('th');
      th.append(element('div', 'name', column.name), element('div', 'type', column.type));
      if (column.key) th.classList.add('key');
      head.append(th);
    }
    const body = grid.createTBody();
    for (const row of shown.rows) {
      const tr = body.insertRow();
      for (const cell of row) tr.insertCell().textContent = cell;
    }
    count.textContent = `${shown.rowCount} ${shown.rowCount === 1 ? 'row' : 'rows'}`;
    const last = Math.min(shown.offset + shown.rows.length, shown.rowCount);
    where.textContent = shown.rowCount === 0 ? 'no rows' : `rows ${shown.offset + 1}–${last} of ${shown.rowCount}`;
    previous.disabled = shown.offset === 0;
    next.disabled = last >= shown.rowCount;
    pager.hidden = shown.rowCount <= kPageRows;
  };
  const turn = async (offset) => {
    const answer = await ask({ type: 'rows', snapshot, offset, count: kPageRows });
    if (answer.table) {
      shown = answer.table;
      draw();
    } else {
      where.textContent = 'this table is no longer kept; show it again';
    }
  };
  previous.addEventListener('click', () => turn(Math.max(0, shown.offset - kPageRows)));
  next.addEventListener('click', () => turn(shown.offset + kPageRows));
  const setText = (asText) => {
    box.classList.toggle('as-console', asText);
    if (asText) reveal(out);
    else out.classList.add('hidden');
    toggle.textContent = asText ? 'grid view' : 'console view';
  };
  toggle.addEventListener('click', () => setText(!box.classList.contains('as-console')));
  draw();
  if (withDisplay) setText(!$('grids').checked);
  scrollDown();
}

// --------------------------------------------------------------- tree

// The query's top node at once, then its whole tree from EXPLAIN, which
// the worker works out after the answer (it evaluates the query again).
async function showTreeOf(line, answer) {
  const asked = ++treesAsked;
  showTree(line, answer);
  const explained = await new Promise((resolve) => {
    const settle = (message) => {
      treesAwaited.delete(settle);
      resolve(message);
    };
    treesAwaited.add(settle);
    ask({ type: 'explain', line }).then(settle);
  });
  if (asked === treesAsked && explained.tree) showTree(line, { ...answer, tree: explained.tree });
}

function showTree(line, answer) {
  const result = answer.table;
  let roots = parseTree(answer.tree || '');
  const expression = line.slice(line.indexOf(' <- ') + 4).replace(/\s*;\s*$/, '');
  if (roots.length === 0) {
    roots = [{ operator: expression, columns: result.columns.map((c) => c.name), rows: result.rowCount, children: [] }];
  }
  roots[0].snapshot = answer.snapshot;
  const rowsView = $('node-rows');
  rowsView.replaceChildren();
  drawTree($('tree'), roots, (node) => {
    rowsView.replaceChildren();
    const anchor = element('span');
    rowsView.append(anchor);
    // The top node's rows are the result's; an inner node's are asked for
    // by its expression, evaluated aside on each click, over the tables as
    // they then stand.
    const rows = node.snapshot
      ? ask({ type: 'rows', snapshot: node.snapshot, offset: 0, count: kPageRows })
      : ask({ type: 'node', expression: nodeExpression(node), count: kPageRows });
    rows.then((answer) => {
      if (answer.table) showGrid(anchor, node.snapshot || answer.snapshot, answer.table, false);
      else anchor.before(element('p', 'hint', 'The rows of this node could not be had.'));
    });
  });
}

// -------------------------------------------------------- input line

let history = [];
try {
  history = JSON.parse(localStorage.getItem(kHistoryKey) || '[]').filter((l) => typeof l === 'string');
} catch {
  history = [];
}
let historyAt = history.length;
let draft = '';

// Keeps the line in the history (not twice in a row), in the browser's
// storage, the last kHistoryLines lines.
function rememberLine(line) {
  if (line.trim() !== '' && history[history.length - 1] !== line) history.push(line);
  history = history.slice(-kHistoryLines);
  historyAt = history.length;
  try {
    localStorage.setItem(kHistoryKey, JSON.stringify(history));
  } catch {
    // A full or refused storage keeps the history for this visit only.
  }
}

function recall(step) {
  if (historyAt === history.length) draft = lineInput.value;
  historyAt = Math.max(0, Math.min(history.length, historyAt + step));
  lineInput.value = historyAt === history.length ? draft : history[historyAt];
  lineInput.setSelectionRange(lineInput.value.length, lineInput.value.length);
}

function commonPrefix(words) {
  let prefix = words[0];
  for (const word of words) while (!word.startsWith(prefix)) prefix = prefix.slice(0, -1);
  return prefix;
}

// Tab: the engine's choices for the word before the cursor; one is put in
// (with a blank after it, but not after a directory), several give their
// common beginning and are listed.
async function complete() {
  if (running) return;
  const caret = lineInput.selectionStart;
  const typed = lineInput.value.slice(0, caret);
  const { words } = await ask({ type: 'complete', typed });
  if (words.length === 0) return;
  const start = typed.search(/\S*$/);
  const fill = words.length === 1 ? words[0] + (words[0].endsWith('/') ? '' : ' ') : commonPrefix(words);
  lineInput.value = typed.slice(0, start) + fill + lineInput.value.slice(caret);
  const at = start + fill.length;
  lineInput.setSelectionRange(at, at);
  if (words.length > 1) showNote(words.join('  '), 'choices');
}

lineInput.addEventListener('keydown', (event) => {
  if (event.key === 'ArrowUp') {
    event.preventDefault();
    recall(-1);
  } else if (event.key === 'ArrowDown') {
    event.preventDefault();
    recall(1);
  } else if (event.key === 'Tab') {
    event.preventDefault();
    complete();
  }
});

$('entry').addEventListener('submit', (event) => {
  event.preventDefault();
  if (running) return;
  const line = lineInput.value;
  lineInput.value = '';
  draft = '';
  runLine(line);
});

// ---------------------------------------------------------- save files

// The tabs of the playground share the stored files: each tab's worker
// writes its whole view of them after a change, so the others read them
// again at once, and a file saved in one tab is not lost to a save in
// another.
const filesChannel = 'BroadcastChannel' in self ? new BroadcastChannel('dbms-playground-files') : null;
function filesChanged() {
  if (filesChannel) filesChannel.postMessage('changed');
}
if (filesChannel) {
  filesChannel.onmessage = () => {
    ask({ type: 'pull' }).then((answer) => refreshFiles(answer.names));
  };
}

async function refreshFiles(names) {
  const list = names || (await ask({ type: 'files' })).names;
  const files = $('files');
  files.replaceChildren();
  for (const name of list) {
    const item = element('li');
    const open = element('button', 'open', name.replace(/\.txt$/, ''));
    open.title = `OPEN ${name.replace(/\.txt$/, '')} ;`;
    open.addEventListener('click', () => runLine(`OPEN ${name.replace(/\.txt$/, '')} ;`));
    const download = element('button', 'download', 'download');
    download.addEventListener('click', async () => {
      const { bytes } = await ask({ type: 'read', name });
      const link = element('a');
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    });
    const remove = element('button', 'remove', 'delete');
    remove.addEventListener('click', async () => {
      refreshFiles((await ask({ type: 'remove', name })).names);
      filesChanged();
    });
    item.append(open, download, remove);
    files.append(item);
  }
}

$('upload').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file) return;
  // The file keeps its own name, made one word (OPEN takes one) and a plain
  // name, ending in .txt.
  const name = file.name.replace(/[\s/\\\0]/g, '_').replace(/(\.txt)?$/, '.txt');
  const answer = await ask({ type: 'write', name, bytes: await file.arrayBuffer() });
  if (answer.error) {
    showNote(`The file could not be stored: ${answer.error}`, 'error');
    return;
  }
  showNote(`Uploaded ${name}: OPEN ${name.replace(/\.txt$/, '')} ; replays it.`);
  refreshFiles(answer.names);
  filesChanged();
});

// ------------------------------------------------------------ controls

$('stop').addEventListener('click', stop);
$('new-session').addEventListener('click', () => {
  if (running) stop();
  consoleView.replaceChildren();
  newSession();
});
$('grids').addEventListener('change', () => {
  for (const box of consoleView.querySelectorAll('.grid')) {
    const wantText = !$('grids').checked;
    if (box.classList.contains('as-console') !== wantText) box.querySelector('.as-text').click();
  }
});
for (const id of ['keep-going', 'quiet']) {
  $(id).addEventListener('change', () => showNote('The option takes effect in a new session.'));
}
for (const button of $('startup').querySelectorAll('button')) {
  button.addEventListener('click', () => runLine(button.dataset.line));
}
(self.readmeExamples || []).forEach((lines, index) => {
  const button = element('button', 'example', `README example ${index + 1}: ${lines[0]} …`);
  button.title = lines.join('\n');
  button.addEventListener('click', () => runLines(lines));
  $('examples').append(button);
});

// For the tests and the measurements: the console's text so far, and the
// time from the page's start to the first answer.
self.playground = {
  scriptStartMs: performance.now(),
  transcript: () =>
    Array.from(consoleView.querySelectorAll('.out'), (out) =>
      out.pending ? decoder.decode(out.pending) : out.textContent,
    ).join(''),
  runLine,
  ready: newSession().then(() => {
    self.playground.firstAnswerMs = performance.now();
    lineInput.focus();
  }),
};
