// E-mail addresses and URLs: an address keeps its role local part, its
// public or reserved domain, its layout and its owner; other domains get a
// consistent fake domain; a URL keeps its scheme, "www." and host casing.
import { fakerFor, resolveLocale } from './locales.js';
import { state, cachedValue } from './state.js';
import { alnumKey, caseLike, domainLike, allUpper, isUpper, capitalize, str } from './text.js';
import { pickChar, ASCII_LOWER } from './pattern.js';
import { isKnownSurname, givenNameInfo } from './names.js';
import { ROLE_WORDS, JOINING_WORDS, DEPARTMENT_WORDS, UNIT_CODES, CONSONANT_WORDS } from './lists.js';
import { fakeAddressFor } from './ip.js';
import domainData from '../names/domains.json' with { type: 'json' };

const FREE_MAIL = new Set(domainData.freemail);
const RESERVED_SLD = new Set(['example.com', 'example.org', 'example.net']);
const RESERVED_TLD = new Set(['test', 'example', 'invalid', 'localhost']);

export function isFreeMail(domain) {
  return FREE_MAIL.has(str(domain).toLowerCase());
}

export function isReserved(domain) {
  const d = str(domain).toLowerCase();
  const labels = d.split('.');
  if (RESERVED_TLD.has(labels[labels.length - 1])) return true;
  return [...RESERVED_SLD].some((s) => d === s || d.endsWith('.' + s));
}

function isPublic(domain) {
  return state.publicDomains.has(str(domain).toLowerCase());
}

// ---- role tests ----

