// The playground's figures, from one run, side by side with the native
// program: the page's download gzipped, the time from loading the page to
// the first statement's answer in headless Chromium, and the union of two
// 100,000-row tables in the page and in the native program.
//   DBMS_SITE=build-web/web/site DBMS_PROGRAM=build/dbms node web/bench.mjs
// (web/bench.sh builds both in Release and runs it.)
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const site = resolve(process.env.DBMS_SITE || join(here, '../build-web/web/site'));
const program = resolve(process.env.DBMS_PROGRAM || join(here, '../build/dbms'));
const rounds = Number(process.env.ROUNDS || 7);
const kRows = 100000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

// The download: every file of the folder, gzipped as a static host sends it.
let download = 0;
for (const name of readdirSync(site)) download += gzipSync(readFileSync(join(site, name)), { level: 9 }).length;

// Two tables of kRows rows each, the second's first half the first's last half.
const script = ['CREATE TABLE A ( k INTEGER , v VARCHAR(12) ) PRIMARY KEY ( k ) ;'];
for (let i = 0; i < kRows; ++i) script.push(`INSERT INTO A VALUES FROM ( ${i} , "a${i}" ) ;`);
script.push('CREATE TABLE B ( k INTEGER , v VARCHAR(12) ) PRIMARY KEY ( k ) ;');
for (let i = kRows / 2; i < kRows + kRows / 2; ++i) script.push(`INSERT INTO B VALUES FROM ( ${i} , "a${i}" ) ;`);
const saveFile = `${script.join('\n')}\n`;
const union = 'U <- A + B ;';

// Native: the run with the union less the run without it, each the median.
const work = mkdtempSync(join(tmpdir(), 'dbms-bench-web-'));
writeFileSync(join(work, 'big.txt'), saveFile);
const nativeRun = (input) => {
  const started = process.hrtime.bigint();
  const run = spawnSync(program, ['--evaluate', '--quiet'], { cwd: work, input, stdio: ['pipe', 'ignore', 'inherit'] });
  if (run.status !== 0) throw new Error(`dbms ended with ${run.status}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
};
// Each native run does the union kUnions times, so that the start-up and
// the OPEN it is measured without weigh little.
const kUnions = 20;
const nativeOpen = [];
const nativeUnion = [];

const server = spawn('python3', ['-m', 'http.server', '--bind', '127.0.0.1', '0', '-d', site], {
  stdio: ['ignore', 'pipe', 'ignore'],
});
const baseUrl = await new Promise((done) => {
  let seen = '';
  server.stdout.on('data', (chunk) => {
    seen += chunk;
    const port = seen.match(/port (\d+)/);
    if (port) done(`http://127.0.0.1:${port[1]}/`);
  });
});
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });

// From the start of navigation to the first statement's answer, each in a
// fresh profile (nothing cached).
const firstAnswer = [];
const loadSteps = {};
for (let i = 0; i < rounds; ++i) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(baseUrl);
  const times = await page.evaluate(async () => {
    await self.playground.ready;
    const started = performance.now();
    await self.playground.runLine('SHOW Food ;');
    const steps = { 'page.js run': self.playground.scriptStartMs };
    for (const [step, at] of Object.entries(self.playground.startSteps)) steps[step] = at - performance.timeOrigin;
    steps['start shown'] = started;
    return { answer: performance.now(), steps };
  });
  firstAnswer.push(times.answer);
  for (const [step, at] of Object.entries(times.steps)) (loadSteps[step] ||= []).push(at);
  await context.close();
}

// The union in the page: the worker's time for the statement, and the
// time from Enter to its answer on the page.
const context = await browser.newContext();
const page = await context.newPage();
await page.goto(baseUrl);
await page.evaluate(() => self.playground.ready);
await page.locator('#quiet').check();
await page.locator('#new-session').click();
await page.waitForFunction(() => document.querySelectorAll('.out').length === 1);
await page.locator('#upload').setInputFiles({ name: 'big.txt', mimeType: 'text/plain', buffer: Buffer.from(saveFile) });
await page.locator('#files li', { hasText: 'big' }).waitFor();
await page.evaluate(() => self.playground.runLine('OPEN big ;'));
const inEngine = [];
const inWorker = [];
const onPage = [];
// Native and page rounds take turns, so that both run under the same load.
for (let i = 0; i < rounds; ++i) {
  nativeOpen.push(nativeRun('OPEN big ;\n'));
  nativeUnion.push(nativeRun(`OPEN big ;\n${`${union}\n`.repeat(kUnions)}`));
  const [statement, worker, total, rows] = await page.evaluate(async (line) => {
    const started = performance.now();
    const answer = await self.playground.runLine(line);
    // The result's grid is shown before the tree, which comes after it.
    const shown = answer.shownMs;
    self.arrivals = (self.arrivals || []).concat([answer.arrivedMs - started]);
    return [answer.engineMs, answer.ms, shown - started, answer.table.rowCount];
  }, union);
  if (rows !== kRows * 1.5) throw new Error(`the union has ${rows} rows`);
  inEngine.push(statement);
  inWorker.push(worker);
  onPage.push(total);
}
const arrivals = await page.evaluate(() => self.arrivals);
await browser.close();
server.kill();
rmSync(work, { recursive: true, force: true });

// Medians, and the best round of each, which the machine's other work
// disturbs least.
const nativeUnionMs = (median(nativeUnion) - median(nativeOpen)) / kUnions;
const nativeBestMs = (Math.min(...nativeUnion) - Math.min(...nativeOpen)) / kUnions;
const workerMs = median(inWorker);
console.log(`download (gzip -9, ${readdirSync(site).length} files): ${download} bytes = ${(download / 1024).toFixed(0)} KB`);
console.log(
  `load to first answer (${rounds} rounds): median ${ms(median(firstAnswer))}, best ${ms(Math.min(...firstAnswer))},` +
    ` worst ${ms(Math.max(...firstAnswer))}`,
);
console.log(`  of which, medians: ${Object.entries(loadSteps).map(([k, v]) => `${k} ${ms(median(v))}`).join(', ')}`);
const line = (what, values, native, best) =>
  console.log(
    `  ${what.padEnd(34)} median ${ms(median(values))} (${(median(values) / native).toFixed(2)}x native),` +
      ` best ${ms(Math.min(...values))} (${(Math.min(...values) / best).toFixed(2)}x native)`,
  );
console.log(`union of two ${kRows}-row tables (${rounds} rounds, result displayed):`);
console.log(`  ${'native dbms --evaluate --quiet'.padEnd(34)} median ${ms(nativeUnionMs)}, best ${ms(nativeBestMs)}`);
line('page, the statement in the engine', inEngine, nativeUnionMs, nativeBestMs);
line("page, all of the worker's work", inWorker, nativeUnionMs, nativeBestMs);
line('page, Enter to the answer in the page', arrivals, nativeUnionMs, nativeBestMs);
line('page, Enter to the grid shown', onPage, nativeUnionMs, nativeBestMs);
