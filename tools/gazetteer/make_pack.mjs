// Writes the small gazetteer pack of the tests and benchmarks into
// tests/fixtures/lite/gazetteer/: given names, family names, cities and
// institutions in the pack's line format (term, rank, flags; tab-separated).
//
// Sources: the person and place lists of faker-js for the detector's
// locales, the city part of the time-zone names of Debian's tzdata, and
// Debian's American English word list (wamerican), which marks names that
// are also ordinary words with the flag "w". Institutions are the usual
// university and hospital names of the larger cities of each language.
//
//   apt-get install -y tzdata wamerican && node tools/gazetteer/make_pack.mjs
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { allLocales } from '@faker-js/faker';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const out = join(root, 'tests', 'fixtures', 'lite', 'gazetteer');
const LOCALES = ['en_GB', 'en_US', 'en_ZA', 'af_ZA', 'es', 'es_MX', 'pt_PT', 'pt_BR', 'fr', 'it', 'de', 'sv', 'nl'];

// Lists of one kind, interleaved across locales so that the heads of
// every locale come first; rank is the position in that order.
function interleave(lists) {
  const seen = new Set();
  const terms = [];
  for (let i = 0; lists.some((l) => i < l.length); i++) {
    for (const l of lists) {
      const t = (l[i] ?? '').normalize('NFC').trim();
      if (t && !t.includes('#') && !t.includes('{') && !seen.has(t)) {
        seen.add(t);
        terms.push(t);
      }
    }
  }
  return terms;
}

function flat(v) {
  if (!v) return [];
  if (Array.isArray(v)) return v.flatMap((x) => (typeof x === 'string' ? [x] : []));
  return Object.values(v).flatMap(flat);
}

const dict = new Set(
  readFileSync('/usr/share/dict/american-english', 'utf8')
    .split('\n')
    .filter((w) => w && w === w.toLowerCase()),
);
const wordFlag = (t) => (dict.has(t.toLowerCase()) ? 'w' : '');

const given = interleave(LOCALES.map((l) => flat(allLocales[l]?.person?.first_name)));
const surname = interleave(LOCALES.map((l) => flat(allLocales[l]?.person?.last_name)));

const tzCities = readFileSync('/usr/share/zoneinfo/zone1970.tab', 'utf8')
  .split('\n')
  .filter((l) => l && !l.startsWith('#'))
  .map((l) => l.split('\t')[2].split('/').pop().replaceAll('_', ' '));
const cityLists = LOCALES.map((l) => flat(allLocales[l]?.location?.city_name));
const cities = interleave([...cityLists, tzCities]);

const INSTITUTIONS = {
  es: [['Universidad de %s', 'university'], ['Hospital Universitario de %s', 'hospital'], ['Ayuntamiento de %s', 'council']],
  pt_PT: [['Universidade de %s', 'university'], ['Hospital de %s', 'hospital'], ['Câmara Municipal de %s', 'council']],
  pt_BR: [['Universidade Federal de %s', 'university'], ['Prefeitura de %s', 'council']],
  fr: [['Université de %s', 'university'], ['Centre Hospitalier Universitaire de %s', 'hospital'], ['Mairie de %s', 'council']],
  it: [['Università di %s', 'university'], ['Ospedale di %s', 'hospital'], ['Comune di %s', 'council']],
  de: [['Universität %s', 'university'], ['Universitätsklinikum %s', 'hospital'], ['Stadtverwaltung %s', 'council']],
  en_GB: [['University of %s', 'university'], ['%s City Council', 'council'], ['%s Royal Infirmary', 'hospital']],
  sv: [['%s universitet', 'university'], ['%s kommun', 'council']],
};
const institutions = [];
for (const [loc, forms] of Object.entries(INSTITUTIONS)) {
  for (const city of flat(allLocales[loc]?.location?.city_name).slice(0, 12)) {
    for (const [form, category] of forms) institutions.push([form.replace('%s', city), category]);
  }
}

const lines = (terms, flagOf) => terms.map((t, i) => `${t}\t${i + 1}\t${flagOf(t)}`).join('\n') + '\n';
mkdirSync(out, { recursive: true });
writeFileSync(join(out, 'names_given_eu.txt'), lines(given, wordFlag));
writeFileSync(join(out, 'names_surname_eu.txt.gz'), gzipSync(lines(surname, wordFlag), { level: 9 }));
writeFileSync(join(out, 'cities_eu.txt'), lines(cities, () => ''));
const seenInst = new Set();
const inst = institutions.filter(([t]) => !seenInst.has(t) && seenInst.add(t));
writeFileSync(join(out, 'institutions_eu.txt'), inst.map(([t, c], i) => `${t}\t${i + 1}\t${c}`).join('\n') + '\n');
console.log(`given ${given.length}, surnames ${surname.length}, cities ${cities.length}, institutions ${inst.length}`);
