// The generator script: publishes veliskFaker and nothing else.
import { eachGenerateFaker, localeFaker, resolveLocale } from './locales.js';
import { state, clearCache, clearHints } from './state.js';
import { generate, setLocale, setControl } from './generate.js';
import { givenNameInfo, givenNameSex, inferSex, isKnownSurname, surnameOf, zaOrigin, listsRanked } from './names.js';
import { cellHelpers, namesVote } from './cells.js';
import { isRoleWord } from './internet.js';
import { nameKey, parseLenient } from './text.js';

function setSeed(seed) {
  const n = Number(seed);
  const s = !n || Number.isNaN(n) ? 1 : n;
  eachGenerateFaker((f) => f.seed(s));
}

function list(json) {
  const v = parseLenient(json, []);
  return Array.isArray(v) ? v : [];
}

function hintKey(id, locale) {
  return resolveLocale(locale) + ':' + id;
}

globalThis.veliskFaker = {
  namesVote,
  zaOrigin: (word, surnameFirst) => zaOrigin(word, Boolean(surnameFirst)),
  listsRanked,
  generate,
  setLocale,
  setSeed,
  clearCache,
  clearHints,
  localeFaker,
  cellHelpers,
  inferSex,
  givenNameSex,
  givenNameInfo,
  isKnownSurname,
  surnameOf,
  setControl,
  isRoleWord,
  setPersonSex(id, locale, sex) {
    if (sex === 'female' || sex === 'male' || sex === 'unisex') state.sexHints[hintKey(id, locale)] = sex;
  },
  setPersonTokens(id, locale, json) {
    const tokens = parseLenient(json, []);
    if (Array.isArray(tokens) && tokens.length) state.tokenHints[hintKey(id, locale)] = { tokens, sig: String(json) };
  },
  setAvoidNames(json) {
    for (const n of list(json)) {
      const k = nameKey(typeof n === 'string' ? n : n && n.name);
      if (k) state.avoid.add(k);
    }
  },
  setEmailSegments(json) {
    for (const s of list(json)) state.usedSegments.add(String(s));
  },
  setPublicDomains(json) {
    for (const d of list(json)) state.publicDomains.add(String(d).toLowerCase());
  },
  setEmailOwner(emailId, locale, personId, json) {
    const tokens = parseLenient(json, []);
    state.emailOwners[hintKey(emailId, locale)] = { personId, tokens: Array.isArray(tokens) ? tokens : [] };
  },
  setSpellings(json) {
    const v = parseLenient(json, {});
    if (v && typeof v === 'object' && !Array.isArray(v)) Object.assign(state.spellings, v);
  },
};
