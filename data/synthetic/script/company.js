// Companies: each significant word of the richest spelling gets a fake word
// of about its length; legal forms and connectors stay; every other spelling
// (shortened, glued, acronym, upper case) is rewritten from the same fakes.
import { fakerFor, resolveLocale } from './locales.js';
import { state, cachedValue, drawBudget, spellingsOf, noteExhausted } from './state.js';
import { isLetter, isDigitChar, nameKey, allUpper, allLower, lengthCost, str } from './text.js';
import { CONNECTOR_WORDS, pickChar, ASCII_UPPER } from './pattern.js';
import { LEGAL_FORMS } from './lists.js';
import { isFreeFor, differentFrom, REDRAWS } from './keeper.js';

const LEGAL_SUFFIXES = {
  en: ['LLC', 'Inc.'], es: ['S.L.', 'S.A.'], es_mx: ['S.A.', 'S.C.'], pt_pt: ['Lda.', 'S.A.'], pt_br: ['Ltda.', 'S.A.'],
  fr: ['SARL', 'SA'], it: ['S.r.l.', 'S.p.A.'], de: ['GmbH', 'AG'], en_za: ['(Pty) Ltd', 'CC'], af_za: ['(Edms) Bpk', 'BK'],
};

const ACRONYM = /^(?=(?:[^A-Z]*[A-Z]){2})[A-Z0-9.&-]{2,6}$/;
const SKIP_INITIAL = /^(S\.?[AL]\.?|SA|SL|Hermanos|Hijos|Asociados)$/i;

function isWordChar(ch) {
  return isLetter(ch) || isDigitChar(ch);
}

// The words of a company name, its significant words and legal-form tail.
export function companyWords(text) {
  const t = str(text);
  const chars = [...t];
  const words = [];
  let at = 0;
  const offs = chars.map((ch) => {
    const o = at;
    at += ch.length;
    return o;
  });
  for (let i = 0; i < chars.length; ) {
    if (!isWordChar(chars[i])) {
      i++;
      continue;
    }
    let j = i + 1;
    while (j < chars.length && (isWordChar(chars[j]) || (chars[j] === '.' && isWordChar(chars[j - 1] || '') && isWordChar(chars[j + 1] || '')))) j++;
    const w = chars.slice(i, j).join('');
    const key = nameKey(w) || w.toLowerCase();
    words.push({ text: w, index: offs[i], end: j < offs.length ? offs[j] : t.length, key });
    i = j;
  }
  const kept = [...words];
  let dropped = false;
  for (;;) {
    if (kept.length <= 1) break;
    const n = kept.length;
    if (LEGAL_FORMS.has(kept[n - 1].key)) {
      kept.pop();
      dropped = true;
      continue;
    }
    let joined = false;
    for (const k of [2, 3]) {
      if (n - k < 1) continue;
      const tail = kept.slice(n - k);
      if (tail.every((w) => [...w.key].length === 1) && LEGAL_FORMS.has(tail.map((w) => w.key).join(''))) {
        kept.splice(n - k, k);
        dropped = joined = true;
        break;
      }
    }
    if (joined) continue;
    if (dropped && kept[n - 1].key === 'de' && n >= 2 && LEGAL_FORMS.has(kept[n - 2].key)) {
      kept.pop();
      continue;
    }
    break;
  }
  const sig = kept.filter((w) => !CONNECTOR_WORDS.has(w.key));
  const last = kept[kept.length - 1];
  const tail = last ? t.slice(last.end) : '';
  return { text: t, words: kept, sig, suffix: /[A-Za-z]/.test(tail) ? tail : '' };
}

export function isAcronym(text) {
  return ACRONYM.test(str(text).trim());
}

function inCase(word, fake) {
  if (allUpper(word) && [...word].filter((c) => /\p{L}/u.test(c)).length) return fake.toUpperCase();
  if (allLower(word)) return fake.toLowerCase();
  return fake;
}

function unmark(text) {
  return str(text).normalize('NFD').replace(/[\u0300-\u036f]/g, '');
}

function replaceWords(a, replacements) {
  let out = a.text;
  for (const { word, fake } of [...replacements].sort((x, y) => y.word.index - x.word.index)) {
    out = out.slice(0, word.index) + inCase(word.text, fake) + out.slice(word.end);
  }
  return out;
}

