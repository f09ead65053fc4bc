// The playground's Web Worker: runs the engine (engine.js and engine.wasm,
// built from playground.cpp) so that a long statement never freezes the
// page, and keeps the save files in /saves, a file system stored in the
// browser's IndexedDB. The page talks to it by messages:
//   start {keepGoing, quiet, restore}   a new session; `restore` lines are run first, their
//                                       output dropped (SAVE lines left out)     -> started {output}
//   run {id, line}                      one statement line                       -> done {output, or
//                                       before, display (bytes) and prompt for a line that showed a table, ...}
//   rows {id, snapshot, offset, count}  a page of a shown table's rows           -> rows {table}
//   node {id, expression}               the rows of a node of the tree, by `SHOW EXPRESSION ;`
//                                       run aside                                -> node {snapshot, table}
//   complete {id, typed}                Tab's choices                            -> complete {words}
//   files {id}                          the save files                           -> files {names}
//   pull {id}                           the save files read again from IndexedDB -> files {names}
//   read {id, name}, write {id, name, bytes}, remove {id, name}  one save file  -> file {...}
// When the module aborts or throws (memory exhausted, say) the worker says
// `aborted` and the page starts a new one.
'use strict';

// When each step of the worker's start was done, on the clock of
// performance.timeOrigin, for web/bench.mjs.
const now = () => performance.timeOrigin + performance.now();
const startSteps = { workerStarted: performance.timeOrigin };

// The engine's code is fetched while engine.js loads, and compiled as it
// arrives; where the host does not serve it as application/wasm, it is
// fetched again and compiled whole.
const engineCode = fetch('engine.wasm', { credentials: 'same-origin' });
function compileEngine(imports) {
  return WebAssembly.instantiateStreaming(engineCode, imports).catch(() =>
    fetch('engine.wasm', { credentials: 'same-origin' })
      .then((response) => response.arrayBuffer())
      .then((code) => WebAssembly.instantiate(code, imports)),
  );
}
importScripts('engine.js');
startSteps.engineJsRun = now();

const kSaves = '/saves';
let engine = null;
const ready = createEngine({
  instantiateWasm: (imports, receive) => {
    compileEngine(imports).then(
      (result) => {
        startSteps.engineCompiled = now();
        receive(result.instance);
      },
      (error) => postMessage({ type: 'aborted', reason: String(error), outOfMemory: false }),
    );
    return {};
  },
  print: () => {},
  printErr: () => {},
  onAbort: (reason) => postMessage({ type: 'aborted', reason: String(reason), outOfMemory: ranOutOfMemory() }),
}).then((module) => {
  engine = module;
  module.FS.mkdir(kSaves);
  module.FS.mount(module.IDBFS, {}, kSaves);
  module.FS.chdir(kSaves);
});
// The stored files are read while the session starts; only what uses them
// waits for them.
const filesRead = ready.then(() => syncFiles(true));

// Whether the module aborted, or threw, because an allocation failed.
function ranOutOfMemory() {
  return engine !== null && engine._pg_out_of_memory() === 1;
}

// Reads the saved files from IndexedDB (true) or writes them there (false).
function syncFiles(populate) {
  return new Promise((resolve) => {
    engine.FS.syncfs(populate, (error) => resolve(error ? String(error) : null));
  });
}

const decoder = new TextDecoder('utf-8');

// The text a pg_ function handed out, read by its size (it may hold NUL).
function handedOut(pointer) {
  const size = engine._pg_result_size();
  return decoder.decode(engine.HEAPU8.subarray(pointer, pointer + size));
}

// Calls `call` with the line in the engine's memory, as its pointer and size.
function withLine(line, call) {
  const bytes = new TextEncoder().encode(line);
  const pointer = engine._malloc(Math.max(1, bytes.length));
  engine.HEAPU8.set(bytes, pointer);
  try {
    return call(pointer, bytes.length);
  } finally {
    engine._free(pointer);
  }
}

const kPageRows = 50;
const kPrompt = 'Enter DBMS Commands: ';

function firstWord(line) {
  return line.trim().split(/\s+/)[0] || '';
}

async function run(message) {
  const started = performance.now();
  const answer = withLine(message.line, (line, size) => {
    const code = engine._pg_execute(line, size);
    const engineMs = performance.now() - started;
    const pointer = engine._pg_output();
    const bytes = engine.HEAPU8.slice(pointer, pointer + engine._pg_result_size());
    const snapshot = engine._pg_displayed(line, size, code);
    const table = snapshot ? JSON.parse(handedOut(engine._pg_rows(snapshot, 0, kPageRows))) : null;
    return { code, ...(table ? splitDisplay(bytes) : { output: decoder.decode(bytes) }), snapshot, table, engineMs };
  });
  answer.ms = performance.now() - started;
  answer.ended = engine._pg_run_ended() === 1;
  answer.exitStatus = engine._pg_exit_status();
  if (firstWord(message.line) === 'SAVE') answer.syncError = await syncFiles(false);
  postMessage({ type: 'done', id: message.id, ...answer }, answer.display ? [answer.display.buffer] : []);
}

const kDisplayRule = new TextEncoder().encode(`${'-'.repeat(26)}\n`);
const kPromptBytes = new TextEncoder().encode(kPrompt);

