// Writes table.json and refused.json beside this file from npm's own `semver`
// package (major 7, pinned in package.json), so that our range engine can be
// checked against it row by row. Dev only: the tests read the committed
// tables and need neither Node nor the network.
//
// Regenerate from the repository root (Node 20 and the npm registry needed):
//   node libs/formats/tests/semver_table/generate.mjs
// The script copies package.json into a fresh temporary folder, runs
// `npm install` there, loads semver from it, writes the two tables and
// removes the folder again. Nothing is installed into the repository.
//
// Every candidate below must be a text our parser accepts (a strict SemVer
// 2.0.0 version; a non-empty range without neighbouring ^/~ in npm's range
// syntax). The script stops when npm refuses a candidate, so the list stays
// deliberate. refused.json lists texts npm accepts that we refuse on purpose.

import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'kpm-semver-'));
let semver;
let semverVersion;
try {
  copyFileSync(join(here, 'package.json'), join(work, 'package.json'));
  execFileSync('npm', ['install', '--no-audit', '--no-fund', '--no-package-lock'], { cwd: work, stdio: 'inherit' });
  const require = createRequire(join(work, 'package.json'));
  semver = require('semver');
  semverVersion = require('semver/package.json').version;
} catch (e) {
  rmSync(work, { recursive: true, force: true });
  throw e;
}

const versions = [
  '0.0.0', '0.0.3-alpha', '0.1.2', '0.1.3-beta.2', '0.2.0', '1.0.0-alpha.1', '1.0.0', '1.0.0+build.5',
  '1.2.2', '1.2.3-beta', '1.2.3-beta.2', '1.2.3', '1.2.4-rc.1', '1.3.0-0', '1.3.0', '2.0.0-alpha',
  '2.0.0', '2.3.4', '2.3.5-pre', '3.0.0',
];

// Every operator before every partial, then a few rarer spellings.
const operators = ['', '<', '<=', '>', '>=', '~', '^'];
const partials = [
  '1', '1.2', '1.2.3', '1.2.3-beta', '0', '0.0', '0.1', '0.0.3', '0.1.3-beta.2', '0.0.0', 'x',
  '1.x', '1.2.x', '2.0.0-alpha',
];
const ranges = [];
for (const op of operators) for (const p of partials) ranges.push(op + p);
for (const op of ['=', '~>', 'v', '>=v']) for (const p of ['1.2', '1.2.3', '0.0.0', '1.2.3-beta']) ranges.push(op + p);
ranges.push('*', '>*', '<=*', '1.X', '1.*', '1.*.*', '1.2.3+build', '~1.2.3+build', '<*');
ranges.push(
  // comparator sets and whitespace
  '>=1.0.0 <2.0.0', '>1.0.0 <=1.2.3', '>=1.2.3-alpha <1.2.4', '>=1.2.3-beta.2 <1.2.4-0',
  '>1.2.3-alpha <1.2.3-rc', '>= 1.2.3', '< 2', '~ 1.2', '^ 1.2.3', '~> 1.2', '  ^1.2.3  ',
  '>=1.2.3\t<2', '1.2.3  1.2.4', '>=1.2.3 * <2', '<=1.2 >=1.0.0-alpha', '=1.0.0+build.5',
  '>=0.0.0', '>=0.0.0-0', '<0.0.0-0', '<2.0.0-0', '>=1.0.0-0', '^1.2.3-0', '~1.2.3-0',
  '=v1.2.3', '==1.x', '^=v=1.2.3', '1.2.x-beta', 'x.x.x-beta',
  // after ^ and ~ and in hyphen bounds, what follows a wildcard is ignored
  '^x.1.2', '~1.x.3', '^1.x.3', 'x.1.2 - 3', '1.x.2 - 3', '1 - x.1',
  // hyphen ranges
  '1.2.3 - 2.3.4', '1.2 - 2.3', '1 - 2', '1.2.3-beta - 2.0.0', '1.0.0 - 1.2.3-beta.2',
  'x - 2', '1 - x', '* - *', '0.0.0 - 1', 'v0.0.0 - 1', 'v1.2.3 - 2', '1.2.3+build - 2.3.4',
  '1.2.3 - v2.3.4', '1.2.3 - =2', '1.2.3-0 - 1.2.3-1', '0.1.3-beta.2 - 0.2',
  // alternatives
  '^1.2.3 || ^2.0.0', '<1.0.0 || >=2.0.0', '1.x || >=2.3.4 <3', '~0.1.2 || 1.2.3-beta',
  '* || 1.2.3-beta', '>=0.0.0 || 1.2.3-beta', '>=v0.0.0 || 1.2.3-beta', '1.2.3 ||', '|| 1.2.3-beta',
  '1.0.0-alpha.1 || 1.0.0-rc.1', '<0.0.0-0 || 1.x', '1.2.3||2.3.4', '0.0.x || 1.0.0-alpha.beta',
  '1.2.3 - 2.3.4 || 3', '^0.0.3-alpha || ^0.1.3-beta.2', '~1.2.3-beta || >=2.0.0-alpha <2.0.0',
);

