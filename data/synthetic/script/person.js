// Persons: one fake person per entity and locale, of the right sex, from the
// locale's own name lists, each name about as long as the one it replaces;
// with a token shape from the host, one fake per name token, shared by every
// person whose token has the same name class.
import { fakerFor, resolveLocale, packLocale } from './locales.js';
import { state, drawBudget } from './state.js';
import { ownPacks, rankedLists, za, unisexByFamily, zaUnisexNames } from './packs.js';
import { givenNameSex, givenNameInfo, inferSex, stripTitles, familyOf, zaOrigin } from './names.js';
import { nameKey, lengthCost, str } from './text.js';

const TITLE_WORDS = new Set(
  'sister mister lord lady major general duke earl king queen prince princess baby doctor reverend pastor deacon bishop judge'.split(' '),
);

export const NAME_PARTICLES = new Set(
  'de del della dalla dal dei degli la las los lo le da das do dos des di du van von der den y i e ter ten zu bin ibn al el'.split(' '),
);

export function isZa(locale) {
  const l = resolveLocale(locale);
  return l === 'en_za' || l === 'af_za';
}

function ownLists(locale) {
  return rankedLists[resolveLocale(locale)] || null;
}

function fakerFirst(locale, sex) {
  return fakerFor(locale).definitions.person?.first_name?.[sex] || [];
}

function keys(list) {
  return new Set((list || []).map(nameKey));
}

const memo = new Map();
function once(key, make) {
  if (!memo.has(key)) memo.set(key, make());
  return memo.get(key);
}

// The given names of a locale for one sex, with the names of the other sex,
// unisex and title words removed; { names, ranked }.
export function givenList(locale, sex, stock) {
  const key = resolveLocale(locale);
  return once(`given:${key}:${sex}:${Boolean(stock)}`, () => {
    const own = !stock && ownLists(key);
    const raw = own ? own[sex] : fakerFirst(key, sex);
    const other = sex === 'female' ? 'male' : 'female';
    const otherKeys = keys([...fakerFirst(key, other), ...(own ? own[other] : [])]);
    const fn = fakerFor(key).definitions.person?.first_name || {};
    const sexed = keys([...(fn.female || []), ...(fn.male || [])]);
    const generic = new Set([...keys(fn.generic)].filter((k) => !sexed.has(k)));
    const unisex = unisexSet(key);
    let names = raw.filter((n) => {
      const k = nameKey(n);
      return k.length >= 2 && !otherKeys.has(k) && !generic.has(k) && !unisex.has(k) && !TITLE_WORDS.has(k) && !/\s/.test(n);
    });
    if (own) names = names.filter((n) => givenNameSex(n, key) === sex);
    if (names.length < 20) names = raw;
    return { names, ranked: Boolean(own && own.ranked) };
  });
}

function unisexSet(locale) {
  const family = familyOf(locale);
  return once('unisexkeys:' + family, () => keys(unisexNames(family)));
}

function unisexNames(family) {
  if (family === 'za') return [...(unisexByFamily.en || []), ...zaUnisexNames];
  return unisexByFamily[family] || [];
}

function lastDefs(def) {
  if (!def) return [];
  if (Array.isArray(def)) return def;
  return null;
}

// The surnames of a locale (for sex where faker splits them); { names, ranked }.
export function surnameList(locale, sex, stock) {
  const key = resolveLocale(locale);
  return once(`last:${key}:${sex}:${Boolean(stock)}`, () => {
    const own = !stock && ownLists(key);
    let raw;
    if (own) raw = own.last;
    else {
      const def = fakerFor(key).definitions.person?.last_name;
      raw = lastDefs(def) || def[sex] || def.generic || [...(def.male || []), ...(def.female || [])];
    }
    const names = raw.filter((n) => !/\s/.test(n) && nameKey(n).length >= 2);
    return { names: names.length ? names : raw, ranked: Boolean(own && own.ranked) };
  });
}

// A name of the list, the most frequent more often for ranked lists.
export function pickRanked(f, list) {
  const n = list.names.length;
  if (!n) return '';
  if (!list.ranked) return f.helpers.arrayElement(list.names);
  const u = f.number.float();
  return list.names[Math.min(n - 1, Math.floor(n * u * u))];
}

// The acceptable candidate of a draw closest in length to target.
export function bestFit(draw, target, filter) {
  const budget = drawBudget(12);
  let best = '';
  let bestCost = Infinity;
  let got = 0;
  for (let attempt = 0; attempt < 5 * budget && got < budget; attempt++) {
    const c = str(draw()).trim();
    if (!c || !filter(c)) continue;
    got++;
    if (!target) return c;
    const cost = lengthCost(c.length, target);
    if (cost < bestCost) {
      best = c;
      bestCost = cost;
    }
    if (cost === 0) break;
  }
  return best;
}

