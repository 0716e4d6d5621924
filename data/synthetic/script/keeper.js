// The spelling keeper: every written form of an entity gets its own
// consistent fake, and two different originals never knowingly share one.
import { state, cachedValue, noteExhausted } from './state.js';
import { fakeChars } from './pattern.js';
import { fakerFor } from './locales.js';
import { str } from './text.js';

export const REDRAWS = 8;

// The first original that received value (claims span all locales).
function claimer(value, original) {
  return cachedValue('valueform', 'en', value, () => original);
}

// Whether value is still free for original: not the original itself and not
// claimed by another original. Does not claim.
export function isFreeFor(value, original) {
  if (value === original) return false;
  const c = state.valueCache.get('valueform:en:' + (value || 'default'));
  return c === undefined || c === original;
}

// respell(first, original, value) gives the value for one written form;
// redraw(current, isFree) gives a fresh candidate.
export function keepSpelling(module, id, method, original, value, locale, respell, redraw) {
  if (original === '') return str(value);
  if (module === 'internet' && method !== 'url' && method !== 'ip') return str(value);
  const base = module + '.' + id + '.' + method;
  const first = cachedValue('spellfirst', locale, base, () => original);
  return cachedValue('spelling', locale, base + '\u0000' + original, () => {
    let result = str(respell(first, original, str(value)));
    const free = (v) => isFreeFor(v, original);
    for (let tries = 0; tries < REDRAWS && !free(result); tries++) result = str(redraw(result, free));
    if (result === original) result = differentFrom(original, locale);
    if (!free(result)) noteExhausted(base);
    claimer(result, original);
    return result;
  });
}

// value, or another one when it gives back an original that has letters or
// digits to change.
export function changed(original, value, locale) {
  if (value !== original || !/[\p{L}\p{Nd}]/u.test(original)) return value;
  return differentFrom(original, locale);
}

// A value that differs from original when every redraw gave it back: its
// characters faked in their script and case, and failing that one more
// character changed.
export function differentFrom(original, locale) {
  const f = fakerFor(locale);
  for (let t = 0; t < REDRAWS; t++) {
    const v = fakeChars(f, original);
    if (v !== original) return v;
  }
  return original === '' ? 'x' : original + (original.endsWith('0') ? '1' : '0');
}
