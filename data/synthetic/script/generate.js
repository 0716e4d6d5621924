// generate: the expression grammar, module dispatch and the spelling keeper.
import { fakerFor, resolveLocale } from './locales.js';
import { state, cachedValue } from './state.js';
import {
  byType, personValues, locationValues, companyValues, samePattern, wordsLike, readsAsDate, shiftedDate,
} from './values.js';

function idValues(id, locale, original) {
  return cachedValue('id', locale, id, () => ({ value: samePattern(original, locale), uuid: fakerFor(locale).string.uuid() }));
}

function stringValues(id, locale, original) {
  return cachedValue('string', locale, id, () => ({
    uuid: fakerFor(locale).string.uuid(),
    alphanumeric: original ? samePattern(original, locale) : fakerFor(locale).string.alphanumeric(12),
    words: wordsLike(original, locale),
  }));
}

// Value makers by module; null answers through the by-type fallback.
const MAKERS = {
  person: personValues,
  location: locationValues,
  company: companyValues,
  internet: null,
  phone: null,
  finance: null,
  date: null,
  id: idValues,
  string: stringValues,
};

const KEEPER_MODULES = new Set(['phone', 'finance', 'date', 'id', 'string', 'internet']);
const LAYOUT_METHODS = new Set(['iban', 'accountNumber', 'creditCardNumber', 'value', 'alphanumeric']);

function isAlnum(ch) {
  return /^[\p{L}\p{Nd}]$/u.test(ch);
}

function isDigit(ch) {
  return /^\p{Nd}$/u.test(ch);
}

// The characters of value laid out like spelling, when both hold the same
// number of letters and digits with the digits in the same places.
function layOut(value, spelling) {
  const src = [...String(value)].filter(isAlnum);
  const dst = [...spelling];
  const slots = dst.filter(isAlnum);
  if (src.length !== slots.length) return null;
  for (let i = 0; i < src.length; i++) if (isDigit(src[i]) !== isDigit(slots[i])) return null;
  let k = 0;
  return dst.map((ch) => (isAlnum(ch) ? src[k++] : ch)).join('');
}

// Each written form of one entity gets its own consistent fake, and two
// different originals never share one.
function keepSpelling(module, id, method, original, value, locale, redraw) {
  if (original === '') return value;
  if (module === 'internet' && method !== 'url' && method !== 'ip') return value;
  const base = module + '.' + id + '.' + method;
  const first = cachedValue('spellfirst', locale, base, () => original);
  return cachedValue('spelling', locale, base + '\u0000' + original, () => {
    let result = String(value);
    if (original !== first) {
      const firstResult = cachedValue('spelling', locale, base + '\u0000' + first, () => String(value));
      if (LAYOUT_METHODS.has(method)) result = layOut(firstResult, original) ?? String(redraw());
      else if (method === 'words') result = wordsLike(original, locale);
      else result = firstResult;
    }
    for (let tries = 0; tries < 8; tries++) {
      const claimer = cachedValue('valueform', 'en', result, () => original);
      if (result !== original && claimer === original) break;
      result = String(redraw());
    }
    return result;
  });
}

export function generate(expression, type, original) {
  const parts = String(expression == null ? '' : expression).trim().split('.');
  const module = parts[0];
  const upper = String(type == null ? '' : type).toUpperCase();
  const id = parts[1] || (upper || 'OTHER') + '_1';
  const method = parts[2] || 'value';
  const locale = parts[3] || state.defaultLocale;
  const orig = original == null ? '' : String(original);
  const fallback = () => byType(type, locale, orig);
  if (!Object.hasOwn(MAKERS, module)) return String(fallback());
  if (module === 'date' && method === 'eventDate' && readsAsDate(orig)) return shiftedDate(id, locale, orig);
  if (module === 'string' && (method === 'words' || method === 'alphanumeric') && readsAsDate(orig)) {
    return shiftedDate(id, locale, orig);
  }
  const maker = MAKERS[module];
  const record = maker ? maker(id, locale, orig) : null;
  let value = record ? record[method] : undefined;
  if (value == null || value === '') value = record ? record.value : undefined;
  if (value == null) value = fallback();
  if (KEEPER_MODULES.has(module)) value = keepSpelling(module, id, method, orig, value, locale, fallback);
  return String(value);
}

export function setLocale(locale) {
  state.defaultLocale = resolveLocale(locale);
}

export function setControl(control) {
  const c = control && typeof control === 'object' ? control : {};
  state.places = c.places !== false;
  state.length = c.length === 'close' || c.length === 'free' ? c.length : 'tight';
}
