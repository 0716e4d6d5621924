// Persons, companies and e-mail addresses through generate.
import test from 'node:test';
import assert from 'node:assert/strict';
import { vf, fresh } from './bridge.mjs';

const gen = (expr, type, original) => vf.generate(expr, type, original);
const key = (s) => s.normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase().replace(/[^a-z]/g, '');

function tokens(list) {
  return JSON.stringify(list.map(([k, role, lens, sex]) => ({ key: k, role, lens, ...(sex ? { sex } : {}) })));
}

test('shaped persons share fakes per name class and never reuse the real word or an avoided name', () => {
  for (let seed = 1; seed <= 60; seed++) {
    fresh(seed);
    vf.setAvoidNames(JSON.stringify([{ name: 'Marta' }, 'Lopez', 'Ana', 'García', 'Luis', 'Ruiz']));
    vf.setPersonSex('NAME_1', 'es', 'female');
    vf.setPersonSex('NAME_2', 'es', 'male');
    vf.setPersonTokens('NAME_1', 'es', tokens([['Ana', 'given', [3]], ['García', 'surname', [6]], ['López', 'surname2', [5]]]));
    vf.setPersonTokens('NAME_2', 'es', tokens([['Luis', 'given', [4]], ['García', 'surname', [6]]]));
    vf.setPersonTokens('NAME_3', 'es', tokens([['Ana', 'given', [3]], ['Ruiz', 'surname', [4]]]));
    vf.setPersonSex('NAME_3', 'es', 'female');
    const a = JSON.parse(gen('person.NAME_1.tokenFakes.es', 'NAME', 'Ana García López'));
    const b = JSON.parse(gen('person.NAME_2.tokenFakes.es', 'NAME', 'Luis García'));
    const c = JSON.parse(gen('person.NAME_3.tokenFakes.es', 'NAME', 'Ana Ruiz'));
    assert.equal(a[1], b[1], 'shared surname');
    assert.equal(a[0], c[0], 'shared given name');
    const all = [...a, ...b, ...c];
    for (const f of all) assert.ok(!['ana', 'garcia', 'lopez', 'luis', 'ruiz', 'marta'].includes(key(f)), f);
    const byClass = new Map([[a[0], 'g'], [a[1], 's1'], [a[2], 's2'], [b[0], 'g2'], [c[1], 's3']]);
    assert.equal(byClass.size, 5, `one fake for two classes: ${all}`);
  }
});

test('a hyphenated token gets two parts; a new token shape makes a new person', () => {
  fresh(3);
  vf.setPersonTokens('NAME_1', 'fr', tokens([['Jean-Pierre', 'given', [4, 6], 'male'], ['Martin', 'surname', [6]]]));
  const p = gen('person.NAME_1.firstName.fr', 'NAME', 'Jean-Pierre Martin');
  assert.match(p, /^[^-\s]+-[^-\s]+$/);
  const before = gen('person.NAME_1.fullName.fr', 'NAME', 'Jean-Pierre Martin');
  vf.setPersonTokens('NAME_1', 'fr', tokens([['Jean', 'given', [4], 'male'], ['Martin', 'surname', [6]]]));
  assert.notEqual(gen('person.NAME_1.fullName.fr', 'NAME', 'Jean Martin'), before);
});

test('plain persons: the sex of a title, surname-first lengths and pack honorifics', () => {
  fresh(5);
  for (let i = 0; i < 200; i++) {
    const first = gen(`person.NAME_${i}.firstName.en`, 'NAME', 'Mrs Taylor Smith');
    assert.equal(vf.givenNameSex(first, 'en'), 'female', first);
  }
  const lens = [];
  for (let i = 0; i < 200; i++) lens.push(gen(`person.NC_${i}.firstName.es`, 'NAME', 'Fernández-Castañeda, Eva').length);
  assert.ok(lens.filter((n) => n <= 4).length > 150, 'given name sized after the word after the comma');
  const cat = gen('person.NAME_X.prefix.ca', 'NAME', 'Jordi Puig');
  assert.ok(['Sr.', 'Sra.'].includes(cat), cat);
  assert.equal(vf.givenNameInfo(gen('person.NAME_X.firstName.ca', 'NAME', 'Jordi Puig'), 'ca').split('|')[1], 'pack');
});

test('name lookups answer with their source', () => {
  const cases = [
    ['givenNameInfo', ['laia', 'ca'], 'female|pack'],
    ['givenNameInfo', ['Andrea', 'it'], 'male|locale'],
    ['givenNameInfo', ['priya', 'de'], 'female|intl'],
    ['givenNameInfo', ['Alex', 'en'], 'unisex|unisex'],
    ['givenNameInfo', ['Qwxzzt', 'en'], '|'],
    ['inferSex', ['Frau Peter Müller', 'de'], 'female'],
    ['zaOrigin', ['Mthembu', true], 'african'],
    ['zaOrigin', ['Hlubisile', false], 'african'],
    ['isKnownSurname', ['Ndlovu'], false],
    ['isKnownSurname', ['Rossi'], true],
  ];
  for (const [fn, args, want] of cases) assert.equal(vf[fn](...args), want, `${fn}(${args})`);
});

