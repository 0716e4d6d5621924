// Cell helpers of column snippets and the names voter.
import test from 'node:test';
import assert from 'node:assert/strict';
import { vf } from './bridge.mjs';
import { cfCheck } from '../../../data/synthetic/script/cells.js';

// The helpers of one cell, its faker seeded with the cell seed as the
// column executor does.
function cell(locale, seed, keySeed = 'col') {
  const f = vf.localeFaker(locale);
  f.seed(seed);
  return vf.cellHelpers(f, locale, keySeed, seed);
}

test('the same value and cell seed give the same fake; one domain gets one fake domain in every cell', () => {
  const calls = [['name', 'Dr. María José GARCÍA-LÓPEZ Jr.'], ['email', 'j.smith@acme-corp.com'], ['phone', '+45 20 12 34 56'],
    ['city', 'MADRID'], ['like', '12/03/1984'], ['samePattern', 'AB-12'], ['keepLength', 'secret']];
  for (const [h, v] of calls) assert.equal(cell('es', 42)[h](v), cell('es', 42)[h](v), h);
  const domains = new Set();
  for (let s = 1; s <= 50; s++) domains.add(cell('en', s).email('x' + s + '@acme-corp.com').split('@')[1]);
  assert.equal(domains.size, 1);
  assert.notEqual([...domains][0], 'acme-corp.com');
});

test('Mulberry32 drives the snippet fakers', () => {
  const f = vf.localeFaker('fr');
  f.seed(1);
  const a = [f.number.int(1000), f.number.int(1000)];
  f.seed(1);
  assert.deepEqual([f.number.int(1000), f.number.int(1000)], a);
  assert.notEqual(vf.localeFaker('en_gb'), vf.localeFaker('en'));
});

test('name keeps titles, suffixes, punctuation, initials and all-caps', () => {
  for (let s = 1; s <= 200; s++) {
    const v = cell('es', s).name('Dr. María J. GARCÍA-LÓPEZ, Jr.');
    assert.match(v, /^Dr\. \p{Lu}\p{Ll}+ [A-V]\. \p{Lu}+-\p{Lu}+, Jr\.$/u, v);
    assert.doesNotMatch(v, /María|GARCÍA|LÓPEZ/);
  }
  assert.equal(cell('en', 1).name('12345'), cell('en', 1).samePattern('12345'));
});

test('cpr keeps separator, first serial digit and sex parity; codice fiscale keeps sex and a valid check letter', () => {
  for (let s = 1; s <= 500; s++) {
    const c = cell('da', s).cpr('010203-1234');
    assert.match(c, /^\d{6}-1\d{2}[02468]$/, c);
    const w = cell('it', s).codiceFiscale('RSSMRA85T50H501X');
    assert.match(w, /^[A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z]$/);
    assert.ok(Number(w.slice(9, 11)) > 40, w);
    assert.equal(w[15], cfCheck(w.slice(0, 15)));
  }
  assert.equal(cfCheck('RSSMRA85T10A562'), 'S');
  assert.equal(cell('it', 3).codiceFiscale('rssmra85t10a562s'), cell('it', 3).codiceFiscale('rssmra85t10a562s').toLowerCase());
});

test('like takes the e-mail, name, date, phone and pattern paths', () => {
  const h = cell('en', 5);
  assert.match(h.like('ann.lee@gmail.com'), /@gmail\.com$/);
  assert.match(h.like('John Smith'), /^\p{Lu}\p{Ll}+ \p{Lu}\p{Ll}+$/u);
  assert.match(h.like('12/03/1984'), /^\d\d\/\d\d\/\d{4}$/);
  assert.match(h.like('+44 20 7946 0958'), /^\+44 \d\d \d{4} \d{4}$/);
  assert.match(h.like('X-77'), /^[A-Z]-\d\d$/);
  assert.equal(h.keepLength(''), '');
  assert.equal(h.pad('7', 5, '0'), '00007');
  assert.equal(h.hash(''), 2166136261);
  assert.match(h.city('sevilla'), /^[a-z\s'-]+$/);
});

test('namesVote counts the best locale per value and gives ties no vote', () => {
  const out = JSON.parse(vf.namesVote(JSON.stringify(['Ana García', 'Pilar Jiménez', 'Hans Müller', 'Zzz Qqq']), JSON.stringify(['es', 'de'])));
  assert.deepEqual(out, { es: 2, de: 1 });
  assert.deepEqual(JSON.parse(vf.namesVote('["Maria"]', '["es","it"]')), { es: 0, it: 0 });
  assert.throws(() => vf.namesVote('[', '["es"]'));
  assert.throws(() => vf.namesVote('[]', 'nope'));
});
