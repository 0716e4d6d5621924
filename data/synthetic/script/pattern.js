// Keeping a value's layout while changing its characters: random letters and
// digits in the original's script and case, samePattern, the same-shape
// layout of a later spelling, word pools and the words-like fake.
import { fakerFor, resolveLocale, RAW } from './locales.js';
import { digitZero, isLetter, isDigitChar, nameKey, isUpper, isLower, allUpper, capitalize, lengthCost, str } from './text.js';
import { FILLER_WORDS } from './datewords.js';

const GREEK_UPPER = 'ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ';
const GREEK_LOWER = 'αβγδεζηθικλμνξοπρστυφχψω';
const CYRILLIC_UPPER = 'АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ';
const CYRILLIC_LOWER = 'абвгдежзиклмнопрстуфхцчшэюя';
export const ASCII_UPPER = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
export const ASCII_LOWER = 'abcdefghijklmnopqrstuvwxyz';

// One random character of s (code points).
export function pickChar(f, s) {
  const chars = [...s];
  return chars[f.number.int({ min: 0, max: chars.length - 1 })];
}

export function pickOne(f, list) {
  return list[f.number.int({ min: 0, max: list.length - 1 })];
}

// A random letter standing for ch, in its script family and case; null for
// a non-letter.
export function randomLetterLike(f, ch) {
  if (!isLetter(ch)) return null;
  if (ch === 'º' || ch === 'ª') return ch;
  const cp = ch.codePointAt(0);
  const upper = isUpper(ch);
  if (!upper && !isLower(ch)) return pickChar(f, ASCII_LOWER);
  if (cp >= 0xff21 && cp <= 0xff5a) {
    return String.fromCodePoint(pickChar(f, upper ? ASCII_UPPER : ASCII_LOWER).codePointAt(0) + 0xfee0);
  }
  if (cp >= 0x370 && cp <= 0x3ff) return pickChar(f, upper ? GREEK_UPPER : GREEK_LOWER);
  if (cp >= 0x400 && cp <= 0x4ff) return pickChar(f, upper ? CYRILLIC_UPPER : CYRILLIC_LOWER);
  return pickChar(f, upper ? ASCII_UPPER : ASCII_LOWER);
}

// A random digit in the script of the digit ch.
export function randomDigitLike(f, ch) {
  return String.fromCodePoint(digitZero(ch.codePointAt(0)) + Number(f.string.numeric(1)));
}

// The letters of text faked like randomLetterLike, digits in their script,
// everything else kept.
export function fakeChars(f, text) {
  let out = '';
  for (const ch of str(text)) {
    if (isDigitChar(ch)) out += randomDigitLike(f, ch);
    else out += randomLetterLike(f, ch) ?? ch;
  }
  return out;
}

const YEAR = /(?<![0-9])(19|20)[0-9]{2}(?![0-9])/g;
const MONTH_BEFORE = /(?<![0-9])([0-9]{1,2})[/.-]$/;

// The original's layout with new characters: years move by 1 to 4 (a month
// written before a year changes too), digits and letters are redrawn in their
// script and case, N before an ordinal sign stays, the rest stays.
export function samePattern(original, locale) {
  const f = fakerFor(locale);
  const text = str(original);
  if (text === '') return f.string.alphanumeric(10);
  const edits = new Map(); // UTF-16 start -> [length, text]
  for (const m of text.matchAll(YEAR)) {
    const year = Number(m[0]);
    const step = f.number.int({ min: 1, max: 4 });
    edits.set(m.index, [4, String(year - step >= 1900 ? year - step : year + step)]);
    const month = MONTH_BEFORE.exec(text.slice(0, m.index));
    if (!month) continue;
    const old = Number(month[1]);
    const top = month[1].length === 1 ? 9 : 12;
    if (old < 1 || old > top) continue;
    let moved = f.number.int({ min: 1, max: top - 1 });
    if (moved >= old) moved += 1;
    edits.set(month.index, [month[1].length, String(moved).padStart(month[1].length, '0')]);
  }
  const chars = [...text];
  let out = '';
  let at = 0; // UTF-16 offset of chars[c]
  for (let c = 0; c < chars.length; ) {
    const edit = edits.get(at);
    if (edit) {
      out += edit[1];
      const end = at + edit[0];
      while (at < end) at += chars[c++].length;
      continue;
    }
    const ch = chars[c];
    if (isDigitChar(ch)) out += randomDigitLike(f, ch);
    else if ((ch === 'N' || ch === 'n') && /^\.?[º°ª]/.test(chars.slice(c + 1, c + 3).join('')) && !isLetter(chars[c - 1])) {
      out += ch;
    } else out += randomLetterLike(f, ch) ?? ch;
    at += ch.length;
    c++;
  }
  return out;
}