export function firstFit(draws, target, filter) {
  for (const d of draws) {
    const v = bestFit(d, target, filter);
    if (v) return v;
  }
  return '';
}

function originList(origin, sex) {
  if (origin.startsWith('p:')) {
    const stems = za.particles[origin.slice(2)] || [];
    return sex === 'last' ? stems : za.origins.afrikaans[sex];
  }
  return (za.origins[origin] || {})[sex] || [];
}

// Names of a South African origin list fit for drawing.
function originNames(origin, sex) {
  return once(`origin:${origin}:${sex}`, () => {
    const unisex = new Set(zaUnisexNames.map(nameKey));
    const names = [...new Set(originList(origin, sex))].filter(
      (n) => !/\s/.test(n) && nameKey(n).length >= 2 && (sex === 'last' || (!n.includes('-') && !unisex.has(nameKey(n)))),
    );
    return { names, ranked: false };
  });
}

// The given and surname draws of a person.
export function nameDraws(locale, sex, pack, origin) {
  const f = fakerFor(locale);
  const drawingSex = sex === 'unisex' ? (f.datatype.boolean() ? 'female' : 'male') : sex;
  const given = [];
  const last = [];
  const za_ = isZa(locale) && !pack;
  const org = origin || (za_ && resolveLocale(locale) === 'af_za' ? 'afrikaans' : '');
  if (sex === 'unisex') {
    const u = unisexNames(familyOf(locale));
    if (u.length) given.push(() => f.helpers.arrayElement(u));
  }
  if (pack) {
    const p = ownPacks[pack];
    given.push(() => f.helpers.arrayElement(p[drawingSex]));
    given.push(() => pickRanked(f, givenList('es', drawingSex, pack === 'es_ar')));
    last.push(() => f.helpers.arrayElement(p.last));
    last.push(() => pickRanked(f, surnameList('es', drawingSex, pack === 'es_ar')));
  } else {
    if (za_ && org) given.push(() => pickRanked(f, originNames(org, drawingSex)));
    given.push(() => pickRanked(f, givenList(locale, drawingSex)));
    given.push(() => pickRanked(f, givenList('en', drawingSex)));
    if (za_ && org) last.push(() => pickRanked(f, originNames(org, 'last')));
    last.push(() => pickRanked(f, surnameList(locale, drawingSex)));
    last.push(() => pickRanked(f, surnameList('en', drawingSex)));
  }
  return { given, last, drawingSex };
}

function bareLength(word) {
  return [...str(word).normalize('NFD').replace(/[\u0300-\u036f.,]/g, '')].length;
}

// Target lengths of the given name, middle name and surnames of a written name.
export function nameLengths(original, locale) {
  const words = stripTitles(original, locale).filter((w) => !(w === w.toLowerCase() && NAME_PARTICLES.has(w)));
  let given = [];
  let surnames = [];
  const comma = words.findIndex((w) => w.endsWith(','));
  if (comma >= 0) {
    surnames = words.slice(0, comma + 1);
    given = words.slice(comma + 1);
  } else {
    given = words.slice(0, 1);
    surnames = words.slice(1);
  }
  const middle = [];
  const sur = [];
  surnames.forEach((w, i) => {
    if (i < surnames.length - 1 && !sur.length && surnames.length > 1 && givenNameSex(w, locale)) middle.push(w);
    else sur.push(w);
  });
  return {
    given: given.length ? bareLength(given[0]) : 0,
    middle: middle.length ? bareLength(middle[0]) : 0,
    surname: sur.length ? bareLength(sur[0]) : 0,
    surname2: sur.length >= 2 ? bareLength(sur[sur.length - 1]) : 0,
  };
}

export function prefixFor(f, sex, locale, pack) {
  const s = sex === 'unisex' ? (f.datatype.boolean() ? 'female' : 'male') : sex;
  if (pack) return ownPacks[pack].prefix[s];
  if (resolveLocale(locale) === 'af_za') return s === 'female' ? 'Mev.' : 'Mnr.';
  return s === 'female' ? 'Ms.' : 'Mr.';
}

function initial(name) {
  return [...str(name)][0] || '';
}

// The South African origin of a person: its surnames first, then given names.
function guessOrigin(surnameKeys, givenKeys) {
  for (const k of surnameKeys) {
    const o = zaOrigin(k, true);
    if (o) return o;
  }
  for (const k of givenKeys) {
    const o = zaOrigin(k, false);
    if (o) return o;
  }
  return '';
}

