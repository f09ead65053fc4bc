// End-to-end tests of the playground in the system's Chromium, headless,
// driven by playwright-core: the page is served from the built folder by
// python3 -m http.server, and what it shows is compared with the native
// console program run on the same lines.
//   DBMS_SITE=build-web/web/site DBMS_PROGRAM=build/dbms node web/tests/playground.test.mjs
// Writes web/screenshot.png (1280x800) on the way.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const site = resolve(process.env.DBMS_SITE || join(here, '../../build-web/web/site'));
const program = resolve(process.env.DBMS_PROGRAM || join(here, '../../build/dbms'));
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
const screenshot = join(here, '../screenshot.png');

let server;
let baseUrl;
let browser;

before(async () => {
  server = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '0', '-d', site], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  baseUrl = await new Promise((resolvePort, reject) => {
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const port = seen.match(/port (\d+)/);
      if (port) resolvePort(`http://127.0.0.1:${port[1]}/`);
    });
    server.on('exit', (code) => reject(new Error(`http.server ended with ${code}`)));
  });
  browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox'] });
});

after(async () => {
  await browser?.close();
  server?.kill();
});

// A fresh browser profile (its own IndexedDB and localStorage) at the page,
// once the engine has answered.
async function openPage(context) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await page.goto(baseUrl);
  await page.evaluate(() => self.playground.ready);
  return page;
}

async function withPage(run) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await openPage(context);
    await run(page, context);
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
  }
}

// Types a line into the input and waits until its answer is in.
async function typeLine(page, line) {
  await page.locator('#line').fill('');
  await page.locator('#line').pressSequentially(line, { delay: 0 });
  const before = await page.locator('.out').count();
  await page.locator('#line').press('Enter');
  await page.waitForFunction((count) => document.querySelectorAll('.out').length > count, before);
}

function nativeOutput(lines, args) {
  const cwd = mkdtempSync(join(tmpdir(), 'dbms-web-'));
  try {
    const run = spawnSync(program, args, { cwd, input: lines.map((l) => `${l}\n`).join(''), encoding: 'utf8' });
    return run.stdout;
  } finally {
    rmSync(cwd, { recursive: true, force: true });
  }
}

const transcript = (page) => page.evaluate(() => self.playground.transcript());

test('the page loads with the start-up display and the prompt', async () => {
  await withPage(async (page) => {
    assert.equal(await page.title(), 'dbms playground');
    assert.equal(await transcript(page), nativeOutput([], ['--evaluate', '--keep-going']));
  });
});

test('the page starts where the host serves the engine without its WebAssembly type', async () => {
  const context = await browser.newContext();
  try {
    let served = 0;
    await context.route('**/engine.wasm', async (route) => {
      served += 1;
      const response = await route.fetch();
      await route.fulfill({ response, headers: { ...response.headers(), 'content-type': 'application/octet-stream' } });
    });
    const page = await openPage(context);
    assert.equal(await transcript(page), nativeOutput([], ['--evaluate', '--keep-going']));
    assert.equal(served, 2);
  } finally {
    await context.close();
  }
});

test('a typed session gives the native program text byte for byte', async () => {
  const lines = [
    'CREATE TABLE Pets ( name VARCHAR(10) , kind VARCHAR(8) , legs INTEGER ) PRIMARY KEY ( name ) ;',
    'INSERT INTO Pets VALUES FROM ( "Rex" , "dog" , 4 ) ;',
    'INSERT INTO Pets VALUES FROM ( "Tweety" , "bird" , 2 ) ;',
    'INSERT INTO Pets VALUES FROM ( "Nemo" , "fish" , 0 ) ;',
    'SHOW Pets ;',
    'Walkers <- project ( name , legs ) ( select ( legs > 0 ) Pets ) ;',
    'UPDATE Pets SET ( legs = 3 ) WHERE ( name = Rex ) ;',
    'Bad <- select ( legz > 0 ) Pets ;',
    'this is no statement ;',
    'INSERT INTO Pets VALUES FROM ( 5 , "cat" , 4 ) ;',
    'SHOW Nothing ;',
    'SHOW Pets ;',
  ];
  await withPage(async (page) => {
    for (const line of lines) await typeLine(page, line);
    assert.equal(await transcript(page), nativeOutput(lines, ['--evaluate', '--keep-going']));
  });
});

