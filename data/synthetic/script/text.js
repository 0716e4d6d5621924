// Text helpers shared by the script's modules: name keys, letter and digit
// classes over many scripts, case copying, hashing and lenient JSON.

const NAME_KEY_MAP = { 'ß': 'ss', 'ø': 'o', 'ł': 'l', 'đ': 'd', 'æ': 'ae', 'œ': 'oe', 'ı': 'i', 'þ': 'th', 'ð': 'd' };

export function str(v) {
  return v == null ? '' : String(v);
}

// Canonical decomposition, marks removed, lower case.
export function fold(text) {
  return str(text).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

// The name key: compatibility decomposition without marks, lower case, a few
// letters spelt out, everything outside a-z dropped.
export function nameKey(word) {
  const w = str(word);
  if (/^[A-Za-z]*$/.test(w)) return w.toLowerCase();
  const s = w.normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  let out = '';
  for (const ch of s) {
    const mapped = NAME_KEY_MAP[ch];
    if (mapped) out += mapped;
    else if (ch >= 'a' && ch <= 'z') out += ch;
  }
  return out;
}

// Like the name key, but digits stay.
export function alnumKey(text) {
  const s = str(text).normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  let out = '';
  for (const ch of s) {
    const mapped = NAME_KEY_MAP[ch];
    if (mapped) out += mapped;
    else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) out += ch;
  }
  return out;
}

// The 24 decimal digit scripts by their zero code point.
export const DIGIT_ZEROS = [
  0x30, 0x660, 0x6f0, 0x7c0, 0x966, 0x9e6, 0xa66, 0xae6, 0xb66, 0xbe6, 0xc66, 0xce6,
  0xd66, 0xde6, 0xe50, 0xed0, 0xf20, 0x1040, 0x1090, 0x17e0, 0x1810, 0x1946, 0x19d0, 0xff10,
];

// Fullwidth ( ) + - . / travel with fullwidth digits.
const FULLWIDTH_PUNCT = new Set([0xff08, 0xff09, 0xff0b, 0xff0d, 0xff0e, 0xff0f]);

const COMBINING = [[0x300, 0x36f], [0x483, 0x489], [0x1ab0, 0x1aff], [0x1dc0, 0x1dff], [0x20d0, 0x20ff], [0xfe20, 0xfe2f]];

const NON_LETTER = [
  [0x0, 0x40], [0x5b, 0x60], [0x7b, 0xa9], [0xab, 0xb9], [0xbb, 0xbf], [0xd7, 0xd7], [0xf7, 0xf7],
  [0x2c2, 0x2c5], [0x2d2, 0x2df], [0x2e5, 0x2eb], [0x2ed, 0x2ed], [0x2ef, 0x2ff], [0x37e, 0x37e],
  [0x384, 0x385], [0x387, 0x387], [0x55a, 0x55f], [0x589, 0x58a], [0x58d, 0x58f], [0x5be, 0x5be],
  [0x5c0, 0x5c0], [0x5c3, 0x5c3], [0x5c6, 0x5c6], [0x5f3, 0x5f4], [0x600, 0x60f], [0x61b, 0x61f],
  [0x66a, 0x66d], [0x6d4, 0x6d4], [0x6dd, 0x6de], [0x6e9, 0x6e9], [0x6fd, 0x6fe], [0x964, 0x965],
  [0x970, 0x970], [0x9f2, 0x9fb], [0xaf1, 0xaf1], [0xbf3, 0xbfa], [0xe3f, 0xe3f], [0xe4f, 0xe4f],
  [0xe5a, 0xe5b], [0x10fb, 0x10fb], [0x1360, 0x1368], [0x1680, 0x1680], [0x17d4, 0x17db],
  [0x1800, 0x180a], [0x2000, 0x2bff], [0x2e00, 0x2e7f], [0x3000, 0x3004], [0x3008, 0x3020],
  [0x3030, 0x3030], [0x303d, 0x303f], [0x30fb, 0x30fc], [0x3200, 0x33ff], [0x4dc0, 0x4dff],
  [0xd800, 0xdfff], [0xfd3e, 0xfd3f], [0xfdfc, 0xfdfd], [0xfe00, 0xfe6f], [0xfeff, 0xfeff],
  [0xff01, 0xff0f], [0xff1a, 0xff20], [0xff3b, 0xff40], [0xff5b, 0xff65], [0xff70, 0xff70],
  [0xffe0, 0xffff], [0x1f000, 0x1faff], [0xe0000, 0xe01ef],
];

