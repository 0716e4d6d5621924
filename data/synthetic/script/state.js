// The script-wide state of one interpreter: caches, controls and hints.
import { resolveLocale } from './locales.js';

export const state = {
  valueCache: new Map(),
  // The person records of valueCache ("person:" keys), in the same order,
  // so that looking for a person does not walk every cached value.
  persons: new Map(),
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
  inventedBy: {},
  exhausted: [],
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

// The written forms the host gave for an entity (the id before any "~").
export function spellingsOf(id) {
  const entry = state.spellings[String(id).split('~')[0]];
  const list = entry && Array.isArray(entry.spellings) ? entry.spellings : [];
  return list.filter((s) => typeof s === 'string');
}

// The locale the host gave with an entity's spellings, or null.
export function spellingsLocale(id) {
  const entry = state.spellings[String(id).split('~')[0]];
  return entry && typeof entry.locale === 'string' ? entry.locale : null;
}

// Records an entity (module.id.method) one of whose written forms kept a
// fake claimed by another original after the redraws ran out. Only the key
// is kept, never the texts, so the host may log it.
export function noteExhausted(what) {
  if (state.exhausted.length < 1000) state.exhausted.push(what);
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
  state.inventedBy = {};
  state.usedSegments = new Set();
}

export function clearCache() {
  state.valueCache = new Map();
  state.persons = new Map();
  state.exhausted = [];
  clearHints();
}
