// Dates: reading a date in many written forms (parseDate, parseHeld),
// writing a new date in exactly the form of an original (writeDateLike),
// birth dates, event dates shifted by days, months or years, and the date
// redrawer of the spelling keeper.
import { fakerFor } from './locales.js';
import { cachedValue, spellingsOf, spellingsLocale, drawBudget } from './state.js';
import { asciiDigits, restoreDigitScript, isLetter, isUpper, allUpper, capitalize, str } from './text.js';
import { keepSpelling, isFreeFor, changed } from './keeper.js';
import { wordsLike } from './pattern.js';
import {
  MONTH_NAMES, WEEKDAY_NAMES, EXTRA_MONTHS, SHORT_WEEKDAYS, BRACKET_WEEKDAYS, BIRTH_WORDS, YEAR_WORDS, FILLER_WORDS,
  LEAD_FILLERS, TIED_FILLERS, ERA_STARTS,
} from './datewords.js';

// ---- folding and tables ----

// Marks, harakat and the nukta removed, lower case, a few letters unified.
export function scriptFold(text) {
  return str(text)
    .normalize('NFD')
    .replace(/[\u0300-\u036f\u064b-\u065f\u0670\u093c]/g, '')
    .toLowerCase()
    .replace(/ς/g, 'σ')
    .replace(/ı/g, 'i')
    .replace(/[ىی]/g, 'ي')
    .replace(/ک/g, 'ك');
}

const ROMAN = ['i', 'ii', 'iii', 'iv', 'v', 'vi', 'vii', 'viii', 'ix', 'x', 'xi', 'xii'];

let monthTable = null;
function months() {
  if (monthTable) return monthTable;
  // folded full name -> [{lang, index, alt, name}]
  const full = new Map();
  const entries = [];
  for (const [lang, text] of Object.entries(MONTH_NAMES)) {
    text.split(' ').forEach((alts, index) => {
      alts.split('|').forEach((name, alt) => entries.push({ lang, index, alt, name, folded: scriptFold(name) }));
    });
  }
  for (const [lang, index, form, name] of EXTRA_MONTHS) entries.push({ lang, index, alt: 0, name, folded: name, extra: form });
  for (const e of entries) {
    if (!full.has(e.folded)) full.set(e.folded, []);
    full.get(e.folded).push(e);
  }
  monthTable = { full, entries };
  return monthTable;
}

const BIRTH = new Set(BIRTH_WORDS.map(scriptFold));
const YEARS = new Set(YEAR_WORDS.map(scriptFold));

function langOf(locale) {
  return str(locale || 'en').toLowerCase().replace(/-/g, '_').split('_')[0];
}

// The month readings of a word: full names, then prefixes of at least three
// letters that fit one month only, the locale's language first.
export function monthWord(word, locale) {
  const w = scriptFold(word);
  const { full, entries } = months();
  const lang = langOf(locale);
  if (full.has(w)) {
    const hits = full.get(w);
    const mine = hits.filter((h) => h.lang === lang);
    return { hits: mine.length ? [...mine, ...hits.filter((h) => h.lang !== lang)] : hits, short: Boolean(hits[0].extra === 'short') };
  }
  if ([...w].length < 3) return null;
  for (const scope of [entries.filter((e) => e.lang === lang), entries]) {
    const hits = scope.filter((e) => e.folded.startsWith(w) && !e.extra);
    const distinct = new Set(hits.map((h) => h.index));
    if (hits.length && distinct.size === 1) return { hits, short: true };
  }
  return null;
}

let weekdayTable = null;
function weekdays() {
  if (weekdayTable) return weekdayTable;
  weekdayTable = [];
  for (const [lang, text] of Object.entries(WEEKDAY_NAMES)) {
    text.split(' ').forEach((alts, index) => {
      alts.split('|').forEach((name, alt) => weekdayTable.push({ lang, index, alt, name, folded: scriptFold(name) }));
    });
  }
  return weekdayTable;
}

const CJK_LANGS = new Set(['ja', 'zh', 'ko']);

// The weekday readings of a word in the given languages (all when null).
function weekdayWord(word, langs) {
  const w = scriptFold(word);
  const ok = (e) => !langs || langs.has(e.lang) || CJK_LANGS.has(e.lang);
  const exact = weekdays().filter((e) => ok(e) && e.folded === w);
  if (exact.length) return { hits: exact, short: false };
  if ([...w].length < 3) return null;
  const pre = weekdays().filter((e) => ok(e) && !CJK_LANGS.has(e.lang) && e.folded.startsWith(w));
  return pre.length ? { hits: pre, short: true } : null;
}

