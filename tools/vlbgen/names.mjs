// Prints the person-name lists of the synthetic data package as JSON:
// {"<locale>": {"given": [...], "family": [...]}, ...}, locales sorted,
// each list in the package's order. A locale without lists of its own
// (en_GB, en_US, ...) borrows them from its language, as the package does.
//
//   node names.mjs NPM_DIR      (the folder tools/vlbgen/fetch unpacked into)
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const { allLocales } = await import(pathToFileURL(join(process.argv[2], '@faker-js', 'faker', 'dist', 'index.js')).href);

function flatten(v) {
  if (!v) return [];
  if (Array.isArray(v)) return v.filter((x) => typeof x === 'string');
  const out = [];
  for (const key of Object.keys(v).sort()) out.push(...flatten(v[key]));
  return out;
}

const out = {};
for (const code of Object.keys(allLocales).sort()) {
  if (code === 'base' || code === 'en_BORK') continue;
  const lang = code.split('_')[0];
  const own = allLocales[code].person ?? {};
  const parent = allLocales[lang]?.person ?? {};
  const given = flatten(own.first_name).length ? flatten(own.first_name) : flatten(parent.first_name);
  const family = flatten(own.last_name).length ? flatten(own.last_name) : flatten(parent.last_name);
  if (given.length || family.length) out[code] = { given, family };
}
process.stdout.write(JSON.stringify(out) + '\n');
