// generate: the expression grammar, module dispatch, the spelling keeper's
// re-spellers and redrawers per module, and the by-type fallback.
import { fakerFor, resolveLocale } from './locales.js';
import { state, cachedValue } from './state.js';
import { fnv1a32, str } from './text.js';
import { samePattern, sameShape, wordsLike } from './pattern.js';
import { keepSpelling, changed } from './keeper.js';
import { locationValues } from './places.js';
import { phoneValues, phoneRespell, phoneRedraw } from './phone.js';
import { financeValues, financeRedraw, cardLike } from './finance.js';
import { ipRespell, fakeAddressFor } from './ip.js';
import { internetValues, urlRespell } from './internet.js';
import { companyValues, companyName } from './company.js';
import { personValues } from './person.js';
import { birthdateValues, birthdateLike, eventDate, readsAsDate, dateRespell, dateRedraw } from './dates.js';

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

const MAKERS = {
  person: personValues,
  location: locationValues,
  company: companyValues,
  internet: internetValues,
  phone: phoneValues,
  finance: financeValues,
  date: birthdateValues,
  id: idValues,
  string: stringValues,
};

const KEEPER_MODULES = new Set(['phone', 'finance', 'date', 'id', 'string', 'internet']);
const LAYOUT_METHODS = new Set(['iban', 'accountNumber', 'creditCardNumber', 'value', 'alphanumeric']);

// How one module writes a value in the form of a written original, and how
// it draws a fresh one.
function spellers(module, id, method, locale) {
  const layout = (first, original, value) => {
    if (original === first) return value;
    return sameShape(original, value) ?? redrawOf(module, id, method, locale)(value, () => true, original);
  };
  switch (module) {
    case 'phone':
      return {
        respell: (first, original, value) => phoneRespell(original, value, locale),
        redraw: (cur, free, original) => phoneRedraw(original, locale),
      };
    case 'internet':
      if (method === 'url') {
        return {
          respell: (first, original, value) => urlRespell(original, value),
          redraw: (cur, free, original) => urlRespell(original, fakerFor(locale).internet.url()),
        };
      }
      return {
        respell: (first, original, value) => ipRespell(id, original, value, first, locale),
        redraw: (cur, free, original) => ipRespell(id + '~' + fnv1a32(cur), original, fakeAddressFor(fakerFor(locale), original), original, locale),
      };
    case 'date':
      return {
        respell: (first, original, value) => dateRespell(original, value, locale, id),
        redraw: (cur, free, original) => dateRedraw(id, locale, original, cur, free),
      };
    default:
      if (LAYOUT_METHODS.has(method)) return { respell: layout, redraw: redrawOf(module, id, method, locale) };
      if (method === 'words') {
        return {
          respell: (first, original, value) => (original === first ? value : wordsLike(original, locale)),
          redraw: (cur, free, original) => wordsLike(original, locale),
        };
      }
      return { respell: (first, original, value) => value, redraw: redrawOf(module, id, method, locale) };
  }
}

function redrawOf(module, id, method, locale) {
  if (module === 'finance') return (cur, free, original) => financeRedraw(method, original, locale);
  if (method === 'uuid') return () => fakerFor(locale).string.uuid();
  return (cur, free, original) => samePattern(original, locale);
}

// The by-type answer for requests no maker serves; never the original
// itself when that has letters or digits.
export function byType(type, locale, original) {
  return changed(original, typeValue(type, locale, original), locale);
}

function typeValue(type, locale, original) {
  const f = fakerFor(locale);
  const t = str(type).toUpperCase();
  switch (t) {
    case 'EMAIL': return f.internet.email();
    case 'PHONE': return f.phone.number();
    case 'ADDRESS': return locationValues('ADDRESS_1', locale).fullAddress;
    case 'DOB': return birthdateLike(original, 0, locale);
    case 'CARD': return cardLike(original, locale);
    case 'ACCOUNT': case 'ID': return samePattern(original, locale);
    case 'IP': return f.internet.ip();
    case 'URL': return f.internet.url();
    case 'ORG': return f.company.name();
    default:
      if (readsAsDate(original, locale)) return eventDate((t || 'OTHER') + '_' + fnv1a32(original), locale, original);
      return wordsLike(original, locale);
  }
}

export function generate(expression, type, original) {
  const parts = str(expression).trim().split('.');
  const module = parts[0];
  const upper = str(type).toUpperCase();
  const id = parts[1] || (upper || 'OTHER') + '_1';
  const method = parts[2] || 'value';
  const locale = parts[3] || state.defaultLocale;
  const orig = str(original);
  const fallback = () => byType(type, locale, orig);
  if (!Object.hasOwn(MAKERS, module)) return str(fallback());
  if (module === 'company' && method === 'name') return companyName(id, locale, orig);
  if (module === 'date' && method === 'eventDate') return eventDate(id, locale, orig);
  if (module === 'string' && (method === 'words' || method === 'alphanumeric') && readsAsDate(orig, locale)) {
    return eventDate(id, locale, orig);
  }
  const record = MAKERS[module](id, locale, orig);
  let value = record ? record[method] : undefined;
  if (value == null || value === '') value = record ? record.value : undefined;
  if (value == null) value = fallback();
  if (!KEEPER_MODULES.has(module)) return str(value);
  const { respell, redraw } = spellers(module, id, method, locale);
  return keepSpelling(module, id, method, orig, value, locale,
    (first, o, v) => respell(first, o, v),
    (cur, free) => redraw(cur, free, orig));
}

export function setLocale(locale) {
  state.defaultLocale = resolveLocale(locale);
}

export function setControl(control) {
  const c = control && typeof control === 'object' ? control : {};
  state.places = c.places !== false;
  state.length = c.length === 'close' || c.length === 'free' ? c.length : 'tight';
}

// The entity keys whose written forms kept a fake that another original
// had already, after every redraw; emptied by clearCache.
generate.exhausted = () => JSON.stringify(state.exhausted);