function shortWeekday(word, langs) {
  const w = scriptFold(word);
  for (const [lang, text] of Object.entries(SHORT_WEEKDAYS)) {
    if (langs && !langs.has(lang)) continue;
    const index = text.split(' ').indexOf(w);
    if (index >= 0) return { lang, index };
  }
  return null;
}

// ---- scanning ----

// Number tokens of a text (ASCII digits; a thousands-dotted year is one).
function numberTokens(t) {
  const out = [];
  for (const m of t.matchAll(/(?<![0-9])[12]\.[0-9]{3}(?![0-9])|[0-9]+/g)) {
    const dotted = m[0].includes('.');
    out.push({ start: m.index, end: m.index + m[0].length, text: m[0], value: Number(m[0].replace('.', '')), dotted, digits: m[0].replace('.', '').length });
  }
  return out;
}

const SEPARATORS = new Set(['-', '/', '.', '\u060d']);

function separatorBetween(t, a, b) {
  const s = t.slice(a.end, b.start).replace(/[\s\u200e\u200f\u061c\u202a-\u202e\u2066-\u2069]/g, '');
  return SEPARATORS.has(s) ? s : null;
}

const ORDINAL = /^(st|nd|rd|th|ero|er|ro|r|º|ª|\.º|\.ª)/i;

function isYearToken(tok) {
  return tok.digits === 4 || tok.digits === 2 || tok.dotted;
}

function eraBefore(t, tok) {
  const before = t.slice(0, tok.start).trimEnd();
  for (const [era, start] of Object.entries(ERA_STARTS)) if (before.endsWith(era)) return { era, start };
  return null;
}

// Reads a CJK year-month-day date from three tokens.
function cjkForm(t, toks) {
  const [y, m, d] = toks;
  const between = (a, b) => t.slice(a.end, b.start).trim();
  if (!/^(年|년)$/.test(between(y, m)) || !/^(月|월)$/.test(between(m, d))) return null;
  const era = eraBefore(t, y);
  if (!era && y.digits !== 2 && y.digits !== 4) return null;
  const tail = /^\s*(日|일|号|號)?/.exec(t.slice(d.end));
  return { kind: 'cjk', year: y, month: m, day: d, era, end: d.end + tail[0].length, start: era ? t.lastIndexOf(era.era, y.start) : y.start };
}

// The letter words of t outside [from, to), with merged "x.y" forms.
function wordsOf(t, from, to) {
  const out = [];
  const chars = [...t];
  let at = 0;
  let i = 0;
  const units = chars.map((ch) => {
    const u = at;
    at += ch.length;
    return u;
  });
  while (i < chars.length) {
    if (!isLetter(chars[i]) || (units[i] >= from && units[i] < to)) {
      i++;
      continue;
    }
    let j = i;
    while (j < chars.length && isLetter(chars[j]) && !(units[j] >= from && units[j] < to)) j++;
    let text = chars.slice(i, j).join('');
    let merged = false;
    if (j - i === 1 && chars[j] === '.' && chars[j + 1] && isLetter(chars[j + 1]) && !isLetter(chars[j + 2] || '')) {
      text = chars.slice(i, j + 2).join('');
      j += 2;
      merged = true;
    }
    out.push({ start: units[i], end: j < units.length ? units[j] : t.length, text, merged });
    i = j;
  }
  return out;
}

// The date parts of a text, or null when it does not read as a date.
export function parseDate(text, locale) {
  const t = asciiDigits(str(text));
  const toks = numberTokens(t);
  let date = null;
  if (toks.length === 3) {
    const [a, b, c] = toks;
    const s1 = separatorBetween(t, a, b);
    const s2 = separatorBetween(t, b, c);
    if (s1 && s1 === s2) {
      if (a.digits === 4 && !a.dotted && b.digits <= 2 && c.digits <= 2) date = { kind: 'ymd', year: a, month: b, day: c };
      else if (a.digits <= 2 && b.digits <= 2 && (c.digits === 2 || c.digits === 4) && !c.dotted) date = { kind: 'ambig', a, b, year: c };
      if (date) {
        date.start = a.start;
        date.end = c.end;
        date.sep = s1;
      }
    }
    if (!date) date = cjkForm(t, toks);
    if (date && date.kind !== 'cjk' && !validNumbers(date)) date = null;
  } else if (toks.length === 2) {
    const [a, b] = toks;
    let day;
    let year;
    if ((b.digits === 4 || b.dotted) && a.digits <= 2) [day, year] = [a, b];
    else if ((a.digits === 4 || a.dotted) && b.digits <= 2) [year, day] = [a, b];
    else if (a.digits <= 2 && b.digits === 2) [day, year] = [a, b];
    if (day && isYearToken(year) && day.value >= 1 && day.value <= 31) {
      date = { kind: 'word', day, year, start: Math.min(day.start, year.start), end: Math.max(day.end, year.end) };
    }
  }
  if (!date) return null;
  return checkWords(t, date, locale) ? date : null;
}