test('a line is taken whole, a NUL byte in it too, as the program takes it', async () => {
  const lines = ['INSERT INTO Food VALUES FROM ( "a\0b" , "x" , "y" ) ;', 'SHOW Food ;', 'SHOW Fo\0od ;'];
  await withPage(async (page) => {
    for (const line of lines) await page.evaluate((l) => self.playground.runLine(l), line);
    assert.equal(await transcript(page), nativeOutput(lines, ['--evaluate', '--keep-going']));
    assert.deepEqual(await page.locator('#console .grid').last().locator('tbody tr').last().locator('td').allTextContents(), [
      'a\0b',
      'x',
      'y',
    ]);
  });
});

test('quiet, the page writes what dbms --quiet writes', async () => {
  const lines = ['SHOW Food ;', 'Pairs <- Food * MoarFood ;', 'nonsense ;'];
  await withPage(async (page) => {
    await page.locator('#quiet').check();
    await page.locator('#new-session').click();
    await page.waitForFunction(() => document.querySelectorAll('.out').length === 1);
    for (const line of lines) await typeLine(page, line);
    assert.equal(await transcript(page), nativeOutput(lines, ['--evaluate', '--keep-going', '--quiet']));
  });
});

test('without keep going, an invalid line ends the run as in the program, and a new session follows', async () => {
  const lines = ['SHOW Food ;', 'nonsense ;'];
  await withPage(async (page) => {
    await page.locator('#keep-going').uncheck();
    await page.locator('#new-session').click();
    await page.waitForFunction(() => self.playground.transcript().endsWith('Enter DBMS Commands: '));
    for (const line of lines) await typeLine(page, line);
    assert.equal(await transcript(page), nativeOutput(lines, ['--evaluate']));
    assert.equal(
      await page.locator('#console .note').last().textContent(),
      'The run ended with status 1. The next line starts a new session.',
    );
    await typeLine(page, 'SHOW Food ;');
    assert.equal(await page.locator('#console .grid').last().locator('.row-count').textContent(), '3 rows');
  });
});

test('the README sessions run with one click each', async () => {
  await withPage(async (page) => {
    const examples = page.locator('#examples .example');
    assert.equal(await examples.count(), 2);
    await examples.nth(0).click();
    await page.locator('#console .note', { hasText: 'The run ended with status 0.' }).waitFor();
    await examples.nth(1).click();
    await page.waitForFunction(() => document.querySelectorAll('#console .grid').length === 2);
    const grid = page.locator('#console .grid').last();
    assert.equal(await grid.locator('.grid-title').textContent(), 'Animals');
    assert.deepEqual(await grid.locator('tbody td').allTextContents(), ['Rex', 'dog', '4', 'Tweety', 'bird', '2']);
  });
});

test('a shown table is a grid with names, types, row count and pages; the tree has the query', async () => {
  await withPage(async (page) => {
    await typeLine(page, 'CREATE TABLE N ( n INTEGER , half VARCHAR(4) ) PRIMARY KEY ( n ) ;');
    for (let i = 0; i < 120; ++i) {
      await page.evaluate((line) => self.playground.runLine(line), `INSERT INTO N VALUES FROM ( ${i} , "h${i >> 1}" ) ;`);
    }
    await typeLine(page, 'SHOW N ;');
    const grid = page.locator('#console .grid').last();
    assert.deepEqual(await grid.locator('th .name').allTextContents(), ['n', 'half']);
    assert.deepEqual(await grid.locator('th .type').allTextContents(), ['INTEGER', 'VARCHAR(4)']);
    assert.equal(await grid.locator('.row-count').textContent(), '120 rows');
    assert.equal(await grid.locator('tbody tr').count(), 50);
    assert.deepEqual(await grid.locator('tbody tr').nth(3).locator('td').allTextContents(), ['3', 'h1']);
    await grid.locator('.next').click();
    await grid.locator('.next').click();
    await page.waitForFunction(() => document.querySelector('#console .grid:last-of-type .where')?.textContent.includes('101'));
    assert.equal(await grid.locator('.where').textContent(), 'rows 101–120 of 120');
    assert.equal(await grid.locator('tbody tr').count(), 20);
    assert.deepEqual(await grid.locator('tbody tr').last().locator('td').allTextContents(), ['119', 'h59']);
    // The console's column display is one click away.
    const out = page.locator('#console .grid + .out').last();
    assert.equal(await out.isVisible(), false);
    await grid.locator('.as-text').click();
    assert.equal(await out.isVisible(), true);
    assert.match(await out.textContent(), /^-{26}\nN\n-{13}\nn\nINTEGER\n\n0\n1\n/);
    // The echo before it and the prompt after it stay in view.
    assert.equal(await grid.locator('xpath=preceding-sibling::*[1]').textContent(),
      '\nPassing the following arguments to dbEngine: \nCommand: SHOW\n');
    assert.equal(await out.locator('xpath=following-sibling::*[1]').textContent(), 'Enter DBMS Commands: ');
    await grid.locator('.as-text').click();
    assert.equal(await out.isVisible(), false);

    await typeLine(page, 'Odd <- project ( half ) ( select ( n > 100 AND half != "h55" ) N ) ;');
    // The tree comes after the result's grid.
    await page.waitForFunction(() => document.querySelectorAll('#tree .node').length === 3);
    const node = page.locator('#tree .node').first();
    assert.equal(await node.locator('.operator').textContent(), 'project ( half )');
    assert.equal(await node.locator('.columns').textContent(), 'half');
    assert.equal(await node.locator('.rows').textContent(), '17 rows');
    await node.click();
    const rows = page.locator('#node-rows .grid');
    await rows.waitFor();
    assert.deepEqual(await rows.locator('tbody td').allTextContents(), [
      'h50', 'h51', 'h51', 'h52', 'h52', 'h53', 'h53', 'h54', 'h54', 'h56', 'h56', 'h57', 'h57', 'h58', 'h58',
      'h59', 'h59',
    ]);
    await page.screenshot({ path: screenshot });
  });
});