function startsWith(bytes, at, part) {
  if (at + part.length > bytes.length) return false;
  for (let i = 0; i < part.length; ++i) if (bytes[at + i] !== part[i]) return false;
  return true;
}

// The text of a line that displayed a table, in three parts: what came
// before the display (the echo), the display itself as bytes, which the
// page decodes only if it is asked to show it (a long one is megabytes),
// and the prompt after it.
function splitDisplay(bytes) {
  let display = 0;
  while (display < bytes.length && !startsWith(bytes, display, kDisplayRule)) {
    const next = bytes.indexOf(10, display);
    display = next < 0 ? bytes.length : next + 1;
  }
  const promptAt = bytes.length - kPromptBytes.length;
  const end = promptAt >= display && startsWith(bytes, promptAt, kPromptBytes) ? promptAt : bytes.length;
  return {
    before: decoder.decode(bytes.subarray(0, display)),
    display: bytes.slice(display, end),
    prompt: decoder.decode(bytes.subarray(end)),
  };
}

function start(message) {
  engine._pg_start(message.keepGoing ? 1 : 0, message.quiet ? 1 : 0);
  let output = handedOut(engine._pg_output());
  if (message.restore && message.restore.length > 0) {
    for (const line of message.restore) {
      if (firstWord(line) === 'SAVE') continue;
      withLine(line, (pointer, size) => engine._pg_execute(pointer, size));
    }
    engine._pg_output();
    output = '';
  }
  startSteps.sessionStarted = now();
  postMessage({ type: 'started', output, startSteps });
}

// A save file's name as the page gives it: one plain file name in /saves.
function saveFilePath(name) {
  if (!/^[^/\0]+$/.test(name) || name === '.' || name === '..') throw new Error(`not a file name: ${name}`);
  return `${kSaves}/${name}`;
}

function savedNames() {
  return engine.FS.readdir(kSaves).filter((name) => name.endsWith('.txt')).sort();
}

// Whether a message may touch the save files: OPEN and SAVE lines (a new
// session's restored lines too), Tab's choices and the file messages.
function usesFiles(message) {
  const touches = (line) => ['OPEN', 'SAVE'].includes(firstWord(line));
  if (message.type === 'start') return (message.restore || []).some(touches);
  if (message.type === 'run') return touches(message.line);
  return message.type !== 'rows' && message.type !== 'node';
}

async function handle(message) {
  await ready;
  if (usesFiles(message)) await filesRead;
  switch (message.type) {
    case 'start':
      start(message);
      break;
    case 'run':
      await run(message);
      break;
    case 'rows':
      postMessage({
        type: 'rows',
        id: message.id,
        table: JSON.parse(handedOut(engine._pg_rows(message.snapshot, message.offset, message.count))),
      });
      break;
    case 'explain': {
      // Asked for after the query's answer, so that the result is shown
      // without waiting for the tree, which evaluates the query again.
      const tree = withLine(message.line, (line, size) => handedOut(engine._pg_explain(line, size)));
      postMessage({ type: 'explain', id: message.id, tree });
      break;
    }
    case 'node': {
      const snapshot = withLine(message.expression, (expression, size) => engine._pg_node(expression, size));
      const table = snapshot ? JSON.parse(handedOut(engine._pg_rows(snapshot, 0, message.count))) : null;
      postMessage({ type: 'node', id: message.id, snapshot, table });
      break;
    }
    case 'complete': {
      const words = withLine(message.typed, (typed, size) => handedOut(engine._pg_complete(typed, size)));
      postMessage({ type: 'complete', id: message.id, words: words.split('\n').filter((w) => w !== '') });
      break;
    }
    case 'files':
      postMessage({ type: 'files', id: message.id, names: savedNames() });
      break;
    case 'pull':
      // Another tab changed the stored files: take them as they now are.
      await syncFiles(true);
      postMessage({ type: 'files', id: message.id, names: savedNames() });
      break;
    case 'read':
      postMessage({ type: 'file', id: message.id, bytes: engine.FS.readFile(saveFilePath(message.name)) });
      break;
    case 'write':
      engine.FS.writeFile(saveFilePath(message.name), new Uint8Array(message.bytes));
      postMessage({ type: 'file', id: message.id, error: await syncFiles(false), names: savedNames() });
      break;
    case 'remove':
      engine.FS.unlink(saveFilePath(message.name));
      postMessage({ type: 'file', id: message.id, error: await syncFiles(false), names: savedNames() });
      break;
    default:
      break;
  }
}

// What the engine throws through its C functions is a C++ exception, which
// this build does not catch: std::bad_alloc when memory ran out (the engine
// throws nothing of its own); a failed allocation in operator new aborts. The module is then in no state to go on, so
// the worker says it is lost and takes no more messages.
let lost = false;
function engineThrew(error) {
  lost = true;
  const outOfMemory = typeof error === 'number' || ranOutOfMemory();
  postMessage({ type: 'aborted', reason: String(error), outOfMemory });
}

// Messages are handled one at a time, in order.
let queue = Promise.resolve();
onmessage = (event) => {
  queue = queue.then(async () => {
    if (lost) return;
    try {
      await handle(event.data);
    } catch (error) {
      if (error instanceof Error && /^not a file name/.test(error.message)) {
        postMessage({ type: 'error', id: event.data.id, error: error.message });
      } else {
        engineThrew(error);
      }
    }
  });
};
