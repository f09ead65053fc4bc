// Writes examples.js for the playground: each session that README.md pipes
// into ./build/dbms with printf '%s\n' 'LINE' ..., as the list of its
// lines, so that the page offers the README's own examples, written once.
//   node examples.mjs README.md examples.js
import { readFileSync, writeFileSync } from 'node:fs';

const [readme, output] = process.argv.slice(2);
const text = readFileSync(readme, 'utf8');
const sessions = [];
for (const session of text.matchAll(/printf '%s\\n'((?:\s+(?:\\\n\s*)?'[^']*')+)\s*\|\s*\.\/build\/dbms/g)) {
  sessions.push([...session[1].matchAll(/'([^']*)'/g)].map((line) => line[1]));
}
writeFileSync(output, `// The sessions of README.md, written by examples.mjs.\nself.readmeExamples = ${JSON.stringify(sessions, null, 1)};\n`);