// The rows of the table the native program's only display shows, each a
// list of cells: the display holds one column after another, each its name,
// its type, a blank line and its cells, between rules of 13 dashes.
function displayedRows(output) {
  const columns = output.split(`${'-'.repeat(13)}\n`).filter((part) => /^[^\n-][^\n]*\n[^\n]+\n\n/.test(part));
  const cells = columns.map((part) => part.split('\n').slice(3, -1));
  return (cells[0] ?? []).map((_, r) => cells.map((column) => column[r]));
}

test('clicking an inner node of the tree shows the rows that node gave', async () => {
  const tables = [
    'CREATE TABLE A ( a INTEGER ) ;',
    ...[1, 2, 3].map((a) => `INSERT INTO A VALUES FROM ( ${a} ) ;`),
    'CREATE TABLE B ( b VARCHAR(4) ) ;',
    ...['x', 'y'].map((b) => `INSERT INTO B VALUES FROM ( "${b}" ) ;`),
    'CREATE TABLE C ( a INTEGER , c INTEGER ) ;',
    ...[[2, 7], [3, 4], [3, 9]].map(([a, c]) => `INSERT INTO C VALUES FROM ( ${a} , ${c} ) ;`),
  ];
  const native = (expression) => displayedRows(nativeOutput([...tables, `SHOW ${expression} ;`], ['--evaluate', '--quiet']));
  await withPage(async (page) => {
    for (const line of tables) await page.evaluate((l) => self.playground.runLine(l), line);
    const nodeRows = async (operator, rowCount) => {
      const exactly = new RegExp(`^${operator.replace(/[()*>]/g, '\\$&')}$`);
      const node = page.locator('#tree .node').filter({ has: page.locator('.operator', { hasText: exactly }) }).first();
      assert.equal(await node.locator('.rows').textContent(), `${rowCount} rows`);
      await page.locator('#node-rows').evaluate((view) => view.replaceChildren());
      await node.click();
      const grid = page.locator('#node-rows .grid');
      await grid.waitFor();
      assert.equal(await grid.locator('.row-count').textContent(), `${rowCount} rows`);
      return Promise.all((await grid.locator('tbody tr').all()).map((tr) => tr.locator('td').allTextContents()));
    };

    await typeLine(page, 'R <- project ( b ) ( select ( a > 1 ) ( A * B ) ) ;');
    const selected = [['2', 'x'], ['2', 'y'], ['3', 'x'], ['3', 'y']];
    assert.deepEqual(native('select ( a > 1 ) ( A * B )'), selected);
    assert.deepEqual(await nodeRows('select ( a > 1 )', 4), selected);
    assert.deepEqual(await nodeRows('*', 6), native('A * B'));
    assert.equal((await nodeRows('*', 6)).length, 6);

    await typeLine(page, 'J <- select ( c > 5 ) ( A join C ) ;');
    const joined = [['2', '7'], ['3', '4'], ['3', '9']];
    assert.deepEqual(native('A join C'), joined);
    assert.deepEqual(await nodeRows('join', 3), joined);
    assert.deepEqual(await nodeRows('C', 3), native('C'));
    // The nodes' rows are had aside: the console's text is the program's.
    assert.equal(await transcript(page), nativeOutput([...tables, 'R <- project ( b ) ( select ( a > 1 ) ( A * B ) ) ;',
      'J <- select ( c > 5 ) ( A join C ) ;'], ['--evaluate', '--keep-going']));
  });
});