function inRanges(cp, ranges) {
  for (const [a, b] of ranges) if (cp >= a && cp <= b) return true;
  return false;
}

// The zero of the digit's script, or -1 when cp is no digit.
export function digitZero(cp) {
  for (const z of DIGIT_ZEROS) if (cp >= z && cp <= z + 9) return z;
  return -1;
}

export function isDigitChar(ch) {
  return Boolean(ch) && digitZero(ch.codePointAt(0)) >= 0;
}

export function isLetter(ch) {
  if (!ch) return false;
  const cp = ch.codePointAt(0);
  return digitZero(cp) < 0 && !inRanges(cp, COMBINING) && !inRanges(cp, NON_LETTER);
}

export function isUpper(ch) {
  return ch !== ch.toLowerCase();
}

export function isLower(ch) {
  return ch !== ch.toUpperCase();
}

// Has cased letters and all of them upper case.
export function allUpper(text) {
  const s = str(text);
  return s !== s.toLowerCase() && s === s.toUpperCase();
}

export function allLower(text) {
  const s = str(text);
  return s !== s.toUpperCase() && s === s.toLowerCase();
}

export function capitalize(word) {
  const s = str(word);
  const first = [...s][0] || '';
  return first.toUpperCase() + s.slice(first.length);
}

// Every digit of the 24 scripts as ASCII, fullwidth punctuation as ASCII.
export function asciiDigits(text) {
  let out = '';
  for (const ch of str(text)) {
    const cp = ch.codePointAt(0);
    const z = digitZero(cp);
    if (z >= 0) out += String.fromCharCode(0x30 + cp - z);
    else if (FULLWIDTH_PUNCT.has(cp)) out += String.fromCharCode(cp - 0xfee0);
    else out += ch;
  }
  return out;
}

// Writes text's ASCII digits in the script of the original's first non-ASCII
// digit, and the fullwidth punctuation the original uses fullwidth again.
export function restoreDigitScript(original, text) {
  let zero = -1;
  const punct = new Set();
  for (const ch of str(original)) {
    const cp = ch.codePointAt(0);
    const z = digitZero(cp);
    if (z > 0x30 && zero < 0) zero = z;
    if (FULLWIDTH_PUNCT.has(cp)) punct.add(cp - 0xfee0);
  }
  if (zero < 0 && punct.size === 0) return str(text);
  let out = '';
  for (const ch of str(text)) {
    const cp = ch.codePointAt(0);
    if (zero >= 0 && cp >= 0x30 && cp <= 0x39) out += String.fromCodePoint(zero + cp - 0x30);
    else if (punct.has(cp)) out += String.fromCodePoint(cp + 0xfee0);
    else out += ch;
  }
  return out;
}

// Writes digit value d (0-9) in the script whose zero is zero.
export function digitIn(zero, d) {
  return String.fromCodePoint(zero + d);
}

// The letter case of source laid on text.
export function caseLike(source, text) {
  const s = [...str(source)];
  const t = [...str(text)];
  if (s.length === t.length) return t.map((ch, i) => (isUpper(s[i]) ? ch.toUpperCase() : ch)).join('');
  if (allUpper(source)) return str(text).toUpperCase();
  if (s.length && isUpper(s[0])) return capitalize(text);
  return str(text);
}

// The fake host cased like the original host, label by label from the right.
export function domainLike(originalHost, fakeHost) {
  const o = str(originalHost).split('.');
  const f = str(fakeHost).split('.');
  const out = f.map((label, i) => {
    const j = o.length - (f.length - i);
    return j >= 0 ? caseLike(o[j], label) : label;
  });
  const lead = o.slice(0, Math.max(0, o.length - 1)).find((l) => /\p{Lu}/u.test(l));
  if (lead && out.length) out[0] = caseLike(lead, f[0]);
  return out.join('.');
}

// FNV-1a, 32 bits, over UTF-16 code units.
export function fnv1a32(text) {
  let h = 0x811c9dc5;
  const s = str(text);
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

// The length cost of a candidate against a target: an excess counts double.
export function lengthCost(len, target) {
  return len > target ? 2 * (len - target) : target - len;
}

// Lenient JSON: missing gives the fallback, unparsable gives null.
export function parseLenient(text, fallback) {
  if (text == null || text === '') return fallback;
  if (typeof text !== 'string') return text;
  try {
    return JSON.parse(text);
  } catch (e) {
    return null;
  }
}