function plainPerson(f, locale, original, sex, pack) {
  const words = stripTitles(original, locale).flatMap((w) => w.split(/[,\-]/)).filter(Boolean);
  const wordKeys = new Set(words.map(nameKey).filter((k) => k.length >= 2));
  const origin = isZa(locale) && !pack && words.length
    ? guessOrigin([nameKey(words[words.length - 1])], [nameKey(words[0])].filter((k) => k.length >= 2))
    : '';
  const draws = nameDraws(locale, sex, pack, origin);
  const lens = nameLengths(original, locale);
  const ok = (avoidKey) => (n) => !/\s/.test(n) && !state.avoid.has(nameKey(n)) && !wordKeys.has(nameKey(n)) && nameKey(n) !== avoidKey;
  const rec = { sex };
  rec.firstName = firstFit(draws.given, lens.given, ok(null));
  rec.middleName = firstFit(draws.given, lens.middle, ok(nameKey(rec.firstName)));
  rec.lastName = firstFit(draws.last, lens.surname, ok(null));
  rec.lastName2 = firstFit(draws.last, lens.surname2, ok(nameKey(rec.lastName)));
  return finishRecord(f, rec, locale, pack);
}

function finishRecord(f, rec, locale, pack) {
  rec.fullName = rec.firstName + ' ' + rec.lastName;
  rec.firstInitial = initial(rec.firstName);
  rec.middleInitial = initial(rec.middleName);
  rec.lastInitial = initial(rec.lastName);
  rec.prefix = prefixFor(f, rec.sex, locale, pack);
  return rec;
}

function tokenKey(token) {
  const k = nameKey(token.key);
  return k || '~' + str(token.key).toLowerCase();
}

function tokenClass(hint, i, token, sex) {
  const lens = Array.isArray(token.lens) && token.lens.length ? token.lens : [0];
  if (lens.every((l) => !l)) return `i:${hint}:${i}`;
  if (token.role === 'surname' || token.role === 'surname2') return 's:' + tokenKey(token);
  return `g:${sex}:${tokenKey(token)}`;
}

function record(cls, fake) {
  state.fakeByClass[cls] = fake;
  for (const part of fake.split('-')) {
    const k = nameKey(part);
    if (k && !Object.hasOwn(state.classByWord, k)) state.classByWord[k] = cls;
  }
}

function sexFits(tokenSex, fake, locale) {
  const s = givenNameSex(fake, locale);
  return tokenSex === 'unisex' || s === 'unisex' || s === tokenSex;
}

