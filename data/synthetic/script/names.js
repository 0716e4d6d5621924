// Name lookups over faker-js's locale data and the own name data: the sex
// of a given name with the list that decided it, known surnames, South
// African origins, titles and the sex of a written name.
import { fakerFor, eachGenerateFaker, resolveLocale, packLocale } from './locales.js';
import { ownPacks, rankedLists, za, intlNames, unisexByFamily, zaUnisexNames, zaUnisexSet, ZA_ORIGINS } from './packs.js';
import { nameKey } from './text.js';

const MALE_TITLES = new Set('mr mr. sir sr sr. herr monsieur sig sig. signor signore senhor mister dhr dhr. mnr mnr. alhaji mallam'.split(' '));
const FEMALE_TITLES = new Set(('mrs mrs. ms ms. miss sra sra. srta srta. dra dra. dna dna. mme mme. mlle mlle. madame mademoiselle frau fraulein ' +
  'sig.ra sig.na signora signorina senhora dott.ssa dame mevr mevr. mw mw. mej mej. mev mev. alhaja').split(' '));
const LOCALE_TITLES = {
  fr: { male: ['m', 'm.'], female: [] },
  es: { male: ['don'], female: ['dona', 'inga.'] },
  ca: { male: ['en', 'don'], female: ['na', 'dona'] },
  gl: { male: ['don'], female: ['dona'] },
  eu: { male: ['jn', 'jn.', 'don'], female: ['and', 'and.', 'dona'] },
  pt: { male: ['dom'], female: ['dona'] },
  it: { male: ['don'], female: [] },
  da: { male: ['hr', 'hr.'], female: ['fru', 'frk', 'frk.'] },
};
const NEUTRAL_TITLES = new Set('dr prof mx rev revd lic arq dott avv rag geom dipl-ing me pr messrs drs chief otunba barrister'.split(' '));
const DOTTED_TITLES = new Set('mag. ing. eng. arch. ir. engr. barr. hon. adv.'.split(' '));
const SUFFIXES = new Set('jr sr snr jnr ii iii iv md phd rn esq dds dmd cpa mba np lpn frcs frcp mrcp facs obe mbe qc kc dvm pharmd psyd'.split(' '));
const DOT_ONLY_SUFFIXES = new Set(['kc', 'obe', 'mbe', 'md', 'qc']);