function folded(word) {
  return str(word).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

// Whether word splits completely into words of the set (each at least 4
// letters), with joining words allowed between them.
function splitsInto(word, isPart) {
  const n = word.length;
  const ok = [[true, false]]; // ok[i] = [reachable ending in a part or start, reachable ending in a joiner]
  for (let i = 1; i <= n; i++) ok.push([false, false]);
  for (let i = 0; i < n; i++) {
    if (!ok[i][0] && !ok[i][1]) continue;
    for (let j = i + 1; j <= n; j++) {
      const piece = word.slice(i, j);
      if (piece.length >= 4 && isPart(piece)) ok[j][0] = true;
      if (i > 0 && ok[i][0] && JOINING_WORDS.has(piece)) ok[j][1] = true;
    }
  }
  return ok[n][0];
}

export function isRole(word) {
  const w = folded(word);
  if (!w) return false;
  if (ROLE_WORDS.has(w) && !state.avoid.has(w)) return true;
  return splitsInto(w, (p) => ROLE_WORDS.has(p));
}

function isDepartment(word) {
  const w = folded(word);
  return Boolean(w) && splitsInto(w, (p) => (ROLE_WORDS.has(p) || DEPARTMENT_WORDS.has(p)) && !state.avoid.has(p));
}

function isCode(word) {
  const w = folded(word);
  if (!w || state.avoid.has(w)) return false;
  if (UNIT_CODES.has(w)) return true;
  return w.length <= 4 && /^[a-z]+$/.test(w) && !/[aeiouy]/.test(w) && !CONSONANT_WORDS.has(w);
}

export function isRoleWord(word) {
  return isRole(word);
}

const LOCAL_SPLIT = /[._+\-0-9]+/;

// The whole local part is a role, or every segment is a role, code or
// department and at least one a role.
export function isRoleLocal(local) {
  const l = folded(local);
  if (ROLE_WORDS.has(l) && !state.avoid.has(l)) return true;
  const segs = l.split(LOCAL_SPLIT).filter(Boolean);
  return segs.length > 0 && segs.some(isRole) && segs.every((s) => isRole(s) || isCode(s) || isDepartment(s));
}

function nameLike(seg, locale) {
  if (seg.length < 2) return false;
  return state.avoid.has(seg) || isKnownSurname(seg) || givenNameInfo(seg, locale) !== '|' || givenNameInfo(seg, 'en') !== '|';
}

export function looksPersonal(local, locale) {
  if (/[0-9]{8}/.test(local)) return true;
  for (const seg of folded(local).split(/[^a-z]+/).filter(Boolean)) {
    if (isRole(seg) || isCode(seg) || isDepartment(seg)) continue;
    if (nameLike(seg, locale)) return true;
    for (let i = 1; i < seg.length && seg.length > 2; i++) {
      const a = seg.slice(0, i);
      const b = seg.slice(i);
      if ((a.length === 1 || nameLike(a, locale)) && (b.length === 1 || nameLike(b, locale))) return true;
    }
  }
  return false;
}

// ---- local parts ----

function badSegment(s, original) {
  return s === original || state.avoid.has(s) || state.usedSegments.has(s) || isKnownSurname(s) ||
    givenNameInfo(s, 'en') !== '|' || isRole(s) || isCode(s) || isDepartment(s) || state.invented.has(s);
}

function inventSegment(f, seg) {
  const low = seg.toLowerCase();
  if (Object.hasOwn(state.inventedBy, low)) return state.inventedBy[low];
  const n = low.length;
  let found = null;
  for (let t = 0; t < 40 && !found; t++) {
    const c = Array.from({ length: n }, () => pickChar(f, ASCII_LOWER)).join('');
    if (!badSegment(c, low)) found = c;
  }
  if (!found) {
    const m = Math.min(n, 3);
    const total = 26 ** m;
    const start = f.number.int({ min: 0, max: total - 1 });
    for (let k = 0; k < total && !found; k++) {
      let v = (start + k) % total;
      let head = '';
      for (let i = 0; i < m; i++) {
        head = ASCII_LOWER[v % 26] + head;
        v = Math.floor(v / 26);
      }
      const c = head + low.slice(m);
      if (!badSegment(c, low)) found = c;
    }
  }
  found ??= low;
  state.inventedBy[low] = found;
  state.invented.add(found);
  return found;
}

// Roles, departments and separators stay, short other segments are
// invented; codes are invented too when inventCodes is set.
function roleLocalForm(f, local, inventCodes) {
  const parts = str(local).split(/([._+\-0-9]+)/);
  let roles = 0;
  let invented = 0;
  const out = [];
  for (const p of parts) {
    if (!p || /^[._+\-0-9]+$/.test(p)) {
      out.push(p);
      continue;
    }
    if (isRole(p)) {
      roles++;
      out.push(p);
      continue;
    }
    if (isDepartment(p) || (isCode(p) && !inventCodes)) {
      out.push(p);
      continue;
    }
    if (!/^[a-z]{1,4}$/i.test(p)) return null;
    out.push(caseLike(p, inventSegment(f, p)));
    invented++;
  }
  return roles && invented ? out.join('') : null;
}

function writeCased(model, text) {
  const letters = [...model].filter((c) => /\p{L}/u.test(c));
  if (letters.length > 1 && allUpper(model)) return text.toUpperCase();
  if (letters.length && isUpper(letters[0]) && /^\p{Lu}/u.test(model)) return capitalize(text);
  return text;
}

// A local part in the layout of local, from a first name and a surname.
export function localFromName(local, first, last) {
  const a = alnumKey(first);
  const b = alnumKey(last);
  const l = str(local);
  if (!a && !b) return l || 'user';
  const digits = /[0-9]*$/.exec(l)[0];
  const rest = l.slice(0, l.length - digits.length);
  let v;
  if (rest.includes('.')) v = a + '.' + b;
  else if (rest.includes('_')) v = a + '_' + b;
  else if (rest.includes('-')) v = a + '-' + b;
  else if (b && (rest.length === 1 || rest.length <= 2)) v = a.slice(0, 1) + b;
  else if (b && rest.length >= 3 && rest.length <= b.length + 2) v = b;
  else if (a && rest.length >= 3 && rest.length <= a.length + 2) v = a;
  else v = a + '.' + b;
  v = v.replace(/^[._-]|[._-]$/g, '');
  return writeCased(rest, v) + digits;
}

function randomUsername(f) {
  const avoided = [...state.avoid].filter((n) => n.length >= 3);
  for (let t = 0; t < 20; t++) {
    const u = f.internet.username().toLowerCase();
    if (!avoided.some((n) => u.includes(n))) return u;
  }
  return 'user' + f.number.int({ min: 100, max: 9999 });
}

function tokenFake(token, person) {
  let v;
  if (token.role === 'particle') v = token.key;
  else if (token.s && state.fakeByClass['s:' + token.s]) v = state.fakeByClass['s:' + token.s];
  else if (person.fakes && Number.isInteger(token.i) && person.fakes[token.i]) v = person.fakes[token.i];
  else if (token.role === 'given') v = person.firstName;
  else if (token.role === 'middle') v = person.middleName;
  else if (token.role === 'surname2') v = person.lastName2 || person.lastName;
  else v = person.lastName;
  v = str(v);
  if (Number.isInteger(token.piece)) v = v.split('-')[token.piece] ?? v;
  return alnumKey(v);
}

// The local part rebuilt from the owner's tokens: each piece covered by token
// keys is written with the matching fakes.
export function rebuildLocal(local, tokens, person) {
  const digits = /[0-9]*$/.exec(local)[0];
  const rest = local.slice(0, local.length - digits.length);
  const toks = tokens.filter((t) => t && typeof t.key === 'string').map((t) => ({ ...t, k: alnumKey(t.key) })).filter((t) => t.k);
  if (!toks.length) return null;
  let replaced = false;
  const out = rest.split(/([._+-])/).map((piece) => {
    if (!piece || /^[._+-]$/.test(piece)) return piece;
    const reduced = alnumKey(piece);
    const cover = coverPiece(reduced, toks);
    if (!cover) {
      if (isRole(piece)) return piece;
      throw new Error('uncovered');
    }
    replaced = true;
    const fakes = cover.map(({ tok, initial }) => {
      const fk = tokenFake(tok, person);
      return initial ? fk.slice(0, 1) : fk;
    });
    if (reduced.length < piece.length) return writeCased(piece, fakes.join(''));
    let at = 0;
    return cover.map(({ len }, i) => {
      const seg = piece.slice(at, at + len);
      at += len;
      return writeCased(seg, fakes[i]);
    }).join('');
  });
  return replaced ? out.join('') + digits : null;
}

// Tokens (whole, a prefix of two or more letters, or an initial) that spell
// s end to end, or null. What fails from an offset fails whatever led there,
// so each offset is tried once: without that, a piece like "annann…" tries
// every split and takes exponential time.
function coverPiece(s, toks) {
  const failed = new Set();
  const from = (at) => {
    if (at === s.length) return [];
    if (failed.has(at)) return null;
    for (const tok of toks) if (s.startsWith(tok.k, at)) {
      const rest = from(at + tok.k.length);
      if (rest) return [{ tok, len: tok.k.length }, ...rest];
    }
    for (const tok of toks) {
      for (let n = Math.min(tok.k.length - 1, s.length - at); n >= 2; n--) {
        if (!s.startsWith(tok.k.slice(0, n), at)) continue;
        const rest = from(at + n);
        if (rest) return [{ tok, len: n }, ...rest];
      }
    }
    const ch = s[at];
    const tok = toks.find((t) => t.role !== 'particle' && t.role !== 'surname2' && t.k[0] === ch) || toks.find((t) => t.role === 'surname2' && t.k[0] === ch);
    if (tok) {
      const rest = from(at + 1);
      if (rest) return [{ tok, len: 1, initial: true }, ...rest];
    }
    failed.add(at);
    return null;
  };
  return from(0);
}

// ---- domains ----

const KEPT_TLD = /\.((?:com?|org|net|gov|edu|gob|gouv)\.[a-z]{2}|[a-z]{2,6})$/;

// A fake domain of about the length of domain, with its top-level part.
export function fakeDomain(domain, locale) {
  const f = fakerFor(locale);
  const d = str(domain).toLowerCase();
  const m = KEPT_TLD.exec(d);
  const tld = m ? m[1] : 'com';
  const n = m ? d.length - m[0].length : d.length;
  let best = null;
  let bestCost = Infinity;
  for (let t = 0; t < 8; t++) {
    const w = f.internet.domainWord();
    const cost = Math.abs(w.length - n);
    if (cost < bestCost) {
      best = w;
      bestCost = cost;
    }
    if (cost <= Math.max(2, 0.15 * n)) break;
  }
  return best + '.' + tld;
}

function fakeDomainCached(domain, locale) {
  return cachedValue('domain', locale, domain.toLowerCase(), () => ({ name: fakeDomain(domain, locale) })).name;
}

// ---- the person link ----

function personsCached() {
  return [...state.persons];
}

function ownerPersons() {
  const ids = new Set(Object.values(state.emailOwners).map((o) => o.personId));
  return ids;
}

function personIdOfKey(key) {
  return key.split(':').slice(2).join(':').split('@')[0];
}

function isFree(key) {
  return !state.lent[key] && !ownerPersons().has(personIdOfKey(key));
}

function linkFor(id, locale) {
  const owner = state.emailOwners[resolveLocale(locale) + ':' + id];
  if (owner) {
    const hit = personsCached().find(([k]) => {
      const pid = k.split(':').slice(2).join(':');
      return pid === owner.personId || pid.startsWith(owner.personId + '@');
    });
    return hit ? { key: hit[0], person: hit[1], owner } : { owner };
  }
  const nameId = String(id).replace('EMAIL_', 'NAME_');
  const prefix = 'person:' + resolveLocale(locale) + ':' + nameId;
  const same = personsCached().find(([k]) => k === prefix || k.startsWith(prefix + '@'));
  if (same) return isFree(same[0]) ? { key: same[0], person: same[1], lend: true } : null;
  const all = personsCached();
  if (all.length === 1 && isFree(all[0][0])) return { key: all[0][0], person: all[0][1], lend: true };
  return null;
}

// ---- addresses ----

function splitAddress(text) {
  const t = str(text).trim();
  const at = t.lastIndexOf('@');
  if (at <= 0 || at === t.length - 1) return null;
  return { local: t.slice(0, at), domain: t.slice(at + 1) };
}

function makeLocal(f, id, locale, local, domain, link) {
  const freeMail = isFreeMail(domain);
  if (link && link.owner && link.person && link.owner.tokens.length) {
    try {
      const v = rebuildLocal(local, link.owner.tokens, link.person);
      if (v) return v;
    } catch (e) {
      // a piece no token covers: fall through to the other forms
    }
  }
  if (!freeMail && (isRoleLocal(local) || (isPublic(domain) && !looksPersonal(local, locale)))) return local;
  const role = roleLocalForm(f, local, freeMail);
  if (role) return role;
  if (link && link.person) {
    if (link.lend) state.lent[link.key] = true;
    return localFromName(local, link.person.firstName, link.person.lastName);
  }
  return randomUsername(f);
}

function makeAddress(f, id, locale, written, link) {
  const parts = splitAddress(written);
  if (!parts) return { email: f.internet.email(), username: '', domainName: f.internet.domainName() };
  const { local, domain } = parts;
  const keep = isFreeMail(domain) || isReserved(domain) || isPublic(domain);
  let fakeDom = keep ? domain : fakeDomainCached(domain, locale);
  if (!keep && /[A-Z]/.test(domain)) fakeDom = domainLike(domain, fakeDom);
  let user = makeLocal(f, id, locale, local, domain, link);
  let email = user + '@' + fakeDom;
  if (isFreeMail(domain) && email.toLowerCase() === written.trim().toLowerCase()) {
    user = randomUsername(f);
    email = user + '@' + fakeDom;
  }
  for (let t = 0; t < 8; t++) {
    const owner = cachedValue('emailform', 'en', email.toLowerCase(), () => written);
    if (owner === written) break;
    const alt = cachedValue('emailcase', locale, written + '\u0000' + t, () => domainLike(domain, f.internet.domainName()));
    fakeDom = alt;
    email = user + '@' + fakeDom;
  }
  return { email, username: user, domainName: fakeDom };
}

// The internet record of an entity (per further written form its own
// address, sharing url, ip and the person link).
export function internetValues(id, locale, original) {
  const written = str(original).trim();
  const base = cachedValue('internet', locale, id, () => {
    const f = fakerFor(locale);
    const link = linkFor(id, locale);
    const rec = { url: f.internet.url(), ip: fakeAddressFor(f, written), first: written, link };
    return { ...rec, ...makeAddress(f, id, locale, written, link) };
  });
  if (!written || written === base.first) return base;
  return cachedValue('internet', locale, id + '\u0000' + written, () => {
    const f = fakerFor(locale);
    return { ...base, first: written, ...makeAddress(f, id, locale, written, base.link) };
  });
}

// ---- URLs ----

function hostOf(url) {
  return str(url).replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/^www\./i, '').split(/[/?#]/)[0];
}

// The fake URL's host written in the original's scheme, "www." and casing.
export function urlRespell(original, fakeUrl) {
  const o = str(original).trim();
  const scheme = (/^[a-z][a-z0-9+.-]*:\/\//i.exec(o) || [''])[0];
  const rest = o.slice(scheme.length);
  const www = (/^www\./i.exec(rest) || [''])[0];
  const host = hostOf(o) || 'x';
  return scheme + www + domainLike(host, hostOf(fakeUrl)) + (o.endsWith('/') ? '/' : '');
}
