// The script-wide state of one interpreter: caches, controls and hints.
import { resolveLocale } from './locales.js';

export const state = {
  valueCache: new Map(),
  defaultLocale: 'en',
  places: true,
  length: 'tight',
  sexHints: {},
  tokenHints: {},
  avoid: new Set(),
  usedSegments: new Set(),
  publicDomains: new Set(),
  emailOwners: {},
  spellings: {},
  fakeByClass: {},
  classByWord: {},
  lent: {},
  invented: new Set(),
};

export function cachedValue(kind, locale, id, make) {
  const key = kind + ':' + resolveLocale(locale) + ':' + (id || 'default');
  if (!state.valueCache.has(key)) state.valueCache.set(key, make());
  return state.valueCache.get(key);
}

// How many candidates a length-matching maker draws for a base of n.
export function drawBudget(n) {
  if (state.length === 'free') return 1;
  if (state.length === 'close') return n;
  return 2 * n;
}

export function clearHints() {
  state.sexHints = {};
  state.tokenHints = {};
  state.fakeByClass = {};
  state.classByWord = {};
  state.emailOwners = {};
  state.spellings = {};
  state.avoid = new Set();
  state.lent = {};
  state.invented = new Set();
  state.usedSegments = new Set();
}

export function clearCache() {
  state.valueCache = new Map();
  clearHints();
}