function validNumbers(date) {
  if (date.kind === 'ymd') return date.month.value >= 1 && date.month.value <= 12 && date.day.value >= 1 && date.day.value <= 31;
  const { a, b } = date;
  if (a.value < 1 || b.value < 1 || a.value > 31 || b.value > 31) return false;
  return a.value <= 12 || b.value <= 12;
}

// Checks every word of the text around the date; finds the month word, the
// ordinal suffix and the weekdays.
function checkWords(t, date, locale) {
  const insideFrom = date.kind === 'word' ? -1 : date.start;
  const insideTo = date.kind === 'word' ? -1 : date.end;
  let words = wordsOf(t, insideFrom, insideTo);
  if (date.kind === 'word' || date.kind === 'ambig') {
    const day = date.day || null;
    if (day) {
      const suf = ORDINAL.exec(t.slice(day.end));
      if (suf) {
        const end = day.end + suf[0].length;
        if (!isLetter(t.slice(end, end + 1))) {
          date.suffix = { start: day.end, end, text: suf[0] };
          words = words.filter((w) => !(w.start >= day.end && w.end <= end));
        }
      }
    }
  }
  if (date.kind === 'word') {
    const mw = words.find((w) => !w.merged && !FILLER_WORDS.has(scriptFold(w.text)) && (monthWord(w.text, locale) || romanMonth(t, w)));
    if (!mw) return false;
    const reading = monthWord(mw.text, locale);
    if (reading) {
      date.monthWord = { ...mw, hits: reading.hits, short: reading.short, index: reading.hits[0].index };
    } else {
      date.monthWord = { ...mw, roman: true, index: ROMAN.indexOf(mw.text.toLowerCase()), hits: [] };
    }
    date.start = Math.min(date.start, mw.start);
    date.end = Math.max(date.end, mw.end);
  }
  const langs = date.monthWord && date.monthWord.hits.length ? new Set(date.monthWord.hits.map((h) => h.lang)) : null;
  date.weekdays = [];
  let birthSeen = false;
  let prevBirth = false;
  for (const w of words) {
    if (date.monthWord && w.start === date.monthWord.start) continue;
    const f = scriptFold(w.text);
    const next = t.slice(w.end, w.end + 1);
    const comma = /^\s*,/.test(t.slice(w.end));
    const before = w.end <= date.start;
    const after = w.start >= date.end;
    const inside = !before && !after;
    if (!comma && BIRTH.has(f)) {
      birthSeen = true;
      prevBirth = true;
      continue;
    }
    const wasPrevBirth = prevBirth;
    prevBirth = false;
    if (w.merged && BIRTH.has(f.replace('.', ''))) continue;
    const sw = shortWeekday(w.text, langs);
    if (sw && [...w.text].length === 2) {
      const rest = t.slice(w.end);
      if (/^[.,]/.test(rest) || ((sw.lang === 'de' || sw.lang === 'nl') && /^\s+[0-9]/.test(rest))) {
        date.weekdays.push({ ...w, lang: sw.lang, index: sw.index, alt: 0, twoLetter: true });
        continue;
      }
    }
    if (bracketWeekday(t, w)) {
      date.weekdays.push({ ...w, ...bracketWeekday(t, w), bracket: true });
      continue;
    }
    if (!comma && after && YEARS.has(f)) continue;
    if (FILLER_WORDS.has(f) && (!comma || f === 'feira')) {
      const afterDigit = /[0-9]\s*$/.test(t.slice(0, w.start)) && !inside;
      const tied = TIED_FILLERS[f];
      const langOk = !tied || !langs || tied.some((l) => langs.has(l));
      const lowered = w.text === w.text.toLowerCase();
      const ok = (f === 'feira' && t[w.start - 1] === '-') || inside || lowered || wasPrevBirth || birthSeen || (before && LEAD_FILLERS.has(f));
      if (!afterDigit && langOk && ok) continue;
      if (f === 'feira' && t[w.start - 1] === '-') continue;
    }
    const wd = weekdayWord(w.text, langs);
    if (wd) {
      const cjk = wd.hits.some((h) => CJK_LANGS.has(h.lang));
      const threeNumber = date.kind !== 'word';
      const followed = /^([.,]|-feira)/i.test(t.slice(w.end));
      if (cjk || (!after && (!threeNumber || followed))) {
        const hit = wd.hits[0];
        date.weekdays.push({ ...w, lang: hit.lang, index: hit.index, alt: hit.alt, cut: wd.short });
        continue;
      }
    }
    return false;
  }
  return true;
}