function ourRangeRules(r) {
  if (r.trim() === '') throw new Error(`candidate range ${JSON.stringify(r)} is empty`);
  if (/[\^~][\^~]/.test(r)) throw new Error(`candidate range ${JSON.stringify(r)} doubles an operator`);
}
const strictSemver =
  /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?(?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$/;

for (const v of versions) {
  if (!strictSemver.test(v) || v.length > 256 || semver.valid(v) === null) {
    throw new Error(`candidate version ${v} is not a strict version for both sides`);
  }
}

const rows = [];
for (const r of ranges) {
  ourRangeRules(r);
  for (const includePrerelease of [false, true]) {
    try {
      new semver.Range(r, { includePrerelease });
    } catch (e) {
      throw new Error(`npm refuses candidate range ${JSON.stringify(r)}: ${e.message}`);
    }
  }
  for (const v of versions) {
    for (const includePrerelease of [false, true]) {
      rows.push([r, v, includePrerelease, semver.satisfies(v, r, { includePrerelease })]);
    }
  }
}

// Texts npm accepts that we refuse, and why.
const refused = [
  ['range', '', 'an empty range is no range'],
  ['range', '   ', 'an empty range is no range'],
  ['range', '\t\n', 'an empty range is no range'],
  ['range', '1.2.3*', 'outside the range grammar: a wildcard glued to a version'],
  ['range', '> =1.2.3', 'outside the range grammar: an operator split by a blank'],
  ['range', '~ >1.2', 'outside the range grammar: an operator split by a blank'],
  ['range', '< =1.x', 'outside the range grammar: an operator split by a blank (npm reads <=1.x)'],
  ['range', '1.2.3\u00a0 2', 'outside the range grammar: a non-ASCII blank between comparators'],
  ['range', '= 1.x - 2', 'outside the range grammar: a blank inside a hyphen bound'],
  ['range', '1.2.3+b+c', 'outside the range grammar: a plus sign inside build metadata'],
  ['range', '1.2+build', 'outside the range grammar: build metadata on a partial version'],
  ['range', '1+b', 'outside the range grammar: build metadata on a partial version'],
  ['range', '^1.2+build', 'outside the range grammar: build metadata on a partial version'],
  ['range', '1.x+b', 'outside the range grammar: build metadata on a partial version'],
  ['range', '1 - 2.3+b', 'outside the range grammar: build metadata on a partial version'],
  ['version', 'v1.2.3', 'a version has no "v" prefix'],
  ['version', ' 1.2.3', 'a version is not trimmed'],
  ['version', '1.2.3 ', 'a version is not trimmed'],
  ['version', '\t1.2.3-beta\n', 'a version is not trimmed'],
];
const refusedRows = refused.map(([kind, text, why]) => {
  let npm;
  if (kind === 'range') npm = semver.validRange(text);
  else npm = semver.valid(text);
  if (npm === null) throw new Error(`npm refuses ${kind} ${JSON.stringify(text)} too`);
  return { kind, text, npm, why };
});

const header = (what) =>
  `  "generator": "libs/formats/tests/semver_table/generate.mjs",\n` +
  `  "semver": ${JSON.stringify(semverVersion)},\n` +
  `  "what": ${JSON.stringify(what)},\n`;

writeFileSync(
  join(here, 'table.json'),
  '{\n' + header('[range, version, includePrerelease, satisfies] as npm semver computes them') +
    '  "rows": [\n' + rows.map((row) => '    ' + JSON.stringify(row)).join(',\n') + '\n  ]\n}\n',
);
writeFileSync(
  join(here, 'refused.json'),
  '{\n' + header('texts npm accepts that our parser refuses; "npm" is what npm made of them') +
    '  "rows": [\n' + refusedRows.map((row) => '    ' + JSON.stringify(row)).join(',\n') + '\n  ]\n}\n',
);
rmSync(work, { recursive: true, force: true });
console.log(`semver ${semverVersion}: ${rows.length} rows, ${refusedRows.length} refused texts`);
