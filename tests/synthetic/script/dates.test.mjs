// Dates: read in many forms, written back in exactly the original's form,
// moved but never to the original or a date the entity already holds.
import test from 'node:test';
import assert from 'node:assert/strict';
import { vf, fresh, shape, digitScripts } from './bridge.mjs';
import { parseDate, parseHeld, writeDateLike } from '../../../data/synthetic/script/dates.js';

const gen = (expr, type, original) => vf.generate(expr, type, original);

test('writeDateLike re-spells month words, ordinals, weekdays, Catalan elision and digit scripts', () => {
  const cases = [
    ['3rd March 1984', 2001, 11, 1, 'en', '1st November 2001'],
    ['3RD MARCH 1984', 2001, 11, 12, 'en', '12TH NOVEMBER 2001'],
    ["d'abril de 1990", 1990, 5, 1, 'ca', null],
    ["3 d'abril de 1990", 1990, 5, 7, 'ca', '7 de maig de 1990'],
    ['7 de maig de 1990', 1990, 4, 2, 'ca', "2 d'abril de 1990"],
    ['5 Mar. 1984', 1984, 9, 5, 'es', '5 Sep. 1984'],
    ['05 Ene 1984', 1985, 2, 9, 'es', '09 Feb 1985'],
    ['segunda-feira, 3 de março de 2014', 2014, 3, 8, 'pt', 'sábado, 8 de março de 2014'],
    ['terça-feira, 4 de março de 2014', 2014, 3, 5, 'pt', 'quarta-feira, 5 de março de 2014'],
    ['Montag, 3. März 2014', 2014, 3, 4, 'de', 'Dienstag, 4. März 2014'],
    ['12/03/1984', 1985, 7, 4, 'es', '04/07/1985'],
    ['03/12/84', 1985, 7, 4, 'en_US', '07/04/85'],
    ['1984-3-5', 1990, 11, 20, 'en', '1990-11-20'],
    ['1.984', 1999, 1, 1, 'es', null],
    ['٠٣/١٢/١٩٨٤', 1990, 1, 2, 'ar', '٠٢/٠١/١٩٩٠'],
    ['1984年3月5日', 1990, 11, 20, 'ja', '1990年11月20日'],
    ['not a date', 1990, 1, 2, 'en', '1990-01-02'],
  ];
  for (const [o, y, m, d, loc, want] of cases) {
    if (want === null) continue;
    assert.equal(writeDateLike(o, y, m, d, loc, ''), want, o);
  }
});

test('parseDate reads numeric, word, CJK and weekday forms and refuses other words', () => {
  const yes = ['12/03/1984', '1984-03-12', '3rd March 1984', 'born on 3 March 1984', 'el 3 de marzo de 1984', '12.III.1984',
    'Mo., 3. März 2014', '2014年3月5日（水）', '\u200f12/03/2020\u200f', '5 mzo 2020', 'geb. 3. März 1984'];
  const no = ['12/03', '3 Smith 1984', 'Room 12, 3 floors, 1984', '12-03/1984', '45/45/1984'];
  for (const t of yes) assert.ok(parseDate(t, 'en'), t);
  for (const t of no) assert.equal(parseDate(t, 'en'), null, t);
  assert.deepEqual(parseHeld('03/04/2020', 'es'), { y: 2020, m: 4, d: 3 });
  assert.deepEqual(parseHeld('03/04/2020', 'en_US'), { y: 2020, m: 3, d: 4 });
  assert.deepEqual(parseHeld("d'abril de 1990", 'ca'), { y: 1990, m: 4, d: 0 });
  assert.deepEqual(parseHeld('1990', 'en'), { y: 1990, m: 0, d: 0 });
  assert.equal(parseHeld('昭和59年3月5日', 'ja').y, 1984);
  assert.equal(parseHeld('5/3/2527', 'th').y, 1984);
});

