// The sizes of the script's name, place, domain and word data.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { LEGAL_FORMS, ROLE_WORDS, JOINING_WORDS, DEPARTMENT_WORDS, UNIT_CODES, CONSONANT_WORDS } from '../../../data/synthetic/script/lists.js';

const load = (name) => JSON.parse(readFileSync(new URL(`../../../data/synthetic/names/${name}.json`, import.meta.url), 'utf8'));
const sizes = (obj, keys) => keys.map((k) => obj[k].length);

test('ranked name lists: sizes, order and flags', () => {
  const ranked = load('ranked');
  // es given names and surnames and fr surnames stay below their intended
  // 577 / 599 / 2500 and 2500: data/synthetic/README.md says why.
  const want = {
    es: [true, 241, 252, 984], fr: [true, 794, 762, 1250], de: [false, 450, 450, 2500], it: [false, 379, 450, 2500], da: [true, 355, 370, 1374],
  };
  for (const [k, [flag, ...n]] of Object.entries(want)) {
    assert.equal(ranked[k].ranked, flag, k);
    assert.deepEqual(sizes(ranked[k], ['female', 'male', 'last']), n, k);
    for (const part of ['female', 'male', 'last']) assert.equal(new Set(ranked[k][part]).size, ranked[k][part].length, `${k} ${part} repeats`);
  }
  assert.deepEqual(ranked.es.female.slice(0, 3), ['María', 'Carmen', 'Laura']);
  assert.deepEqual(ranked.es.male.slice(0, 3), ['Antonio', 'Manuel', 'José']);
  assert.deepEqual(ranked.es.last.slice(0, 3), ['García', 'Rodríguez', 'González']);
  assert.deepEqual(ranked.da.last.slice(0, 3), ['Nielsen', 'Jensen', 'Hansen']);
});

test('packs, South African lists, international and unisex names', () => {
  const packs = load('packs');
  const want = { ca: [50, 50, 60, 'Sr.', 'Sra.'], eu: [50, 50, 60, 'Jn.', 'And.'], gl: [40, 40, 56, 'Sr.', 'Sra.'], es_ar: [50, 50, 70, 'Sr.', 'Sra.'] };
  for (const [k, [m, f, l, pm, pf]] of Object.entries(want)) {
    assert.deepEqual([...sizes(packs[k], ['male', 'female', 'last']), packs[k].prefix.male, packs[k].prefix.female], [m, f, l, pm, pf], k);
  }
  assert.deepEqual(packs.ca.male.slice(0, 3), ['Jordi', 'Marc', 'Pau']);
  const za = load('za');
  const origins = { african: [93, 90, 122], afrikaans: [67, 68, 95], english: [69, 64, 76], indian: [30, 26, 32] };
  for (const [k, n] of Object.entries(origins)) assert.deepEqual(sizes(za.origins[k], ['male', 'female', 'last']), n, k);
  assert.equal(za.unisex.length, 34);
  assert.deepEqual(Object.fromEntries(Object.entries(za.particles).map(([k, v]) => [k, v.length])),
    { 'van der': 16, 'van den': 5, van: 22, 'janse van': 2, du: 6, de: 13, le: 4 });
  assert.deepEqual([za.streets.length, za.afStreets.length], [47, 16]);
  assert.deepEqual(sizes(za.phone, ['human', 'national', 'international']), [18, 6, 6]);
  const intl = load('intl');
  assert.deepEqual(sizes(intl, ['female', 'male']), [345, 282]);
  assert.ok([...intl.female, ...intl.male].every((n) => n === n.toLowerCase()));
  assert.deepEqual(sizes(load('unisex'), ['en', 'fr', 'de']), [37, 8, 11]);
});

test('place tables, postal patterns, country names and domains', () => {
  const places = load('places');
  const rows = { es: 104, ca: 32, eu: 18, gl: 18, es_mx: 21, fr: 42, it: 43, de: 44, pt_pt: 27, pt_br: 33, en_gb: 34, en: 24, sv: 22, en_za: 86 };
  for (const [k, n] of Object.entries(rows)) {
    assert.equal(places.tables[k].length, n, k);
    assert.ok(places.tables[k].every((r) => r.length === (k === 'en_za' ? 4 : 3) && r.every((c) => typeof c === 'string' && c)), k);
  }
  assert.deepEqual(places.tables.es[0], ['Madrid', '280', 'Madrid']);
  assert.deepEqual(places.tables.en_za[0], ['Johannesburg', '2196', 'Gauteng', 'Rosebank']);
  assert.equal(Object.keys(places.country).length, 15);
  assert.equal(Object.keys(places.postal).length, 15);
  const domains = load('domains');
  assert.equal(new Set(domains.freemail).size, 131);
  assert.equal(domains.freemail.length, 131);
});

test('word lists of the company and e-mail makers', () => {
  assert.deepEqual([LEGAL_FORMS.size, ROLE_WORDS.size, JOINING_WORDS.size, DEPARTMENT_WORDS.size, UNIT_CODES.size, CONSONANT_WORDS.size],
    [64, 316, 15, 125, 117, 8]);
});
