// Text helpers shared by the script's modules.

const NAME_KEY_MAP = { 'ß': 'ss', 'ø': 'o', 'ł': 'l', 'đ': 'd', 'æ': 'ae', 'œ': 'oe', 'ı': 'i', 'þ': 'th', 'ð': 'd' };

// Canonical decomposition, marks removed, lower case.
export function fold(text) {
  return String(text).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

// The name key: compatibility decomposition without marks, lower case, a few
// letters spelt out, everything outside a-z dropped.
export function nameKey(word) {
  const s = String(word == null ? '' : word).normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  let out = '';
  for (const ch of s) {
    const mapped = NAME_KEY_MAP[ch];
    if (mapped) out += mapped;
    else if (ch >= 'a' && ch <= 'z') out += ch;
  }
  return out;
}

// The 24 decimal digit scripts by their zero code point.
export const DIGIT_ZEROS = [
  0x30, 0x660, 0x6f0, 0x7c0, 0x966, 0x9e6, 0xa66, 0xae6, 0xb66, 0xbe6, 0xc66, 0xce6,
  0xd66, 0xde6, 0xe50, 0xed0, 0xf20, 0x1040, 0x1090, 0x17e0, 0x1810, 0x1946, 0x19d0, 0xff10,
];

// The zero of the digit's script, or -1 when cp is no digit.
export function digitZero(cp) {
  for (const z of DIGIT_ZEROS) if (cp >= z && cp <= z + 9) return z;
  return -1;
}

export function isLetter(ch) {
  if (!ch) return false;
  const cp = ch.codePointAt(0);
  if (digitZero(cp) >= 0) return false;
  if (cp === 0xaa || cp === 0xba) return true;
  return /^\p{L}$/u.test(ch);
}

// FNV-1a, 32 bits, over UTF-16 code units.
export function fnv1a32(text) {
  let h = 0x811c9dc5;
  const s = String(text);
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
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