function bracketWeekday(t, w) {
  if ([...w.text].length !== 1) return null;
  const open = t.slice(w.start - 1, w.start);
  const close = t.slice(w.end, w.end + 1);
  if (!/[(（]/.test(open) || !/[)）]/.test(close)) return null;
  for (const [lang, chars] of Object.entries(BRACKET_WEEKDAYS)) {
    const index = [...chars].indexOf(w.text);
    if (index >= 0) return { lang, index, alt: 0 };
  }
  return null;
}

// A Roman month numeral: written in capitals, or standing next to digits
// with ".", "/" or "-" between.
function romanMonth(t, w) {
  const low = w.text.toLowerCase();
  if (!ROMAN.includes(low)) return false;
  if (w.text === w.text.toUpperCase()) return true;
  return /[0-9][./-]$/.test(t.slice(0, w.start)) || /^[./-][0-9]/.test(t.slice(w.end));
}

// ---- reading the numbers ----

function fullYear(tok, t) {
  let y = tok.value;
  const era = tok && eraBefore(t, tok);
  if (era) return era.start + y;
  if (y >= 2443 && y <= 2642 && tok.digits === 4) y -= 543;
  return y;
}

function currentYear() {
  return new Date().getUTCFullYear();
}

function twoDigitYear(yy, slack) {
  return 2000 + yy <= currentYear() + slack ? 2000 + yy : 1900 + yy;
}

// Whether a numeric day/month pair reads month first.
export function monthFirst(a, b, locale, id) {
  if (a > 12 || b > 12) return b > 12 && a <= 12;
  for (const s of id ? spellingsOf(id) : []) {
    const p = parseDate(s, locale);
    if (!p) continue;
    const r = knownMonthDay(p, s);
    if (!r) continue;
    if (r.m === a && r.d === b) return true;
    if (r.m === b && r.d === a) return false;
  }
  const l = str((id && spellingsLocale(id)) || locale).replace(/-/g, '_').toLowerCase();
  return l === 'en_us' || l === 'en_ph';
}

// Month and day of a parsed date when they need no guessing.
function knownMonthDay(p) {
  if (p.kind === 'ymd' || p.kind === 'cjk') return { m: p.month.value, d: p.day.value };
  if (p.kind === 'word') return { m: p.monthWord.index + 1, d: p.day.value };
  if (p.a.value > 12 && p.b.value <= 12) return { m: p.b.value, d: p.a.value };
  if (p.b.value > 12 && p.a.value <= 12) return { m: p.a.value, d: p.b.value };
  return null;
}

// (year, month, day) of a text, with 0 for what it does not hold; null when
// it holds no date.
export function parseHeld(text, locale, id) {
  const t = asciiDigits(str(text)).trim();
  if (/^[0-9]{4}$/.test(t) && Number(t) >= 1800 && Number(t) <= 2099) return { y: Number(t), m: 0, d: 0 };
  const p = parseDate(text, locale);
  if (p) {
    let y = fullYear(p.year, t);
    if (p.year.digits === 2 && !eraBefore(t, p.year)) y = twoDigitYear(p.year.value, 1);
    let m;
    let d;
    if (p.kind === 'ambig') {
      const mf = monthFirst(p.a.value, p.b.value, locale, id);
      m = mf ? p.a.value : p.b.value;
      d = mf ? p.b.value : p.a.value;
    } else {
      const r = knownMonthDay(p);
      m = r.m;
      d = r.d;
    }
    if (m >= 1 && m <= 12 && d >= 1 && d <= 31) return { y, m, d };
    return null;
  }
  const mp = monthYear(t, locale);
  return mp ? { y: mp.y, m: mp.m, d: 0 } : null;
}