test('the tree reads the documented text form', async () => {
  await withPage(async (page) => {
    const roots = await page.evaluate(() =>
      parseTree(
        [
          '',
          'Passing the following arguments to dbEngine: ',
          'Command: EXPLAIN',
          'project ( name ) [name] (2 rows)',
          '|- select ( legs > 0 ) [name, legs] (2 rows)',
          '|  `- Pets [name, kind, legs] 3 rows',
          '`- Toys',
          'Pets * Toys  columns: name, toy  rows: 6',
          '  Pets',
          '- [n] 1 row',
          '  + [n] 3 rows',
        ].join('\n'),
      ),
    );
    assert.deepEqual(roots, [
      {
        operator: 'project ( name )',
        columns: ['name'],
        rows: 2,
        children: [
          {
            operator: 'select ( legs > 0 )',
            columns: ['name', 'legs'],
            rows: 2,
            children: [{ operator: 'Pets', columns: ['name', 'kind', 'legs'], rows: 3, children: [] }],
          },
          { operator: 'Toys', columns: null, rows: null, children: [] },
        ],
      },
      {
        operator: 'Pets * Toys',
        columns: ['name', 'toy'],
        rows: 6,
        children: [{ operator: 'Pets', columns: null, rows: null, children: [] }],
      },
      {
        operator: '-',
        columns: ['n'],
        rows: 1,
        children: [{ operator: '+', columns: ['n'], rows: 3, children: [] }],
      },
    ]);
  });
});

test('history is kept across a reload and Tab completes from the engine', async () => {
  await withPage(async (page) => {
    await typeLine(page, 'SHOW Food ;');
    await typeLine(page, 'SHOW MoarFood ;');
    await page.reload();
    await page.evaluate(() => self.playground.ready);
    const input = page.locator('#line');
    await input.press('ArrowUp');
    assert.equal(await input.inputValue(), 'SHOW MoarFood ;');
    await input.press('ArrowUp');
    assert.equal(await input.inputValue(), 'SHOW Food ;');
    await input.press('ArrowDown');
    await input.press('ArrowDown');
    assert.equal(await input.inputValue(), '');
    await input.pressSequentially('SH');
    await input.press('Tab');
    await page.waitForFunction(() => document.getElementById('line').value === 'SHOW ');
    await input.pressSequentially('Mo');
    await input.press('Tab');
    await page.waitForFunction(() => document.getElementById('line').value === 'SHOW MoarFood ');
    await input.fill('x <- project ( ');
    await input.press('Tab');
    await page.waitForFunction(() => document.querySelector('#console .choices'));
    assert.equal(await page.locator('#console .choices').last().textContent(), 'Breakfast  Dessert  Dinner  Lunch');
  });
});

test('SAVE, a reload and OPEN bring the tables back; the file can be downloaded', async () => {
  await withPage(async (page) => {
    const lines = ['CREATE TABLE Kept ( k VARCHAR(4) ) ;', 'INSERT INTO Kept VALUES FROM ( "one" ) ;', 'SAVE kept ;'];
    for (const line of lines) await typeLine(page, line);
    await page.locator('#files li', { hasText: 'kept' }).waitFor();
    await page.reload();
    await page.evaluate(() => self.playground.ready);
    await page.locator('#files li', { hasText: 'kept' }).waitFor();
    await page.locator('#line').pressSequentially('OPEN ke');
    await page.locator('#line').press('Tab');
    await page.waitForFunction(() => document.getElementById('line').value === 'OPEN kept ');
    await typeLine(page, 'OPEN kept ;');
    await typeLine(page, 'SHOW Kept ;');
    const grid = page.locator('#console .grid').last();
    assert.deepEqual(await grid.locator('tbody td').allTextContents(), ['one']);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#files li', { hasText: 'kept' }).locator('.download').click(),
    ]);
    assert.equal(download.suggestedFilename(), 'kept.txt');
    const path = await download.path();
    const { readFileSync } = await import('node:fs');
    assert.equal(readFileSync(path, 'utf8'), `${lines[0]}\n${lines[1]}\n`);
  });
});

