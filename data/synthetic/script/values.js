// Value makers and the character-level helpers they share. Modules whose
// makers are not built here answer through the by-type fallback.
import { fakerFor, resolveLocale, packLocale, RAW } from './locales.js';
import { places, ownPacks } from './packs.js';
import { digitZero, isLetter, nameKey, fnv1a32 } from './text.js';
import { state, cachedValue, drawBudget } from './state.js';

// ---- characters ----

const GREEK_UPPER = 'ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ';
const GREEK_LOWER = 'αβγδεζηθικλμνξοπρστυφχψω';
const CYRILLIC_UPPER = 'АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ';
const CYRILLIC_LOWER = 'абвгдежзиклмнопрстуфхцчшэюя';

function pick(f, s) {
  return s[f.number.int({ min: 0, max: s.length - 1 })];
}

export function randomLetterLike(f, ch) {
  if (!isLetter(ch)) return null;
  if (ch === 'º' || ch === 'ª') return ch;
  const cp = ch.codePointAt(0);
  const upper = ch !== ch.toLowerCase();
  const lower = ch !== ch.toUpperCase();
  if (!upper && !lower) return pick(f, 'abcdefghijklmnopqrstuvwxyz');
  if (cp >= 0xff21 && cp <= 0xff5a) {
    const a = pick(f, upper ? 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' : 'abcdefghijklmnopqrstuvwxyz');
    return String.fromCodePoint(a.codePointAt(0) + 0xfee0);
  }
  if (cp >= 0x370 && cp <= 0x3ff) return pick(f, upper ? GREEK_UPPER : GREEK_LOWER);
  if (cp >= 0x400 && cp <= 0x4ff) return pick(f, upper ? CYRILLIC_UPPER : CYRILLIC_LOWER);
  return pick(f, upper ? 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' : 'abcdefghijklmnopqrstuvwxyz');
}

function randomDigitLike(f, cp) {
  return String.fromCodePoint(digitZero(cp) + f.number.int({ min: 0, max: 9 }));
}

// Keeps a value's layout and changes its characters: years move by 1 to 4,
// a month before a year changes, digits and letters are redrawn in their
// own script and case, everything else stays.
export function samePattern(original, locale) {
  const f = fakerFor(locale);
  const text = String(original == null ? '' : original);
  if (text === '') return f.string.alphanumeric(10);
  const replaced = new Map();  // start index -> [length, text]
  const years = /(?<!\d)(19|20)\d\d(?!\d)/g;
  let m;
  while ((m = years.exec(text)) !== null) {
    const year = Number(m[0]);
    const step = f.number.int({ min: 1, max: 4 });
    const moved = year - step >= 1900 ? year - step : year + step;
    replaced.set(m.index, [4, String(moved)]);
    const before = text.slice(0, m.index);
    const month = /(?<!\d)(\d{1,2})[/.\-]$/.exec(before);
    if (month) {
      const old = Number(month[1]);
      const top = month[1].length === 1 ? 9 : 12;
      if (old >= 1 && old <= top) {
        let nm = f.number.int({ min: 1, max: top - 1 });
        if (nm >= old) nm += 1;
        replaced.set(month.index, [month[1].length, String(nm).padStart(month[1].length, '0')]);
      }
    }
  }
  let out = '';
  const chars = [...text];
  let i = 0;  // UTF-16 index
  for (let c = 0; c < chars.length; c++) {
    const ch = chars[c];
    const r = replaced.get(i);
    if (r) {
      out += r[1];
      let skip = r[0];
      while (skip > 0) {
        skip -= chars[c].length;
        i += chars[c].length;
        c++;
      }
      c--;
      continue;
    }
    const cp = ch.codePointAt(0);
    if (digitZero(cp) >= 0) out += randomDigitLike(f, cp);
    else if ((ch === 'N' || ch === 'n') && /^\.?[º°ª]/.test(chars.slice(c + 1, c + 3).join('')) && !isLetter(chars[c - 1])) out += ch;
    else out += randomLetterLike(f, ch) ?? ch;
    i += ch.length;
  }
  return out;
}

// ---- word pools and words-like fakes ----

const POOL_SOURCES = {
  en: ['en'], es: ['es'], es_mx: ['es_MX', 'es'], pt_pt: ['pt_PT'], pt_br: ['pt_BR', 'pt_PT'], fr: ['fr'], it: ['it'], de: ['de'],
};
const POOL_WORD = /^[A-Za-z\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u017f]{3,}$/;
const pools = {};

function poolEntries(def) {
  const out = [];
  const add = (v) => {
    if (Array.isArray(v)) out.push(...v);
    else if (v && typeof v === 'object') for (const x of Object.values(v)) add(x);
  };
  add(def.word?.adjective);
  add(def.company?.adjective);
  add(def.company?.descriptor);
  add(def.company?.noun);
  add(def.commerce?.product_name);
  add(def.color?.human);
  return out;
}

export function wordPool(locale) {
  const key = resolveLocale(locale);
  if (!pools[key]) {
    const words = new Set();
    for (const name of POOL_SOURCES[key] || ['en']) {
      for (const w of poolEntries(RAW[name] || {})) if (typeof w === 'string' && POOL_WORD.test(w)) words.add(w.toLowerCase());
    }
    const list = [...words].sort();
    pools[key] = list.length ? list : key === 'en' ? [] : wordPool('en');
  }
  return pools[key];
}

// The candidate of n draws whose length is closest to target.
export function closestByLength(n, target, draw) {
  let best = null;
  let bestCost = Infinity;
  for (let k = 0; k < n; k++) {
    const c = draw();
    if (c == null) continue;
    const len = c.length;
    const cost = len > target ? 2 * (len - target) : target - len;
    if (cost < bestCost) {
      best = c;
      bestCost = cost;
    }
    if (cost === 0) break;
  }
  return best;
}

const CONNECTORS = new Set('de del la las los el y e i and of the und et da do dos das di du des der van von zu'.split(' '));

function caseAs(run, word) {
  if ([...run].length > 1 && run === run.toUpperCase() && run !== run.toLowerCase()) return word.toUpperCase();
  if (run[0] !== run[0].toLowerCase()) return word.charAt(0).toUpperCase() + word.slice(1);
  return word;
}

export function wordsLike(original, locale) {
  const f = fakerFor(locale);
  const pool = wordPool(locale);
  const near = (len, avoid) => closestByLength(12, len, () => {
    const w = pool[f.number.int({ min: 0, max: pool.length - 1 })];
    return avoid && nameKey(w) === avoid ? null : w;
  }) ?? pool[0];
  const text = String(original == null ? '' : original);
  if (text.trim() === '') return near(7) + ' ' + near(7);
  let out = '';
  let run = '';
  const flush = () => {
    if (!run) return;
    if (run === run.toLowerCase() && CONNECTORS.has(run)) out += run;
    else out += caseAs(run, near(run.length, nameKey(run)));
    run = '';
  };
  for (const ch of text) {
    if (isLetter(ch)) {
      run += ch;
      continue;
    }
    flush();
    const cp = ch.codePointAt(0);
    out += digitZero(cp) >= 0 ? randomDigitLike(f, cp) : ch;
  }
  flush();
  return out;
}

// ---- dates (the plain reading; the full date makers come later) ----

const DATE_FORMS = [
  /^(\d{4})([-/.])(\d{1,2})\2(\d{1,2})$/,  // year first
  /^(\d{1,2})([-/.])(\d{1,2})\2(\d{4}|\d{2})$/,  // day or month first
];

export function readsAsDate(text) {
  const s = String(text == null ? '' : text).trim();
  return DATE_FORMS.some((re) => re.test(s));
}

function writeDate(original, date) {
  const s = String(original).trim();
  let m = DATE_FORMS[0].exec(s);
  const pad = (n, w) => String(n).padStart(w, '0');
  if (m) {
    return pad(date.getUTCFullYear(), 4) + m[2] + pad(date.getUTCMonth() + 1, m[3].length) + m[2] + pad(date.getUTCDate(), m[4].length);
  }
  m = DATE_FORMS[1].exec(s);
  if (m) {
    const year = m[4].length === 2 ? pad(date.getUTCFullYear() % 100, 2) : pad(date.getUTCFullYear(), 4);
    const monthFirst = Number(m[3]) > 12 && Number(m[1]) <= 12;
    const a = monthFirst ? date.getUTCMonth() + 1 : date.getUTCDate();
    const b = monthFirst ? date.getUTCDate() : date.getUTCMonth() + 1;
    return pad(a, m[1].length) + m[2] + pad(b, m[3].length) + m[2] + year;
  }
  return date.toISOString().slice(0, 10);
}

// A date in the original's layout, moved by a per-entity shift.
export function shiftedDate(id, locale, original) {
  const shift = cachedValue('event', locale, id, () => {
    const days = fakerFor(locale).number.int({ min: 20, max: 400 });
    return fakerFor(locale).datatype.boolean() ? days : -days;
  });
  const s = String(original).trim();
  let m = DATE_FORMS[0].exec(s);
  let date;
  if (m) date = new Date(Date.UTC(Number(m[1]), Number(m[3]) - 1, Number(m[4])));
  else {
    m = DATE_FORMS[1].exec(s);
    const y = m[4].length === 2 ? 2000 + Number(m[4]) : Number(m[4]);
    const monthFirst = Number(m[3]) > 12 && Number(m[1]) <= 12;
    date = new Date(Date.UTC(y, Number(monthFirst ? m[1] : m[3]) - 1, Number(monthFirst ? m[3] : m[1])));
  }
  if (Number.isNaN(date.getTime())) return samePattern(original, locale);
  return writeDate(original, new Date(date.getTime() + shift * 86400000));
}

function birthDate(locale, original) {
  const d = fakerFor(locale).date.birthdate({ mode: 'age', min: 18, max: 85 });
  return readsAsDate(original) ? writeDate(original, d) : d.toISOString().slice(0, 10);
}

// ---- card numbers ----

function luhnDigit(digits) {
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let d = Number(digits[digits.length - 1 - i]);
    if (i % 2 === 0) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return String((10 - (sum % 10)) % 10);
}

export function cardLike(original, locale) {
  const f = fakerFor(locale);
  const text = String(original == null ? '' : original);
  const digits = text.replace(/\D/g, '');
  if (digits.length < 12 || digits.length > 19) return samePattern(text, locale);
  const keep = /^(3[47]|5[1-5]|6[05])/.test(digits) ? 2 : 1;
  let fake = digits;
  for (let tries = 0; tries < 4 && fake === digits; tries++) {
    let body = digits.slice(0, keep);
    while (body.length < digits.length - 1) body += f.number.int({ min: 0, max: 9 });
    fake = body + luhnDigit(body);
  }
  let k = 0;
  return text.replace(/\d/g, () => fake[k++]);
}

// ---- records ----

function placeKey(id, locale) {
  if (!state.places || String(id).includes('~free')) return null;
  const pack = packLocale(locale);
  if (pack && places.tables[pack]) return pack;
  const key = resolveLocale(locale);
  return places.tables[key] ? key : null;
}

function postalCode(f, pattern, prefix) {
  if (pattern === 'uk') {
    return prefix + ' ' + f.number.int({ min: 0, max: 9 }) + pick(f, 'ABDEFGHJLNPQRSTUWXYZ') + pick(f, 'ABDEFGHJLNPQRSTUWXYZ');
  }
  let k = 0;
  let out = '';
  for (const ch of pattern) {
    if (ch !== '#') out += ch;
    else if (k < prefix.length) out += prefix[k++];
    else out += f.number.int({ min: 0, max: 9 });
  }
  return out;
}

export function locationValues(id, locale) {
  const key = placeKey(id, locale);
  return cachedValue(key ? 'location@' + key : 'location', locale, id, () => {
    const f = fakerFor(locale);
    const rec = { streetAddress: f.location.streetAddress(), country: f.location.country() };
    if (key) {
      const rows = places.tables[key];
      const row = rows[f.number.int({ min: 0, max: rows.length - 1 })];
      const za = key === 'en_za' || key === 'af_za';
      rec.city = row[0];
      rec.state = row[2];
      rec.zipCode = za ? row[1] : postalCode(f, places.postal[key], row[1]);
      if (za) rec.suburb = row[3];
    } else {
      rec.city = f.location.city();
      rec.state = f.location.state();
      rec.zipCode = f.location.zipCode();
    }
    const country = key ? places.country[key] : rec.country;
    if (rec.suburb) {
      rec.localAddress = `${rec.streetAddress}, ${rec.suburb}, ${rec.city}, ${rec.zipCode}`;
    } else {
      rec.localAddress = `${rec.streetAddress}, ${rec.zipCode} ${rec.city}`;
    }
    rec.fullAddress = `${rec.localAddress}, ${country}`;
    return rec;
  });
}

function sexHint(id, locale) {
  const sex = state.sexHints[resolveLocale(locale) + ':' + id];
  return sex === 'female' || sex === 'male' ? sex : undefined;
}

// A plain person from the locale's faker; the shaped person maker replaces it.
export function personValues(id, locale) {
  const pack = packLocale(locale);
  const kind = 'person';
  const cacheId = pack ? id + '@' + pack : id;
  return cachedValue(kind, locale, cacheId, () => {
    const f = fakerFor(locale);
    const sex = sexHint(id, locale) ?? f.person.sexType();
    const budget = drawBudget(12);
    const rec = { sex };
    if (pack) {
      const p = ownPacks[pack];
      rec.firstName = p[sex][f.number.int({ min: 0, max: p[sex].length - 1 })];
      rec.lastName = p.last[f.number.int({ min: 0, max: p.last.length - 1 })];
      rec.prefix = p.prefix[sex];
    } else {
      let first = f.person.firstName(sex);
      for (let k = 1; k < budget && state.avoid.has(nameKey(first)); k++) first = f.person.firstName(sex);
      rec.firstName = first;
      rec.lastName = f.person.lastName(sex);
      rec.prefix = f.person.prefix(sex);
    }
    rec.middleName = f.person.middleName(sex);
    rec.fullName = rec.firstName + ' ' + rec.lastName;
    return rec;
  });
}

export function companyValues(id, locale) {
  return cachedValue('company', locale, id, () => ({ name: fakerFor(locale).company.name() }));
}

// ---- the by-type fallback ----

export function byType(type, locale, original) {
  const f = fakerFor(locale);
  const t = String(type == null ? '' : type).toUpperCase();
  switch (t) {
    case 'EMAIL': return f.internet.email();
    case 'PHONE': return f.phone.number();
    case 'ADDRESS': return locationValues('ADDRESS_1', locale).fullAddress;
    case 'DOB': return birthDate(locale, original);
    case 'CARD': return cardLike(original, locale);
    case 'ACCOUNT': case 'ID': return samePattern(original, locale);
    case 'IP': return f.internet.ip();
    case 'URL': return f.internet.url();
    case 'ORG': return f.company.name();
    default:
      if (readsAsDate(original)) return shiftedDate((t || 'OTHER') + '_' + fnv1a32(String(original)), locale, original);
      return wordsLike(original, locale);
  }
}
