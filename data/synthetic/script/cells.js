// Helpers for column snippets: each fakes one cell value in its own shape
// with the cell's faker, so that one value and one cell seed always give
// one fake; and the names voter of the table locale inference.
import { resolveLocale, packLocale, withFaker } from './locales.js';
import { places, ownPacks } from './packs.js';
import { nameKey, fnv1a32, isLetter, allUpper, allLower, domainLike, str } from './text.js';
import { samePattern, pickChar, pickOne } from './pattern.js';
import { givenNameInfo, givenNameSex, inferSex, isKnownSurname, isLocaleSurname, isTitle, scriptTitleSex, isSuffix, zaOrigin } from './names.js';
import { nameDraws, givenList, surnameList, pickRanked, firstFit, NAME_PARTICLES, isZa, strongGiven } from './person.js';
import { phoneDigitsFor, phoneRespell, prefixLength } from './phone.js';
import { isFreeMail, isReserved, isRoleLocal, fakeDomain, localFromName } from './internet.js';
import { birthdateLike } from './dates.js';

const ABBREVIATIONS = { 'mª': 'María', 'm.ª': 'María', 'mª.': 'María', 'ma.': 'María', 'fco.': 'Francisco', fco: 'Francisco', 'jº': 'José' };
const INITIAL_LETTERS = 'ABCDEFGHIJKLMNOPRSTV';

function hasLetter(w) {
  return [...w].some(isLetter);
}

function lettersOf(w) {
  return [...w].filter(isLetter).join('');
}

// Leading and trailing non-letters of a word, and its letters between.
function core(word) {
  const m = /^([^\p{L}]*)(.*?)([^\p{L}]*)$/u.exec(word);
  return { lead: m[1], body: m[2], trail: m[3] };
}

function inCaseOf(part, name) {
  const letters = lettersOf(part);
  if (letters.length > 1 && allUpper(letters)) return name.toUpperCase();
  if (letters && allLower(letters)) return name.toLowerCase();
  return name;
}

function withPackDraw(f, draws, pack, sex, surnames) {
  if (!pack) return draws;
  const p = ownPacks[pack];
  const first = () => {
    if (f.datatype.boolean()) return f.helpers.arrayElement(surnames ? p.last : p[sex]);
    return pickRanked(f, surnames ? surnameList('es', sex, pack === 'es_ar') : givenList('es', sex, pack === 'es_ar'));
  };
  return [first, ...draws];
}