function unmark(word) {
  return String(word).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

export function scriptTitleSex(word, locale) {
  const w = unmark(word);
  if (MALE_TITLES.has(w)) return 'male';
  if (FEMALE_TITLES.has(w)) return 'female';
  const lang = String(locale || '').toLowerCase().slice(0, 2);
  const titles = LOCALE_TITLES[lang];
  if (titles) {
    if (titles.male.includes(w)) return 'male';
    if (titles.female.includes(w)) {
      if (lang === 'es' && w === 'dona' && !/ñ/i.test(word)) return null;
      return 'female';
    }
  }
  return null;
}

export function isTitle(word, locale) {
  if (scriptTitleSex(word, locale)) return true;
  const w = unmark(word);
  return NEUTRAL_TITLES.has(w.replace(/\./g, '')) || DOTTED_TITLES.has(w);
}

export function isSuffix(word, prev) {
  const bare = unmark(word).replace(/[.,]/g, '');
  if (!SUFFIXES.has(bare)) return false;
  if (!DOT_ONLY_SUFFIXES.has(bare)) return true;
  return word.includes('.') || (prev != null && prev.endsWith(','));
}

export function stripTitles(name, locale) {
  const words = String(name || '').trim().split(/\s+/).filter(Boolean);
  while (words.length > 1 && isTitle(words[0], locale)) words.shift();
  while (words.length > 1 && isSuffix(words[words.length - 1], words[words.length - 2])) words.pop();
  if (words.length) words[words.length - 1] = words[words.length - 1].replace(/,$/, '');
  return words;
}

// ---- name sets, built on first use ----

function keySet(list) {
  const s = new Set();
  for (const n of list || []) {
    const k = nameKey(n);
    if (k) s.add(k);
  }
  return s;
}

const memo = new Map();
function once(key, make) {
  if (!memo.has(key)) memo.set(key, make());
  return memo.get(key);
}

function localeFirstNames(locale) {
  const key = resolveLocale(locale);
  return once('first:' + key, () => {
    const fn = fakerFor(key).definitions.person?.first_name || {};
    return { female: keySet(fn.female), male: keySet(fn.male), generic: keySet(fn.generic) };
  });
}

function packSets(pack) {
  return once('pack:' + pack, () => ({
    female: keySet(ownPacks[pack].female), male: keySet(ownPacks[pack].male), last: keySet(ownPacks[pack].last),
  }));
}

function intlSets() {
  return once('intl', () => ({ female: keySet(intlNames.female), male: keySet(intlNames.male) }));
}

export function familyOf(locale) {
  const l = String(locale || 'en').toLowerCase().replace(/-/g, '_');
  const key = resolveLocale(l);
  if (key === 'en_za' || key === 'af_za') return 'za';
  return l.slice(0, 2);
}

function unisexSet(family) {
  return once('unisex:' + family, () => {
    if (family === 'za') return keySet([...(unisexByFamily.en || []), ...zaUnisexNames]);
    return keySet(unisexByFamily[family] || []);
  });
}

function rankedSets(locale) {
  const key = resolveLocale(locale);
  const lists = rankedLists[key];
  if (!lists) return null;
  return once('ranked:' + key, () => {
    const top = keySet(lists.last.slice(0, 500));
    const drop = (s) => new Set([...s].filter((k) => !top.has(k)));
    return { female: drop(keySet(lists.female)), male: drop(keySet(lists.male)) };
  });
}

function globalSets() {
  return once('global', () => {
    const female = new Set();
    const male = new Set();
    eachGenerateFaker((f, key) => {
      if (key === 'en_za' || key === 'af_za') return;
      const s = localeFirstNames(key);
      for (const k of s.female) female.add(k);
      for (const k of s.male) male.add(k);
    });
    for (const pack of Object.keys(ownPacks)) {
      for (const k of packSets(pack).female) female.add(k);
      for (const k of packSets(pack).male) male.add(k);
    }
    for (const k of intlSets().female) female.add(k);
    for (const k of intlSets().male) male.add(k);
    for (const k of [...female]) {
      if (male.has(k)) {
        female.delete(k);
        male.delete(k);
      }
    }
    return { female, male };
  });
}

function oneSex(key, sets) {
  const f = sets.female.has(key);
  const m = sets.male.has(key);
  if (f && !m) return 'female';
  if (m && !f) return 'male';
  return null;
}

function lookupWhole(word, locale) {
  const key = nameKey(word);
  if (key.length < 2) return '|';
  const pack = packLocale(locale);
  if (pack) {
    const sex = oneSex(key, packSets(pack));
    if (sex) return sex + '|pack';
  }
  if (unisexSet(familyOf(locale)).has(key)) return 'unisex|unisex';
  const local = localeFirstNames(locale);
  const lf = local.female.has(key);
  const lm = local.male.has(key);
  if (lf && lm) return 'unisex|locale';
  if (lf) return 'female|locale';
  if (lm) return 'male|locale';
  const intl = oneSex(key, intlSets());
  if (intl) return intl + '|intl';
  const ranked = rankedSets(locale);
  if (ranked) {
    const sex = oneSex(key, ranked);
    if (sex) return sex + '|lists';
  }
  if (local.generic.has(key)) return 'unisex|generic';
  const global = oneSex(key, globalSets());
  if (global) return global + '|global';
  return '|';
}

export function givenNameInfo(word, locale) {
  const w = String(word == null ? '' : word);
  const whole = lookupWhole(w, locale);
  const weak = whole === '|' || whole === 'unisex|generic' || whole === 'unisex|global';
  if (!w.includes('-') || !weak) return whole;
  const parts = w.split('-').filter(Boolean);
  if (parts.length < 2) return whole;
  const answers = parts.map((p) => lookupWhole(p, locale));
  if (answers.some((a) => a === '|')) return whole;
  for (let i = 0; i < parts.length; i++) {
    let sex = answers[i].split('|')[0];
    if (i === 0 && sex !== 'female' && sex !== 'male') {
      const french = lookupWhole(parts[0], 'fr');
      if (french.endsWith('|locale')) sex = french.split('|')[0];
    }
    if (sex === 'female' || sex === 'male') return sex + '|compound';
  }
  if (whole === '|') return answers[0].split('|')[0] + '|compound';
  return whole;
}

export function givenNameSex(word, locale) {
  const sex = givenNameInfo(word, locale).split('|')[0];
  return sex || null;
}

export function inferSex(name, locale) {
  const text = String(name == null ? '' : name).trim();
  const words = text.split(/\s+/).filter(Boolean);
  if (!words.length) return null;
  if (words.length > 1) {
    const t = scriptTitleSex(words[0], locale);
    if (t) return t;
  }
  const stripped = stripTitles(text, locale);
  let candidates;
  const comma = stripped.findIndex((w) => w.endsWith(','));
  if (comma >= 0) candidates = stripped.slice(comma + 1);
  else {
    candidates = stripped.filter((w) => !isTitle(w, locale));
    if (candidates.length >= 2) candidates = candidates.slice(0, -1);
  }
  for (const w of candidates) {
    if (nameKey(w).length < 2) continue;
    const sex = givenNameSex(w, locale);
    if (sex === 'female' || sex === 'male') return sex;
  }
  return null;
}

function lastNameList(def) {
  if (!def) return [];
  if (Array.isArray(def)) return def;
  return [...(def.generic || []), ...(def.male || []), ...(def.female || [])];
}

function surnameKeys(list) {
  return keySet((list || []).filter((n) => !/\s/.test(n)));
}

function knownSurnames() {
  return once('surnames', () => {
    const all = new Set();
    eachGenerateFaker((f, key) => {
      if (key === 'en_za' || key === 'af_za') return;
      for (const k of surnameKeys(lastNameList(f.definitions.person?.last_name))) all.add(k);
    });
    for (const pack of Object.keys(ownPacks)) for (const k of packSets(pack).last) all.add(k);
    return all;
  });
}

export function isKnownSurname(word) {
  const key = nameKey(word);
  return key.length >= 2 && knownSurnames().has(key);
}

export function surnameOf(word, locale) {
  const key = nameKey(word);
  if (key.length < 2) return false;
  const pack = packLocale(locale);
  if (pack) return packSets(pack).last.has(key);
  const rl = resolveLocale(locale);
  const set = once('last:' + rl, () => surnameKeys(lastNameList(fakerFor(rl).definitions.person?.last_name)));
  return set.has(key);
}

function zaSurnameSet() {
  return once('za-last', () => {
    const s = new Set();
    for (const o of ZA_ORIGINS) for (const k of keySet(za.origins[o].last)) s.add(k);
    for (const stems of Object.values(za.particles)) for (const k of keySet(stems)) s.add(k);
    return s;
  });
}

export function isLocaleSurname(word, locale) {
  const key = nameKey(word);
  if (key.length < 2) return false;
  const rl = resolveLocale(locale);
  if (rankedLists[rl]) return once('rlast:' + rl, () => keySet(rankedLists[rl].last)).has(key);
  if (rl === 'en_za' || rl === 'af_za') return zaSurnameSet().has(key);
  return false;
}

const BANTU_SHAPE = /^(?:n[bcdgjklqrstxyz]|m[bcdfgklnpqstvz]|hl|dl|kg|tl|tsh|bh|kh|xh|qh|gq)[a-z]*[aeiou]$/;

export function zaOrigin(word, surnameFirst) {
  const key = nameKey(word);
  if (key.length < 2) return '';
  const sets = once('za-origins', () => {
    const out = {};
    for (const o of ZA_ORIGINS) {
      const d = za.origins[o];
      out[o] = { given: keySet([...d.male, ...d.female]), last: keySet(d.last) };
    }
    return out;
  });
  for (const o of ['african', 'indian', 'afrikaans', 'english']) {
    const s = sets[o];
    const hit = surnameFirst ? s.last.has(key) || s.given.has(key) : s.given.has(key) || s.last.has(key);
    if (hit) return o;
  }
  if (zaUnisexSet.has(key)) return 'african';
  if (BANTU_SHAPE.test(key)) return 'african';
  return '';
}

export function listsRanked(locale) {
  const lists = rankedLists[resolveLocale(locale)];
  return Boolean(lists && lists.ranked);
}