test('two tabs keep each other\'s save files', async () => {
  await withPage(async (first, context) => {
    const second = await openPage(context);
    await typeLine(first, 'SAVE one ;');
    await second.locator('#files li', { hasText: 'one' }).waitFor();
    await typeLine(second, 'SAVE two ;');
    await first.locator('#files li', { hasText: 'two' }).waitFor();
    await typeLine(first, 'SAVE three ;');
    await first.reload();
    await first.evaluate(() => self.playground.ready);
    await first.locator('#files li', { hasText: 'three' }).waitFor();
    assert.deepEqual(await first.locator('#files li .open').allTextContents(), ['one', 'three', 'two']);
  });
});

test('an uploaded save file, its name made one word, can be opened', async () => {
  await withPage(async (page) => {
    await page.locator('#upload').setInputFiles({
      name: 'given one',
      mimeType: 'text/plain',
      buffer: Buffer.from('CREATE TABLE Given ( g INTEGER ) ;\nINSERT INTO Given VALUES FROM ( 7 ) ;\n'),
    });
    await page.locator('#files li', { hasText: 'given_one' }).waitFor();
    await page.locator('#files li', { hasText: 'given_one' }).locator('.open').click();
    await page.waitForFunction(() => self.playground.transcript().includes('Command: OPEN'));
    await typeLine(page, 'SHOW Given ;');
    assert.deepEqual(await page.locator('#console .grid').last().locator('tbody td').allTextContents(), ['7']);
  });
});

test('cells and names that hold markup are shown as text', async () => {
  await withPage(async (page) => {
    const cell = '<script>self.injected=1</script>';
    const image = '<img/src=x/onerror=self.injected=2>';
    await typeLine(page, 'CREATE TABLE <b>T</b> ( <i>c</i> VARCHAR(40) , d VARCHAR(40) ) ;');
    await typeLine(page, `INSERT INTO <b>T</b> VALUES FROM ( "${cell}" , "${image}" ) ;`);
    await typeLine(page, 'SHOW <b>T</b> ;');
    await typeLine(page, 'R <- select ( d = "<img/src=x/onerror=self.injected=2>" ) <b>T</b> ;');
    const grid = page.locator('#console .grid').last();
    assert.equal(await grid.locator('.grid-title').textContent(), 'R');
    assert.deepEqual(await grid.locator('tbody td').allTextContents(), [cell, image]);
    assert.deepEqual(await grid.locator('th .name').allTextContents(), ['<i>c</i>', 'd']);
    assert.equal(await page.locator('main script, main img, main b, main i').count(), 0);
    assert.equal(await page.evaluate(() => self.injected), undefined);
  });
});

test('a long product can be stopped and the session goes on', async () => {
  await withPage(async (page) => {
    await page.evaluate(async () => {
      await self.playground.runLine('CREATE TABLE T ( t INTEGER ) ;');
      for (let i = 0; i < 200; ++i) await self.playground.runLine(`INSERT INTO T VALUES FROM ( ${i} ) ;`);
    });
    await typeLine(page, 'SHOW Food ;');
    await page.locator('#line').fill('Huge <- T * T * T * T ;');
    await page.locator('#line').press('Enter');
    await page.locator('#stop').waitFor({ state: 'visible' });
    await page.waitForTimeout(300);
    assert.equal(await page.locator('#stop').isEnabled(), true);
    await page.locator('#stop').click();
    await page.waitForFunction(() => self.playground.transcript().endsWith('Interrupted.\nEnter DBMS Commands: '));
    assert.equal(await page.locator('#stop').isEnabled(), false);
    await typeLine(page, 'Few <- select ( t < 3 ) T ;');
    assert.deepEqual(await page.locator('#console .grid').last().locator('tbody td').allTextContents(), ['0', '1', '2']);
    // The stopped query stored nothing.
    const answer = await page.evaluate(() => self.playground.runLine('SHOW Huge ;'));
    assert.equal(answer.snapshot, 0);
  });
});

test('running out of memory shows a message and the session goes on', async () => {
  await withPage(async (page) => {
    const answer = await page.evaluate(async () => {
      await self.playground.runLine('CREATE TABLE T ( t INTEGER ) ;');
      for (let i = 0; i < 200; ++i) await self.playground.runLine(`INSERT INTO T VALUES FROM ( ${i} ) ;`);
      // Its display, kept whole for the page, outgrows the module's memory.
      return self.playground.runLine('Huge <- T * T * T * T ;');
    });
    assert.equal(answer.code, 'lost');
    assert.match(await page.locator('#console .error').last().textContent(), /^Out of memory: /);
    assert.ok((await transcript(page)).endsWith('Enter DBMS Commands: '));
    await typeLine(page, 'SHOW T ;');
    assert.equal(await page.locator('#console .grid').last().locator('.row-count').textContent(), '200 rows');
  });
});
