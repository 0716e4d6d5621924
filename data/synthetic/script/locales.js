// The thirteen generate fakers, the snippet fakers and locale resolution.
import {
  Faker, base, en, en_GB, sv, es, es_MX, pt_PT, pt_BR, fr, it, de, da, en_ZA, af_ZA,
} from '@faker-js/faker';
import { zaEnglishPack, zaAfrikaansPack, rankedLists, ownPacks } from './packs.js';

export const LOCALE_KEYS = ['en', 'en_gb', 'sv', 'es', 'es_mx', 'pt_pt', 'pt_br', 'fr', 'it', 'de', 'da', 'en_za', 'af_za'];

const GENERATE_CHAINS = {
  en: [en, base],
  en_gb: [en_GB, en, base],
  sv: [sv, en, base],
  es: [es, en, base],
  es_mx: [es_MX, es, en, base],
  pt_pt: [pt_PT, en, base],
  pt_br: [pt_BR, en, base],
  fr: [fr, en, base],
  it: [it, en, base],
  de: [de, en, base],
  da: [da, en, base],
  en_za: [zaEnglishPack, en_ZA, en, base],
  af_za: [zaAfrikaansPack, af_ZA, zaEnglishPack, en_ZA, en, base],
};

// Raw definitions by locale key, for the word pools.
export const RAW = { en, es, es_MX, pt_PT, pt_BR, fr, it, de };

const KEY_SET = new Set(LOCALE_KEYS);
const ZA_LANGS = /^(zu|xh|st|tn|nso|ss|ve|ts|nr)(_|$)/;

export function resolveLocale(text) {
  const l = String(text == null || text === '' ? 'en' : text).toLowerCase().replace(/-/g, '_');
  if (KEY_SET.has(l)) return l;
  if (l === 'ca' || l === 'eu' || l === 'gl') return 'es';
  if (l.startsWith('es_mx')) return 'es_mx';
  if (l.startsWith('es')) return 'es';
  if (l.startsWith('pt_br')) return 'pt_br';
  if (l.startsWith('pt')) return 'pt_pt';
  for (const k of ['fr', 'it', 'de', 'da']) if (l.startsWith(k)) return k;
  if (l.startsWith('af')) return 'af_za';
  if (l === 'en_za' || ZA_LANGS.test(l)) return 'en_za';
  return 'en';
}

// The own regional pack a locale names (ca, eu, gl, es_ar), or null.
export function packLocale(text) {
  const l = String(text == null ? '' : text).toLowerCase().replace(/-/g, '_');
  if (Object.hasOwn(ownPacks, l)) return l;
  const head = l.split('_')[0];
  return Object.hasOwn(ownPacks, head) ? head : null;
}

const generateFakers = {};
for (const key of LOCALE_KEYS) generateFakers[key] = new Faker({ locale: GENERATE_CHAINS[key] });

// While a cell helper runs, every maker draws from the cell's faker.
let override = null;

export function fakerFor(locale) {
  return override ?? generateFakers[resolveLocale(locale)];
}

export function withFaker(f, fn) {
  const prev = override;
  override = f;
  try {
    return fn();
  } finally {
    override = prev;
  }
}

// Mulberry32: the snippet fakers' random generator, a 32-bit state.
export function mulberry32() {
  let state = 1;
  return {
    seed(v) {
      const n = Number(Array.isArray(v) ? v[0] : v) | 0;
      state = n === 0 ? 1 : n;
    },
    next() {
      state = (state + 0x6d2b79f5) | 0;
      let a = Math.imul(state ^ (state >>> 15), 1 | state);
      a = (a + Math.imul(a ^ (a >>> 7), 61 | a)) ^ a;
      return ((a ^ (a >>> 14)) >>> 0) / 4294967296;
    },
  };
}

export function eachGenerateFaker(fn) {
  for (const key of LOCALE_KEYS) fn(generateFakers[key], key);
}

// The ranked-list overlay: own first names and generic last names over the
// locale's person definitions.
function rankedOverlay(locale, lists) {
  const person = locale.person || {};
  return {
    person: {
      first_name: { ...(person.first_name || {}), female: lists.female, male: lists.male },
      last_name: { ...(person.last_name || {}), generic: lists.last },
    },
  };
}

function snippetChain(key) {
  switch (key) {
    case 'es': return [rankedOverlay(es, rankedLists.es), es, en, base];
    case 'fr': return [rankedOverlay(fr, rankedLists.fr), fr, en, base];
    case 'it': return [rankedOverlay(it, rankedLists.it), it, en, base];
    case 'de': return [rankedOverlay(de, rankedLists.de), de, en, base];
    case 'da': return [rankedOverlay(da, rankedLists.da), da, en, base];
    case 'es_mx': return [es_MX, es, en, base];
    case 'pt_pt': return [pt_PT, en, base];
    case 'pt_br': return [pt_BR, pt_PT, en, base];
    case 'en_za': case 'af_za': return GENERATE_CHAINS[key];
    default: return [en, base];
  }
}

const snippetFakers = {};

// The snippet faker of a locale: its own random generator, made on first use.
export function localeFaker(locale) {
  const key = resolveLocale(locale);
  if (!snippetFakers[key]) snippetFakers[key] = new Faker({ locale: snippetChain(key), randomizer: mulberry32() });
  return snippetFakers[key];
}