test('a spelling with a month word decides the day-month order of a numeric one', () => {
  fresh(4);
  vf.setSpellings(JSON.stringify({ D_1: { locale: 'es', spellings: ['03/04/2020', 'March 4, 2020'] } }));
  assert.deepEqual(parseHeld('03/04/2020', 'es', 'D_1'), { y: 2020, m: 3, d: 4 });
});

test('birth dates keep their layout, move the year by at most 2 and never equal the original', () => {
  fresh(21);
  const forms = ['12/03/1984', '12-03-84', '1984.03.12', '3rd March 1984', '12 de marzo de 1984', '٠٣/١٢/١٩٨٤'];
  for (let i = 0; i < 2000; i++) {
    const o = forms[i % forms.length];
    const v = gen(`date.DOB_${i}.birthdate.es`, 'DOB', o);
    assert.notEqual(v, o);
    assert.equal(gen(`date.DOB_${i}.birthdate.es`, 'DOB', o), v);
    assert.equal(digitScripts(v), digitScripts(o));
    if (/^[\d/.-]+$/.test(o)) assert.equal(shape(v), shape(o), `${o} -> ${v}`);
    const h = parseHeld(v, 'es');
    assert.ok(h && Math.abs(h.y - 1984) <= 2, `${o} -> ${v}`);
  }
});

test('a fake birth date differs from the dates of the entity\'s other spellings', () => {
  for (let seed = 1; seed < 200; seed++) {
    fresh(seed);
    vf.setSpellings(JSON.stringify({ DOB_1: { locale: 'en', spellings: ['3 March 1984', '1984-03-03', '04/05/1984'] } }));
    const v = gen('date.DOB_1.birthdate', 'DOB', '3 March 1984');
    const h = parseHeld(v, 'en');
    assert.ok(!(h.m === 3 && h.d === 3) && !(h.m === 5 && h.d === 4) && !(h.m === 4 && h.d === 5), v);
  }
});

test('events move by 2 to 20 days, 1 to 2 months or 1 to 2 years in every form', () => {
  fresh(8);
  const day = (t) => Date.UTC(t.y, t.m - 1, t.d) / 86400000;
  for (let i = 0; i < 1500; i++) {
    const o = ['12/03/2020', '2020-03-12', '12 March 2020'][i % 3];
    const v = gen(`date.EV_${i}.eventDate.en_GB`, 'DATE', o);
    const diff = Math.abs(day(parseHeld(v, 'en_GB')) - day(parseHeld(o, 'en_GB')));
    assert.ok(diff >= 2 && diff <= 20, `${o} -> ${v}`);
    if (/^[\d/.-]+$/.test(o)) assert.equal(shape(v), shape(o));
  }
  for (let i = 0; i < 300; i++) {
    const v = gen(`date.EM_${i}.eventDate.ca`, 'DATE', "d'abril de 1990");
    const h = parseHeld(v, 'ca');
    const months = Math.abs(h.y * 12 + h.m - (1990 * 12 + 4));
    assert.ok(months >= 1 && months <= 2, v);
    assert.match(v, /^(d'|de )\p{L}+ de 199[01]$/u, v);
    const y = Number(gen(`date.EY_${i}.eventDate`, 'DATE', '1990'));
    assert.ok(Math.abs(y - 1990) >= 1 && Math.abs(y - 1990) <= 2, String(y));
  }
});

test('string values that read as dates, and the by-type fallback, give shifted dates', () => {
  fresh(10);
  const v = gen('string.S_1.words', 'NOTE', '3rd March 1984');
  assert.match(v, /^\d+(st|nd|rd|th) \p{Lu}\p{Ll}+ 1984$/u, v);
  const w = gen('generic.X_1.value', 'MEETING', '12/03/2020');
  assert.match(w, /^\d\d\/\d\d\/2020$/);
  assert.equal(gen('generic.X_9.value', 'MEETING', '12/03/2020'), w, 'the fallback keys dates by their text');
});