function isAsciiAlnum(ch) {
  return /^[A-Za-z0-9]$/.test(ch);
}

// The ASCII letters and digits of value written into the letter and digit
// places of spelling, or null when the counts or the kinds differ.
export function sameShape(spelling, value) {
  const src = [...str(value)].filter(isAsciiAlnum);
  const dst = [...str(spelling)];
  const slots = dst.filter(isAsciiAlnum);
  if (src.length !== slots.length) return null;
  let k = 0;
  let ok = true;
  const out = dst.map((ch) => {
    if (!isAsciiAlnum(ch)) return ch;
    const v = src[k++];
    if (/[0-9]/.test(ch) !== /[0-9]/.test(v)) ok = false;
    return /[a-z]/.test(ch) ? v.toLowerCase() : v.toUpperCase();
  });
  return ok ? out.join('') : null;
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

// The locale's words for words-like fakes, lower case, sorted.
export function wordPool(locale) {
  const key = resolveLocale(locale);
  if (!pools[key]) {
    const words = new Set();
    for (const name of POOL_SOURCES[key] || ['en']) {
      for (const w of poolEntries(RAW[name] || {})) if (typeof w === 'string' && POOL_WORD.test(w)) words.add(w.toLowerCase());
    }
    const list = [...words].sort();
    pools[key] = list.length || key === 'en' ? list : wordPool('en');
  }
  return pools[key];
}

// Of n draws (null draws skipped), the one whose length is closest to target;
// the first with the lowest cost wins and a cost of 0 stops.
export function closestByLength(n, target, draw) {
  let best = null;
  let bestCost = Infinity;
  for (let k = 0; k < n; k++) {
    const c = draw();
    if (c == null) continue;
    const cost = lengthCost(c.length, target);
    if (cost < bestCost) {
      best = c;
      bestCost = cost;
    }
    if (cost === 0) break;
  }
  return best;
}

export const CONNECTOR_WORDS = new Set('de del la las los el y e i and of the und et da do dos das di du des der van von zu'.split(' '));

// word written in the case of run.
export function caseOfRun(run, word) {
  if ([...run].length > 1 && allUpper(run)) return word.toUpperCase();
  if (isUpper([...run][0] || '')) return capitalize(word);
  return word;
}

// Each letter run becomes a pool word of about its length in its case;
// connectors and date fillers stay, digits become other digits.
export function wordsLike(original, locale) {
  const f = fakerFor(locale);
  const pool = wordPool(locale);
  const near = (len, avoid) =>
    closestByLength(12, len, () => {
      const w = pickOne(f, pool);
      return avoid && nameKey(w) === avoid ? null : w;
    }) ?? pool[0];
  const text = str(original);
  if (text.trim() === '') return near(7) + ' ' + near(7);
  let out = '';
  let run = '';
  const flush = () => {
    if (!run) return;
    if (run === run.toLowerCase() && (CONNECTOR_WORDS.has(run) || FILLER_WORDS.has(run))) out += run;
    else out += caseOfRun(run, near(run.length, nameKey(run)));
    run = '';
  };
  for (const ch of text) {
    if (isLetter(ch)) {
      run += ch;
      continue;
    }
    flush();
    out += isDigitChar(ch) ? randomDigitLike(f, ch) : ch;
  }
  flush();
  return out;
}