function roles(words, value, part, locale) {
  const lowerValue = value === value.toLowerCase();
  const out = words.map(() => null);
  words.forEach((w, i) => {
    const low = w === w.toLowerCase();
    if (!hasLetter(w)) out[i] = /[0-9]/.test(w) ? 'digits' : 'keep';
    else if (i > 0 && i < words.length - 1 && low && NAME_PARTICLES.has(w)) out[i] = 'keep';
    else if (!lowerValue && i > 0 && low && /^[\p{L}()[\].,'’-]+$/u.test(w) && givenNameInfo(lettersOf(w), locale) === '|' && !isKnownSurname(lettersOf(w))) out[i] = 'keep';
    else if (/^\p{L}\.?$/u.test(w)) out[i] = 'initial';
  });
  const rest = words.map((w, i) => i).filter((i) => out[i] === null);
  if (part === 'first' || part === 'last') {
    for (const i of rest) out[i] = part === 'first' ? 'given' : 'surname';
    return out;
  }
  const comma = rest.findIndex((i) => words[i].endsWith(',') && i !== rest[rest.length - 1]);
  if (comma >= 0) {
    rest.forEach((i, k) => (out[i] = k <= comma ? 'surname' : 'given'));
    return out;
  }
  rest.forEach((i, k) => {
    const w = lettersOf(words[i]);
    const known = isKnownSurname(w) || isLocaleSurname(w, locale);
    if (k === 0) out[i] = rest.length === 1 && !strongGiven(w, locale) && known ? 'surname' : 'given';
    else {
      const prev = out[rest[k - 1]];
      out[i] = prev === 'given' && k < rest.length - 1 && strongGiven(w, locale) && !known ? 'given' : 'surname';
    }
  });
  return out;
}

function fakeName(f, value, part, locale) {
  const v = str(value);
  const pieces = v.split(/(\s+)/);
  const wordIdx = pieces.map((p, i) => i).filter((i) => pieces[i] && !/^\s+$/.test(pieces[i]));
  if (!wordIdx.some((i) => hasLetter(pieces[i]))) return samePattern(v, locale);
  let from = 0;
  let to = wordIdx.length;
  let titleSex = null;
  while (to - from > 1 && isTitle(pieces[wordIdx[from]], locale)) {
    titleSex ??= scriptTitleSex(pieces[wordIdx[from]], locale);
    from++;
  }
  while (to - from > 1 && isSuffix(pieces[wordIdx[to - 1]], pieces[wordIdx[to - 2]])) to--;
  const idx = wordIdx.slice(from, to);
  const words = idx.map((i) => pieces[i]);
  const readable = words.map((w) => ABBREVIATIONS[w.toLowerCase()] ?? w);
  const sex = titleSex || inferSex(readable.join(' '), locale) || (f.datatype.boolean() ? 'female' : 'male');
  const pack = packLocale(locale);
  let origin = '';
  if (isZa(locale) && !pack && words.length) {
    origin = zaOrigin(words[words.length - 1], true) || zaOrigin(words[0], false);
  }
  const draws = nameDraws(locale, sex, pack, origin);
  const givenDraws = withPackDraw(f, draws.given, pack, draws.drawingSex, false);
  const lastDraws = withPackDraw(f, draws.last, pack, draws.drawingSex, true);
  const taken = new Set();
  for (const w of words) for (const p of [w, ...w.split('-')]) taken.add(nameKey(p));
  const used = new Set();
  const role = roles(words, v, part, locale);
  words.forEach((w, k) => {
    const r = role[k];
    const at = idx[k];
    if (r === 'keep') return;
    if (r === 'digits') {
      pieces[at] = samePattern(w, locale);
      return;
    }
    const abbrev = Object.hasOwn(ABBREVIATIONS, w.toLowerCase());
    const { lead, body, trail } = core(w);
    const bodyText = abbrev ? body.replace(/[.ºª]+$/, '') : body;
    if (r === 'initial') {
      const ch = pickChar(f, INITIAL_LETTERS);
      pieces[at] = lead + (bodyText === bodyText.toLowerCase() ? ch.toLowerCase() : ch) + trail;
      return;
    }
    const list = r === 'given' ? givenDraws : lastDraws;
    const parts = bodyText.split('-').map((hp) => {
      const strict = (n) => !/[\s.\-]/.test(n) && nameKey(n).length >= 2 && !taken.has(nameKey(n)) && !used.has(nameKey(n));
      const name = firstFit(list, 0, strict) || firstFit(list, 0, (n) => !/[\s.]/.test(n)) || 'Alex';
      used.add(nameKey(name));
      return inCaseOf(hp, name);
    });
    pieces[at] = lead + parts.join('-') + (abbrev ? trail.replace(/^[.ºª]+/, '') : trail);
  });
  return pieces.join('');
}

function fakeEmail(f, value, locale, subDraw) {
  const v = str(value);
  const lead = /^\s*/.exec(v)[0];
  const trail = /\s*$/.exec(v)[0];
  const t = v.trim();
  const at = t.lastIndexOf('@');
  if (at <= 0 || at === t.length - 1) return samePattern(v, locale);
  const local = t.slice(0, at);
  const domain = t.slice(at + 1);
  const keep = isFreeMail(domain) || isReserved(domain);
  const newDomain = keep ? domain : domainLike(domain, subDraw('domain:' + domain.toLowerCase(), () => fakeDomain(domain, locale)));
  if (!keep && isRoleLocal(local)) return lead + local + '@' + newDomain + trail;
  const pieces = local.split(/[._\-+0-9]+/).filter(Boolean);
  let sex = null;
  for (const p of pieces) {
    const s = givenNameSex(p, locale);
    if (s === 'female' || s === 'male') {
      sex = s;
      break;
    }
  }
  sex ??= f.datatype.boolean() ? 'female' : 'male';
  const draws = nameDraws(locale, sex, packLocale(locale), '');
  const inLocal = new Set(pieces.map(nameKey));
  const ok = (n) => !/\s/.test(n) && !inLocal.has(nameKey(n)) && nameKey(n).length >= 2;
  const first = firstFit(draws.given, 0, ok) || 'alex';
  const last = firstFit(draws.last, 0, ok) || 'lorem';
  const digits = /[0-9]*$/.exec(local)[0];
  let user = localFromName(local.slice(0, local.length - digits.length), first, last);
  if (digits) user += samePattern(digits, locale);
  return lead + user + '@' + newDomain + trail;
}

function fakePhone(f, value, locale) {
  const v = str(value);
  const digits = phoneDigitsFor(v, [], locale);
  let out = phoneRespell(v, digits, locale);
  if (prefixLength(v) === 0) {
    const firstOrig = /\p{Nd}/u.exec(v);
    const firstNew = /\p{Nd}/u.exec(out);
    if (firstOrig && firstNew) out = out.slice(0, firstNew.index) + firstOrig[0] + out.slice(firstNew.index + firstNew[0].length);
  }
  return out;
}

function fakeCity(f, value, locale) {
  const v = str(value) || 'x';
  const key = resolveLocale(locale);
  const pack = packLocale(locale);
  const table = places.tables[pack && places.tables[pack] ? pack : key];
  let city = '';
  for (let t = 0; t < 8; t++) {
    city = table ? pickOne(f, table)[0] : f.location.city();
    if (nameKey(city) !== nameKey(v)) break;
  }
  const letters = lettersOf(v);
  if (letters.length > 1 && allUpper(letters)) return city.toUpperCase();
  if (letters.length > 1 && allLower(letters)) return city.toLowerCase();
  return city;
}

const CPR = /^(\s*)([0-9]{2})([0-9]{2})([0-9]{2})(-?)([0-9])([0-9]{3})(\s*)$/;

function centuryClass(serial, yy) {
  if (serial === 4 || serial === 9) return yy <= 36 ? 0 : 1;
  if (serial >= 5 && serial <= 8) return yy <= 57 ? 0 : 1;
  return 0;
}

function fakeCpr(f, value, locale) {
  const m = CPR.exec(str(value));
  if (!m) return samePattern(value, locale);
  const serial = Number(m[6]);
  const yy = Number(m[4]);
  const shift = f.number.int({ min: -2, max: 2 });
  let year = yy;
  for (const c of [yy + shift, yy - shift, yy]) {
    if (c >= 0 && c <= 99 && centuryClass(serial, c) === centuryClass(serial, yy)) {
      year = c;
      break;
    }
  }
  const day = f.number.int({ min: 1, max: 28 });
  const month = f.number.int({ min: 1, max: 12 });
  const rest = [0, 1, 2].map(() => Number(f.string.numeric(1)));
  if (rest[2] % 2 !== Number(m[7][2]) % 2) rest[2] = (rest[2] + 1) % 10;
  const p2 = (n) => String(n).padStart(2, '0');
  return m[1] + p2(day) + p2(month) + p2(year) + m[5] + m[6] + rest.join('') + m[8];
}

const CF = /^[A-Za-z]{6}[0-9]{2}[A-Za-z][0-9]{2}[A-Za-z][0-9]{3}[A-Za-z]$/;
const CF_ODD = [1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23];

export function cfCheck(code15) {
  let sum = 0;
  [...code15.toUpperCase()].forEach((ch, i) => {
    const v = /[0-9]/.test(ch) ? Number(ch) : ch.charCodeAt(0) - 65;
    sum += i % 2 === 0 ? CF_ODD[v] : v;
  });
  return String.fromCharCode(65 + (sum % 26));
}

function fakeCodiceFiscale(f, value, locale) {
  const t = str(value).trim();
  if (!CF.test(t)) return samePattern(value, locale);
  const letters = (s, n) => Array.from({ length: n }, () => pickChar(f, s)).join('');
  const year = (Number(t.slice(6, 8)) + f.number.int({ min: -2, max: 2 }) + 100) % 100;
  let day = f.number.int({ min: 1, max: 28 });
  if (Number(t.slice(9, 11)) > 40) day += 40;
  const body = letters('BCDFGHJKLMNPRSTVZ', 6) + String(year).padStart(2, '0') + letters('ABCDEHLMPRST', 1) +
    String(day).padStart(2, '0') + letters('ABCDEFGHILM', 1) + f.string.numeric(3);
  const code = body + cfCheck(body);
  return t === t.toLowerCase() ? code.toLowerCase() : code;
}

function readsAsName(value, locale) {
  const v = str(value).trim();
  if (/[0-9@/\\]/.test(v)) return false;
  const words = v.split(/\s+/).filter(Boolean);
  if (words.length < 1 || words.length > 6) return false;
  const lower = v === v.toLowerCase();
  let counted = 0;
  let known = 0;
  for (const w of words) {
    if (w === w.toLowerCase() && NAME_PARTICLES.has(w)) continue;
    const bare = w.replace(/[,.]+$/, '');
    if (!lower && !/^\p{Lu}/u.test(bare)) return false;
    counted++;
    if (givenNameInfo(bare, locale) !== '|' || isKnownSurname(bare)) known++;
  }
  return counted > 0 && known * 2 >= counted;
}

// The helper object of one cell.
export function cellHelpers(faker, locale, keySeed, cellSeed) {
  const loc = str(locale) || 'en';
  const subDraw = (key, fn) => {
    faker.seed(fnv1a32(str(keySeed) + '\u0000' + key) || 1);
    try {
      return fn();
    } finally {
      faker.seed(((Number(cellSeed) | 0) ^ 0x5bd1e995) || 1);
    }
  };
  const run = (fn) => (value, ...rest) => withFaker(faker, () => fn(str(value), ...rest));
  const helpers = {
    name: run((v, part) => fakeName(faker, v, part, loc)),
    email: run((v) => fakeEmail(faker, v, loc, subDraw)),
    phone: run((v) => fakePhone(faker, v, loc)),
    city: run((v) => fakeCity(faker, v, loc)),
    cpr: run((v) => fakeCpr(faker, v, loc)),
    codiceFiscale: run((v) => fakeCodiceFiscale(faker, v, loc)),
    birthdate: run((v) => birthdateLike(v, 0, loc)),
    like: run((v) => {
      if (/^\s*[^@\s]+@[^@\s]+\.[A-Za-z]{2,}\s*$/.test(v)) return fakeEmail(faker, v, loc, subDraw);
      if (readsAsName(v, loc)) return fakeName(faker, v, 'full', loc);
      if (/^\s*\d{1,4}[-/.]\d{1,2}[-/.]\d{1,4}\s*$/.test(v)) return birthdateLike(v, 0, loc);
      if (/^\s*(\+|00)?[\d\s().\/-]{7,20}\s*$/.test(v) && (v.match(/\d/g) || []).length >= 7) return fakePhone(faker, v, loc);
      return samePattern(v, loc);
    }),
    samePattern: run((v) => samePattern(v, loc)),
    keepLength: run((v, alphabet) => (v === '' ? '' : faker.string.fromCharacters(alphabet || 'abcdefghijklmnopqrstuvwxyz0123456789', v.length))),
    pad: (value, width, fill) => str(value).padStart(Number(width) || 0, fill == null ? ' ' : str(fill)),
    hash: (value) => fnv1a32(str(value)),
  };
  return helpers;
}

// ---- the names voter ----

const voteSets = new Map();

function voteSet(locale) {
  const key = str(locale);
  if (!voteSets.has(key)) {
    const given = new Set();
    for (const sex of ['female', 'male']) for (const n of givenList(key, sex).names) given.add(nameKey(n));
    const last = new Set(surnameList(key, 'female').names.map(nameKey));
    voteSets.set(key, { given, last });
  }
  return voteSets.get(key);
}

// Per locale, how many values read best as names of that locale.
export function namesVote(valuesJson, localesJson) {
  const values = JSON.parse(valuesJson);
  const locales = JSON.parse(localesJson);
  if (!Array.isArray(values) || !Array.isArray(locales)) throw new TypeError('namesVote: lists expected');
  const votes = {};
  for (const l of locales) votes[str(l)] = 0;
  const sets = locales.map((l) => voteSet(l));
  for (const v of values) {
    const keys = str(v).split(/[\s,]+/).map(nameKey).filter((k) => k.length >= 2);
    let best = -1;
    let bestCount = 0;
    let tied = false;
    sets.forEach((s, i) => {
      const n = keys.filter((k) => s.given.has(k) || s.last.has(k)).length;
      if (n > bestCount) {
        best = i;
        bestCount = n;
        tied = false;
      } else if (n === bestCount && n > 0) tied = true;
    });
    if (best >= 0 && !tied) votes[str(locales[best])]++;
  }
  return JSON.stringify(votes);
}