test('company spellings share fake words; legal forms stay; acronyms and glued forms follow', () => {
  for (let seed = 1; seed <= 40; seed++) {
    fresh(seed);
    vf.setSpellings(JSON.stringify({ ORG_1: { locale: 'es', spellings: ['Acme Widgets S.A.', 'ACME WIDGETS', 'AcmeWidgets', 'AW', 'Acme Widgets'] } }));
    const full = gen('company.ORG_1.name.es', 'ORG', 'Acme Widgets S.A.');
    const upper = gen('company.ORG_1.name.es', 'ORG', 'ACME WIDGETS');
    const glued = gen('company.ORG_1.name.es', 'ORG', 'AcmeWidgets');
    const short = gen('company.ORG_1.name.es', 'ORG', 'Acme Widgets');
    const acro = gen('company.ORG_1.name.es', 'ORG', 'AW');
    assert.match(full, / S\.A\.$/);
    const words = full.replace(/ S\.A\.$/, '');
    assert.equal(upper, words.toUpperCase());
    assert.equal(short, words);
    assert.equal(glued.toLowerCase(), key(words.replace(/ /g, '')));
    assert.equal(acro, words.split(' ').map((w) => key(w)[0].toUpperCase()).join(''));
    assert.doesNotMatch(full, /Acme|Widgets/i);
  }
});

test('e-mail addresses keep roles, free-mail domains and owners', () => {
  fresh(7);
  const a = gen('internet.EMAIL_1.email', 'EMAIL', 'info@acme.com');
  const b = gen('internet.EMAIL_2.email', 'EMAIL', 'contabilidad@acme.com');
  assert.equal(a.split('@')[0], 'info');
  assert.equal(b.split('@')[0], 'contabilidad');
  assert.equal(a.split('@')[1], b.split('@')[1]);
  assert.notEqual(a.split('@')[1], 'acme.com');
  const c = gen('internet.EMAIL_3.email', 'EMAIL', 'ana.garcia@gmail.com');
  assert.match(c, /^[^@]+@gmail\.com$/);
  assert.notEqual(c, 'ana.garcia@gmail.com');
  // role addresses at free-mail domains are not kept verbatim; a role stays,
  // initials beside it do not
  const d = gen('internet.EMAIL_4.email', 'EMAIL', 'sales.jd@gmail.com');
  assert.match(d, /^sales\.[a-z]{2}@gmail\.com$/);
  assert.notEqual(d, 'sales.jd@gmail.com');
  assert.notEqual(gen('internet.EMAIL_5.email', 'EMAIL', 'info@gmail.com'), 'info@gmail.com');
  vf.setPublicDomains(JSON.stringify(['Madrid.es']));
  assert.equal(gen('internet.EMAIL_6.email', 'EMAIL', 'info@madrid.es'), 'info@madrid.es');
  assert.equal(vf.isRoleWord('atencionalcliente'), true);
  assert.equal(vf.isRoleWord('facturasyventas'), true);
  assert.equal(vf.isRoleWord('garcia'), false);
});

test('an address tied to a person is rebuilt from the person\'s fakes in its layout', () => {
  fresh(9);
  vf.setPersonTokens('NAME_1', 'en', tokens([['John', 'given', [4], 'male'], ['Smith', 'surname', [5]]]));
  const person = JSON.parse(gen('person.NAME_1.tokenFakes.en', 'NAME', 'John Smith'));
  const owner = JSON.stringify([{ key: 'john', role: 'given', i: 0 }, { key: 'smith', role: 'surname', i: 1 }]);
  const cases = [['john.smith@acme.com', (g, s) => `${g}.${s}`], ['jsmith@acme.com', (g, s) => g[0] + s], ['JohnSmith@acme.com', null]];
  cases.forEach(([addr, want], i) => {
    vf.setEmailOwner(`EMAIL_${i}`, 'en', 'NAME_1', owner);
    const v = gen(`internet.EMAIL_${i}.email`, 'EMAIL', addr);
    const [g, s] = person.map((p) => p.toLowerCase());
    if (want) assert.equal(v.split('@')[0], want(g, s));
    else assert.equal(v.split('@')[0], person.join(''));
  });
});

test('a tied address that the person\'s names cannot spell is given up on at once', () => {
  // Every split of "annann…" into "ann", "an", "a", "nan", "na" and "n" is
  // tried before the "1" fails; without memory of failed offsets this runs
  // for longer than anyone waits.
  fresh(13);
  vf.setPersonTokens('NAME_1', 'en', tokens([['Ann', 'given', [3], 'female'], ['Nan', 'surname', [3]]]));
  gen('person.NAME_1.tokenFakes.en', 'NAME', 'Ann Nan');
  const owner = JSON.stringify([{ key: 'ann', role: 'given', i: 0 }, { key: 'nan', role: 'surname', i: 1 }]);
  vf.setEmailOwner('EMAIL_1', 'en', 'NAME_1', owner);
  const addr = 'ann'.repeat(20) + '1n@acme.com';
  const v = gen('internet.EMAIL_1.email', 'EMAIL', addr);
  assert.match(v, /^[^@]+@[^@]+$/);
  assert.notEqual(v, addr);
});

test('bad inputs: empty or title-only names, several @, malformed hints', () => {
  fresh(11);
  vf.setPersonTokens('NAME_1', 'en', '{not json');
  vf.setSpellings('[');
  for (const [e, o] of [['person.NAME_1.fullName', ''], ['person.NAME_2.fullName', 'Dr. Prof.'], ['internet.EMAIL_1.email', 'a@b@c.com'],
    ['company.ORG_1.name', ''], ['internet.EMAIL_2.email', '@']]) {
    assert.equal(typeof gen(e, 'X', o), 'string');
  }
  assert.match(gen('internet.EMAIL_1.email', 'EMAIL', 'a@b@c.com'), /@/);
});