function shapedPerson(f, hint, locale, tokens, sex, pack) {
  const za_ = isZa(locale) && !pack;
  const keysOf = (roles) => tokens.filter((t) => roles.includes(t.role)).map(tokenKey);
  const personOrigin = za_ ? guessOrigin(keysOf(['surname', 'surname2']), keysOf(['given', 'middle'])) : '';
  const drawsFor = {};
  const draws = (s, origin) => (drawsFor[s + '|' + origin] ??= nameDraws(locale, s, pack, origin));
  const fakes = [];
  const classes = [];
  tokens.forEach((token, i) => {
    if (token.role === 'particle') {
      fakes.push('');
      classes.push('');
      return;
    }
    const tsex = token.sex === 'female' || token.sex === 'male' ? token.sex : sex;
    const cls = tokenClass(hint, i, token, tsex);
    classes.push(cls);
    const surname = token.role === 'surname' || token.role === 'surname2';
    if (!Object.hasOwn(state.fakeByClass, cls) && cls.startsWith('g:')) {
      const k = tokenKey(token);
      for (const s of ['unisex', 'female', 'male']) {
        const borrowed = state.fakeByClass[`g:${s}:${k}`];
        if (borrowed && sexFits(tsex, borrowed, locale)) {
          state.fakeByClass[cls] = borrowed;
          break;
        }
      }
    }
    if (Object.hasOwn(state.fakeByClass, cls)) {
      fakes.push(state.fakeByClass[cls]);
      return;
    }
    let origin = personOrigin;
    if (za_) {
      const own = zaOrigin(token.key, surname);
      if (own) origin = own;
      if (surname) {
        const parts = [];
        for (let j = i - 1; j >= 0 && tokens[j].role === 'particle'; j--) parts.unshift(nameKey(tokens[j].key));
        const particle = parts.join(' ');
        if (particle && za.particles[particle]) origin = 'p:' + particle;
      }
    }
    let list;
    if (surname) list = draws(token.sex === 'male' ? 'male' : 'female', origin).last;
    else list = tsex === sex ? draws(sex, origin).given : draws(tsex, origin).given;
    const lens = Array.isArray(token.lens) && token.lens.length ? token.lens : [0];
    const own = tokenKey(token);
    const parts = [];
    for (const len of lens) {
      const strict = (n) => {
        const k = nameKey(n);
        return !/[\s.\-]/.test(n) && k.length >= 2 && !state.avoid.has(k) && !(Object.hasOwn(state.classByWord, k) && state.classByWord[k] !== cls) &&
          k !== own && !parts.some((p) => nameKey(p) === k);
      };
      const relaxed = (n) => !/[\s.]/.test(n) && !state.avoid.has(nameKey(n));
      parts.push(firstFit(list, len, strict) || firstFit(list, len, relaxed) || (surname ? 'Lorem' : 'Alex'));
    }
    const fake = parts.join('-');
    record(cls, fake);
    fakes.push(fake);
  });
  const rec = { sex, fakes, classes, tokenFakes: JSON.stringify(fakes) };
  const counts = { middle: 0, surname: 0 };
  tokens.forEach((token, i) => {
    const fake = fakes[i];
    if (!fake) return;
    if (token.role === 'given' && rec.firstName === undefined) rec.firstName = fake;
    else if (token.role === 'middle') {
      counts.middle++;
      rec[counts.middle === 1 ? 'middleName' : 'middleName' + counts.middle] = fake;
    } else if (token.role === 'surname' || token.role === 'surname2') {
      counts.surname++;
      const name = counts.surname === 1 ? 'lastName' : counts.surname === 2 ? 'lastName2' : 'lastName' + counts.surname;
      rec[name] = fake;
    }
  });
  for (const member of ['firstName', 'middleName', 'lastName', 'lastName2']) {
    if (rec[member]) continue;
    const cls = `x:${hint}:${member}`;
    if (Object.hasOwn(state.fakeByClass, cls)) {
      rec[member] = state.fakeByClass[cls];
      continue;
    }
    const list = member.startsWith('last') ? draws(sex === 'male' ? 'male' : 'female', personOrigin).last : draws(sex, personOrigin).given;
    const taken = (n) => {
      const k = nameKey(n);
      return Object.hasOwn(state.classByWord, k) && state.classByWord[k] !== cls;
    };
    const avoided = (n) => !/\s/.test(n) && !state.avoid.has(nameKey(n));
    rec[member] = firstFit(list, 0, (n) => avoided(n) && !taken(n)) || firstFit(list, 0, avoided) || 'Alex';
    record(cls, rec[member]);
  }
  for (const [member, init] of [['firstName', 'firstInitial'], ['middleName', 'middleInitial'], ['lastName', 'lastInitial']]) {
    for (const name of Object.keys(rec)) {
      if (name === member || (name.startsWith(member) && /^[0-9]+$/.test(name.slice(member.length)))) {
        rec[init + name.slice(member.length)] = initial(rec[name]);
      }
    }
  }
  rec.fullName = rec.firstName + ' ' + rec.lastName;
  rec.prefix = prefixFor(f, sex, locale, pack);
  return rec;
}

export function personCacheKey(id, locale) {
  const pack = packLocale(locale);
  return 'person:' + resolveLocale(locale) + ':' + (pack ? id + '@' + pack : id);
}

// The person record of an entity in a locale.
export function personValues(id, locale, original) {
  const hint = resolveLocale(locale) + ':' + id;
  const tokenHint = state.tokenHints[hint];
  const key = personCacheKey(id, locale);
  const cached = state.valueCache.get(key);
  if (cached && (!tokenHint || cached.sig === tokenHint.sig)) {
    if (tokenHint && Array.isArray(cached.classes)) {
      cached.classes.forEach((cls, i) => {
        if (cls && !Object.hasOwn(state.fakeByClass, cls)) record(cls, cached.fakes[i]);
      });
    }
    return cached;
  }
  const f = fakerFor(locale);
  const pack = packLocale(locale);
  const sex = state.sexHints[hint] || inferSex(original, locale) || (f.datatype.boolean() ? 'female' : 'male');
  let rec;
  if (tokenHint) {
    rec = shapedPerson(f, hint, locale, tokenHint.tokens.filter((t) => t && typeof t === 'object'), sex, pack);
    rec.sig = tokenHint.sig;
  } else rec = plainPerson(f, locale, str(original), sex, pack);
  state.valueCache.set(key, rec);
  state.persons.set(key, rec);
  return rec;
}

// Whether a word reads as a given name the locale knows well.
export function strongGiven(word, locale) {
  const source = givenNameInfo(word, locale).split('|')[1];
  return source === 'pack' || source === 'locale' || source === 'unisex' || source === 'intl';
}