// An invented company name of about the length of target.
export function inventedName(f, locale, target) {
  const suffixes = LEGAL_SUFFIXES[resolveLocale(locale)] || LEGAL_SUFFIXES.en;
  let best = null;
  let bestCost = Infinity;
  const n = drawBudget(12);
  for (let k = 0; k < n; k++) {
    const c = k % 2 === 0 ? f.company.name() : f.person.lastName() + ' ' + f.helpers.arrayElement(suffixes);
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

// The acronym written from the initials of name's capitalised words.
export function acronymForm(f, name, acronym) {
  const initials = str(name)
    .split(/\s+/)
    .filter((w) => w && /^\p{Lu}/u.test(w) && !SKIP_INITIAL.test(w))
    .map((w) => unmark(w)[0].toUpperCase());
  let k = 0;
  let out = '';
  for (const ch of str(acronym)) {
    if (/[A-Z]/.test(ch)) out += initials[k++] ?? pickChar(f, ASCII_UPPER);
    else if (/[0-9]/.test(ch)) out += f.string.numeric(1);
    else out += ch;
  }
  return out;
}

function spellingAnalyses(id, original) {
  return [original, ...spellingsOf(id)].map(str).filter((s) => s.trim()).map(companyWords);
}

function pickAnchor(analyses) {
  const cands = analyses.filter((a) => a.sig.length && !isAcronym(a.text));
  if (!cands.length) return null;
  return cands.reduce((best, a) => {
    if (a.sig.length !== best.sig.length) return a.sig.length > best.sig.length ? a : best;
    if (Boolean(a.suffix) !== Boolean(best.suffix)) return a.suffix ? a : best;
    return a.text.length > best.text.length ? a : best;
  });
}

function fakeWord(f, word, spellingKeys, chosen) {
  const budget = drawBudget(12);
  let best = null;
  let bestCost = Infinity;
  let firstKeyOk = null;
  for (let round = 0; round < budget; round++) {
    for (const c of f.person.lastName().split(/\s+/)) {
      const k = nameKey(c);
      if (k.length < 2 || spellingKeys.has(k) || chosen.has(k)) continue;
      firstKeyOk ??= c;
      if (CONNECTOR_WORDS.has(k) || !/^\p{L}+$/u.test(c) || state.avoid.has(k)) continue;
      const cost = lengthCost([...c].length, [...word.text].length);
      if (cost < bestCost) {
        best = c;
        bestCost = cost;
      }
    }
    if (bestCost === 0) break;
  }
  return best ?? firstKeyOk ?? 'Gil';
}

// The company record of an entity.
export function companyValues(id, locale, original) {
  return cachedValue('company', locale, id, () => {
    const f = fakerFor(locale);
    const analyses = spellingAnalyses(id, original);
    const anchor = pickAnchor(analyses);
    const accented = new Set();
    for (const a of analyses) for (const w of a.words) if (/[^\x00-\x7f]/.test(w.text)) accented.add(w.key);
    if (!anchor) return { name: f.company.name(), anchor: null, words: null, accented };
    if (anchor.sig.length === 1 && !anchor.suffix && state.length === 'free') {
      return { name: inventedName(f, locale, anchor.text.length), anchor, words: null, accented };
    }
    const spellingKeys = new Set(analyses.flatMap((a) => a.words.map((w) => w.key)));
    const chosen = new Set();
    const words = {};
    for (const w of anchor.sig) {
      if (words[w.key]) continue;
      const fake = fakeWord(f, w, spellingKeys, chosen);
      chosen.add(nameKey(fake));
      words[w.key] = fake;
    }
    const name = replaceWords(anchor, anchor.sig.map((w) => ({ word: w, fake: words[w.key] })));
    return { name, anchor, words, accented };
  });
}

// The fakes of the original's significant words when they are a run of
// the anchor's.
function runForm(rec, a) {
  const keys = rec.anchor.sig.map((w) => w.key);
  const mine = a.sig.map((w) => w.key);
  if (!mine.length) return null;
  for (let s = 0; s + mine.length <= keys.length; s++) {
    if (!mine.every((k, i) => keys[s + i] === k)) continue;
    if (!rec.words) return a.sig.length === 1 ? replaceWords(a, [{ word: a.sig[0], fake: rec.name }]) : null;
    return replaceWords(a, a.sig.map((w) => {
      const fake = rec.words[w.key];
      const plain = rec.accented.has(w.key) && !/[^\x00-\x7f]/.test(w.text);
      return { word: w, fake: plain ? unmark(fake) : fake };
    }));
  }
  return null;
}

// A glued spelling of several anchor words.
function gluedForm(rec, a) {
  if (a.words.length !== 1 || !rec.words || rec.anchor.sig.length < 2) return null;
  const key = a.words[0].key;
  const keys = rec.anchor.sig.map((w) => w.key);
  for (let n = keys.length; n >= 2; n--) {
    const glued = keys.slice(0, n).join('');
    if (!key.startsWith(glued)) continue;
    const rest = key.slice(glued.length);
    if (rest && !LEGAL_FORMS.has(rest)) continue;
    let fakes = keys.slice(0, n).map((k) => rec.words[k]).join('');
    if (!/[^\x00-\x7f]/.test(a.text)) fakes = unmark(fakes);
    const word = a.words[0].text;
    const tailLetters = rest ? word.slice(word.length - rest.length) : '';
    const written = inCase(word, fakes) + tailLetters;
    return a.text.slice(0, a.words[0].index) + written + a.text.slice(a.words[0].end);
  }
  return null;
}

function acronymOf(f, rec, original) {
  if (rec.anchor && rec.words) {
    const letters = original.replace(/[^A-Z]/g, '');
    const initials = rec.anchor.sig.map((w) => unmark(w.text)[0].toUpperCase()).join('');
    const at = initials.indexOf(letters);
    if (letters && at >= 0) {
      const fakes = rec.anchor.sig.slice(at, at + letters.length).map((w) => rec.words[w.key]).join(' ');
      return acronymForm(f, fakes, original);
    }
  }
  return acronymForm(f, rec.name, original);
}

// The company's fake in the spelling of the original.
export function companyName(id, locale, original) {
  const rec = companyValues(id, locale, original);
  const o = str(original);
  if (!o) return rec.name;
  return cachedValue('companyform', locale, id + '\u0000' + o, () => {
    const f = fakerFor(locale);
    const acronym = isAcronym(o);
    let v;
    if (!rec.anchor) v = acronym ? acronymForm(f, rec.name, o) : rec.name;
    else {
      const a = companyWords(o);
      v = runForm(rec, a) ?? gluedForm(rec, a) ?? (acronym ? acronymOf(f, rec, o) : inCase(o, inventedName(f, locale, o.length)));
    }
    for (let t = 0; t < REDRAWS && !isFreeFor(v, o); t++) {
      v = acronym ? acronymForm(f, f.company.name(), o) : inCase(o, inventedName(f, locale, o.length));
    }
    if (v === o) v = differentFrom(o, locale);
    if (!isFreeFor(v, o)) noteExhausted('company.' + id + '.name');
    cachedValue('valueform', 'en', v, () => o);
    return v;
  });
}