// A text with one four-digit year, one month word and only lower-case
// fillers besides.
function monthYear(text, locale) {
  const t = asciiDigits(str(text));
  const toks = numberTokens(t);
  if (toks.length !== 1 || !(toks[0].digits === 4 || toks[0].dotted)) return null;
  let month = null;
  for (const w of wordsOf(t, -1, -1)) {
    const f = scriptFold(w.text);
    const mw = !w.merged && monthWord(w.text, locale);
    if (mw && !month) {
      month = { ...w, reading: mw };
      continue;
    }
    if (FILLER_WORDS.has(f) && w.text === w.text.toLowerCase()) continue;
    return null;
  }
  if (!month) return null;
  return { y: fullYear(toks[0], t), m: month.reading.hits[0].index + 1, year: toks[0], word: month };
}

// ---- writing ----

function caseAs(model, word) {
  if ([...model].length > 1 && allUpper(model)) return word.toUpperCase();
  if (isUpper([...model][0] || '')) return capitalize(word);
  return word;
}

function monthName(lang, index, alt) {
  const alts = MONTH_NAMES[lang].split(' ')[index].split('|');
  return alts[Math.min(alt, alts.length - 1)];
}

function weekdayName(lang, index, alt) {
  const alts = WEEKDAY_NAMES[lang].split(' ')[index].split('|');
  return alts[Math.min(alt, alts.length - 1)];
}

function cut3(word) {
  return [...word].slice(0, 3).join('');
}

function englishSuffix(d) {
  if (d % 100 >= 11 && d % 100 <= 13) return 'th';
  return ['th', 'st', 'nd', 'rd'][d % 10] || 'th';
}

function toRoman(m) {
  return ROMAN[m - 1];
}

function writeYear(tok, y, t) {
  const era = eraBefore(t, tok);
  if (era) return String(Math.max(1, y - era.start));
  if (tok.digits === 4 && tok.value >= 2443 && tok.value <= 2642) y += 543;
  if (tok.dotted) return String(y)[0] + '.' + String(y).slice(1);
  if (tok.digits === 2) return String(y % 100).padStart(2, '0');
  return String(y).padStart(tok.digits, '0');
}

function dayOfWeek(y, m, d) {
  return new Date(Date.UTC(y, m - 1, d)).getUTCDay();
}

// y-mm-dd, or the date in the form of the original.
export function writeDateLike(original, y, m, d, locale, id) {
  const text = str(original);
  const t = asciiDigits(text);
  const p = parseDate(text, locale);
  const iso = `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
  if (!p) return restoreDigitScript(text, iso);
  const edits = [];
  const put = (start, end, value) => edits.push({ start, end, value });
  put(p.year.start, p.year.end, writeYear(p.year, y, t));
  if (p.kind === 'word') {
    const day = p.day;
    put(day.start, day.end, day.text[0] === '0' ? String(d).padStart(2, '0') : String(d));
    writeMonthWord(t, p, m, put);
    if (p.suffix) writeSuffix(p, d, put);
  } else {
    let monthTok;
    let dayTok;
    if (p.kind === 'ambig') {
      const mf = monthFirst(p.a.value, p.b.value, locale, id);
      monthTok = mf ? p.a : p.b;
      dayTok = mf ? p.b : p.a;
    } else {
      monthTok = p.month;
      dayTok = p.day;
    }
    const pad = monthTok.text[0] === '0' || dayTok.text[0] === '0' || (monthTok.digits === 2 && dayTok.digits === 2);
    put(monthTok.start, monthTok.end, pad ? String(m).padStart(2, '0') : String(m));
    put(dayTok.start, dayTok.end, pad ? String(d).padStart(2, '0') : String(d));
    if (p.suffix && p.kind === 'ambig') writeSuffix(p, d, put);
  }
  const wd = dayOfWeek(y, m, d);
  for (const w of p.weekdays) {
    if (w.bracket) {
      put(w.start, w.end, [...BRACKET_WEEKDAYS[w.lang]][wd]);
      continue;
    }
    let name = w.twoLetter ? SHORT_WEEKDAYS[w.lang].split(' ')[wd] : weekdayName(w.lang, wd, w.alt);
    if (w.cut) name = [...name].slice(0, [...w.text].length).join('');
    put(w.start, w.end, caseAs(w.text, name));
    if (w.lang === 'pt' && /^-feira/i.test(t.slice(w.end)) && (wd === 0 || wd === 6)) put(w.end, w.end + 6, '');
  }
  edits.sort((a, b) => b.start - a.start);
  let out = t;
  for (const e of edits) out = out.slice(0, e.start) + e.value + out.slice(e.end);
  // the ASCII forms of other scripts' digits go back into the original's script
  return restoreDigitScript(text, out);
}

function writeMonthWord(t, p, m, put) {
  const mw = p.monthWord;
  if (mw.roman) {
    const r = toRoman(m);
    put(mw.start, mw.end, mw.text === mw.text.toUpperCase() ? r.toUpperCase() : r);
    return;
  }
  const before = t.slice(0, mw.start);
  const catalanElided = /[dD]['’]$/.test(before);
  const hit = catalanElided ? mw.hits.find((h) => h.lang === 'ca') || mw.hits[0] : mw.hits[0];
  let name = monthName(hit.lang, m - 1, hit.alt);
  if (mw.short) name = cut3(name);
  put(mw.start, mw.end, caseAs(mw.text, name));
  if (hit.lang !== 'ca') return;
  const vowel = /^[aeiouàèéíòóú]/i.test(name);
  const de = /(^|[^\p{L}])([dD][eE]) $/u.exec(before);
  if (catalanElided && !vowel) {
    const upper = [...mw.text].length > 1 && allUpper(mw.text);
    put(mw.start - 2, mw.start, upper ? 'DE ' : 'de ');
  } else if (de && vowel) {
    put(mw.start - 3, mw.start, de[2][0] + "'");
  }
}

function writeSuffix(p, d, put) {
  const s = p.suffix;
  const low = s.text.toLowerCase();
  if (['st', 'nd', 'rd', 'th'].includes(low)) {
    const n = englishSuffix(d);
    put(s.start, s.end, allUpper(s.text) ? n.toUpperCase() : n);
    return;
  }
  const oldDay = p.day.value;
  const ordSign = /[ºª]/.test(s.text);
  const keep = d === 1 || (ordSign ? oldDay !== 1 : oldDay === 3 && d === 3);
  if (!keep) put(s.start, s.end, '');
}

// ---- held dates and clashes ----

function heldInfo(text, locale) {
  const t = asciiDigits(str(text));
  const nums = new Set();
  let hasYear = false;
  for (const tok of numberTokens(t)) {
    const v = fullYear(tok, t);
    nums.add(v);
    nums.add(tok.value);
    if (v >= 1900 && v <= 2099) hasYear = true;
  }
  const monthsNamed = new Set();
  let wordsPresent = false;
  let fullMonthWithDay = false;
  for (const w of wordsOf(t, -1, -1)) {
    wordsPresent = true;
    const mw = !w.merged && monthWord(w.text, locale);
    if (mw) {
      for (const h of mw.hits) monthsNamed.add(h.index + 1);
      if (!mw.short && mw.hits.some((h) => h.lang === langOf(locale)) && numberTokens(t).some((k) => k.digits <= 2)) fullMonthWithDay = true;
    } else if (romanMonth(t, w)) monthsNamed.add(ROMAN.indexOf(w.text.toLowerCase()) + 1);
  }
  const p = parseDate(text, locale);
  const dayLike = numberTokens(t).filter((k) => k.digits <= 2 && k.value >= 1 && k.value <= 31).length;
  const whole = !(p && p.kind !== 'word') && !fullMonthWithDay && (dayLike < 2 || wordsPresent);
  return { nums, hasYear, monthsNamed, whole };
}

function heldDates(id, locale, original) {
  return cachedValue('dateheld', locale, id + '\u0000' + original, () =>
    [original, ...spellingsOf(id)].filter((s) => str(s).trim()).map((s) => heldInfo(s, locale)));
}

function clashesWith(h, y, m, d) {
  const holdsYear = h.nums.has(y) || h.nums.has(y % 100);
  const namesMonth = h.monthsNamed.has(m) || h.nums.has(m);
  if (holdsYear && (h.whole || namesMonth || h.nums.has(d))) return true;
  return namesMonth && (h.nums.has(d) || !h.hasYear);
}

function clashes(held, y, m, d) {
  return held.some((h) => clashesWith(h, y, m, d));
}

// The entity's held year: the first year written in its forms, else the
// first two-digit year of a date.
function heldYear(id, locale, original) {
  const forms = [original, ...spellingsOf(id)].map(str).filter(Boolean);
  for (const s of forms) {
    const m = /(?<![0-9])(19|20)[0-9]{2}(?![0-9])/.exec(asciiDigits(s));
    if (m) return Number(m[0]);
    const t = asciiDigits(s);
    for (const tok of numberTokens(t)) {
      const era = eraBefore(t, tok);
      if (era) return era.start + tok.value;
      if (tok.digits === 4 && tok.value >= 2443 && tok.value <= 2642) return tok.value - 543;
    }
  }
  for (const s of forms) {
    const p = parseDate(s, locale);
    if (p && p.year.digits === 2) return twoDigitYear(p.year.value, 0);
  }
  return 0;
}

// ---- birth dates ----

function pad2(n) {
  return String(n).padStart(2, '0');
}

// A birth date near year (or of an adult age without one) with its parts,
// written in the original's numeric shape.
function birthParts(f, original, year) {
  let y;
  let m;
  let d;
  if (year) {
    y = year + f.number.int({ min: -2, max: 2 });
    m = f.number.int({ min: 1, max: 12 });
    d = f.number.int({ min: 1, max: 28 });
  } else {
    const b = f.date.birthdate({ mode: 'age', min: 18, max: 85 });
    y = b.getUTCFullYear();
    m = b.getUTCMonth() + 1;
    d = b.getUTCDate();
  }
  const o = asciiDigits(str(original)).trim();
  let text;
  if (/^[0-9]{4}[-/.][0-9]{1,2}[-/.][0-9]{1,2}$/.test(o)) {
    const sep = o.includes('/') ? '/' : o.includes('.') ? '.' : '-';
    text = [y, pad2(m), pad2(d)].join(sep);
  } else if (/^[0-9]{1,2}[-/.][0-9]{1,2}[-/.][0-9]{2,4}$/.test(o)) {
    const sep = o.includes('-') ? '-' : o.includes('.') ? '.' : '/';
    text = [pad2(d), pad2(m), y].join(sep);
  } else text = [y, pad2(m), pad2(d)].join('-');
  return { y, m, d, text };
}

export function birthdateLike(original, year, locale) {
  const f = fakerFor(locale);
  const o = asciiDigits(str(original));
  const yy = year || Number((/(?<![0-9])(19|20)[0-9]{2}(?![0-9])/.exec(o) || [0])[0]);
  return birthParts(f, original, yy).text;
}

// The birth-date record: a date near the held year that clashes with no held
// date and re-spells into none of the entity's forms.
export function birthdateValues(id, locale, original) {
  return cachedValue('date', locale, id, () => {
    const f = fakerFor(locale);
    const held = heldDates(id, locale, original);
    const forms = [original, ...spellingsOf(id)].map(str).filter(Boolean);
    const year = heldYear(id, locale, original);
    let b = birthParts(f, original, year);
    for (let t = 0; t < 8; t++) {
      const bad = clashes(held, b.y, b.m, b.d) || forms.some((s) => writeDateLike(s, b.y, b.m, b.d, locale, id) === s);
      if (!bad) break;
      b = birthParts(f, original, year);
    }
    return { birthdate: b.text, y: b.y, m: b.m, d: b.d };
  });
}

// ---- the re-speller and redrawer of the keeper ----

const VALUE_YMD = /^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$/;
const VALUE_DMY = /^([0-9]{1,2})[-/.]([0-9]{1,2})[-/.]([0-9]{4})$/;
const VALUE_YMD_ANY = /^([0-9]{4})[-/.]([0-9]{1,2})[-/.]([0-9]{1,2})$/;

function valueParts(value) {
  const v = asciiDigits(str(value)).trim();
  let m = VALUE_YMD.exec(v) || VALUE_YMD_ANY.exec(v);
  if (m) return { y: Number(m[1]), m: Number(m[2]), d: Number(m[3]) };
  m = VALUE_DMY.exec(v);
  if (m) return { y: Number(m[3]), m: Number(m[2]), d: Number(m[1]) };
  return null;
}

// A date value written in the form of one original.
export function dateRespell(original, value, locale, id) {
  const v = valueParts(value);
  if (!v || !parseDate(original, locale)) return value;
  return writeDateLike(original, v.y, v.m, v.d, locale, id);
}

function shiftDays(y, m, d, days) {
  const t = new Date(Date.UTC(y, m - 1, d) + days * 86400000);
  return { y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate() };
}

// A fresh date for a written form: the value moved by a few days, skipping
// held dates and taken results.
export function dateRedraw(id, locale, original, value, isFree) {
  const f = fakerFor(locale);
  const v = valueParts(value) || parseHeld(original, locale, id);
  if (!v || !v.m || !v.d) return birthdateLike(original, 0, locale);
  const held = heldDates(id, locale, original);
  const g = f.number.int({ min: 1, max: 9 });
  const seq = [];
  for (let k = 0; k < 9; k++) seq.push(((g - 1 + k) % 9) + 1);
  let firstFound = null;
  for (const shift of [...seq, ...seq.map((s) => -s)]) {
    const n = shiftDays(v.y, v.m, v.d, shift);
    if (clashes(held, n.y, n.m, n.d)) continue;
    const text = writeDateLike(original, n.y, n.m, n.d, locale, id);
    firstFound ??= text;
    if (text !== original && isFree(text)) return text;
  }
  if (firstFound) return firstFound;
  const n = shiftDays(v.y, v.m, v.d, g);
  return writeDateLike(original, n.y, n.m, n.d, locale, id);
}

// ---- event dates ----

function eventValue(id, locale, original) {
  return cachedValue('event', locale, id, () => {
    const f = fakerFor(locale);
    const forms = [original, ...spellingsOf(id)].map(str).filter(Boolean);
    const parsed = forms.map((s) => parseHeld(s, locale, id)).filter(Boolean);
    const ref = parsed.find((p) => p.d) || parsed.find((p) => p.m) || parsed[0];
    if (!ref) return { y: 0, m: 0, d: 0 };
    const dir = () => (f.datatype.boolean() ? 1 : -1);
    if (ref.d) {
      let n = shiftDays(ref.y, ref.m, ref.d, dir() * f.number.int({ min: 2, max: 20 }));
      const wordy = forms.some((s) => /\p{L}{3,}/u.test(s));
      if (wordy) {
        for (let t = 1; t < drawBudget(4); t++) {
          if (n.m === ref.m && n.y === ref.y && String(n.d).length === String(ref.d).length) break;
          n = shiftDays(ref.y, ref.m, ref.d, dir() * f.number.int({ min: 2, max: 20 }));
        }
      }
      return { ...n, precision: 'day' };
    }
    if (ref.m) {
      const months = dir() * f.number.int({ min: 1, max: 2 });
      const idx = ref.y * 12 + (ref.m - 1) + months;
      return { y: Math.floor(idx / 12), m: (idx % 12) + 1, d: 0, precision: 'month' };
    }
    return { y: ref.y + dir() * f.number.int({ min: 1, max: 2 }), m: 0, d: 0, precision: 'year' };
  });
}

// An event date: the entity's shifted date in the original's form.
export function eventDate(id, locale, original) {
  const ev = eventValue(id, locale, original);
  const held = ev.y ? parseHeld(original, locale, id) : null;
  if (!held) return changed(original, wordsLike(original, locale), locale);
  if (held.d) {
    const m = ev.m || held.m;
    const d = ev.d || Math.min(held.d, 28);
    const value = `${ev.y}-${pad2(m)}-${pad2(d)}`;
    return keepSpelling('date', id, 'eventDate', original, value, locale,
      (first, o, v) => dateRespell(o, v, locale, id),
      (cur, free) => dateRedraw(id, locale, original, cur, free));
  }
  return cachedValue('eventform', locale, id + '\u0000' + original, () => {
    const t = asciiDigits(original);
    for (let k = 0; k < 24; k++) {
      let cand;
      if (held.m) {
        const idx = ev.y * 12 + ((ev.m || held.m) - 1) + k;
        cand = replaceMonthYear(original, Math.floor(idx / 12), (idx % 12) + 1, locale);
      } else {
        const tok = numberTokens(t).find((x) => x.digits === 4 || x.dotted);
        cand = tok ? restoreDigitScript(original, t.slice(0, tok.start) + writeYear(tok, ev.y + k, t) + t.slice(tok.end)) : null;
      }
      if (cand && cand !== original && isFreeFor(cand, original)) {
        cachedValue('valueform', 'en', cand, () => original);
        return cand;
      }
    }
    return changed(original, wordsLike(original, locale), locale);
  });
}

// The original with its month word and year replaced.
function replaceMonthYear(original, y, m, locale) {
  const t = asciiDigits(original);
  const my = monthYear(t, locale);
  if (!my) return null;
  const p = { monthWord: { ...my.word, hits: my.word.reading.hits, short: my.word.reading.short } };
  const edits = [{ start: my.year.start, end: my.year.end, value: writeYear(my.year, y, t) }];
  writeMonthWord(t, p, m, (start, end, value) => edits.push({ start, end, value }));
  edits.sort((a, b) => b.start - a.start);
  let out = t;
  for (const e of edits) out = out.slice(0, e.start) + e.value + out.slice(e.end);
  return restoreDigitScript(original, out);
}

// Whether an original reads as a date that the event maker can move.
export function readsAsDate(text, locale) {
  if (parseDate(text, locale)) return true;
  const h = parseHeld(text, locale);
  return Boolean(h && h.m);
}
