// The generator script loaded as node modules, and checks shared by the tests.
import '../../../data/synthetic/script/main.js';

export const vf = globalThis.veliskFaker;

// A fresh run: new seed, empty caches and hints.
export function fresh(seed) {
  vf.setSeed(seed);
  vf.clearCache();
  vf.setControl({});
  vf.setLocale('en');
}

export function luhnOk(digits) {
  let sum = 0;
  [...digits].reverse().forEach((ch, i) => {
    let d = Number(ch);
    if (i % 2) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  });
  return sum % 10 === 0;
}

export function ibanOk(iban) {
  const s = iban.replace(/[\s-]/g, '').toUpperCase();
  const moved = s.slice(4) + s.slice(0, 4);
  let r = 0;
  for (const ch of moved) {
    const v = /[0-9]/.test(ch) ? ch : String(ch.charCodeAt(0) - 55);
    for (const d of v) r = (r * 10 + Number(d)) % 97;
  }
  return r === 1;
}

// The text with every digit replaced by "9" and every letter by "a" or "A":
// its layout, digit script aside.
export function shape(text) {
  return [...text].map((ch) => (/\p{Nd}/u.test(ch) ? '9' : /\p{Lu}/u.test(ch) ? 'A' : /\p{Ll}/u.test(ch) ? 'a' : ch)).join('');
}

const DIGIT_SCRIPTS = ['Arabic', 'Thai', 'Devanagari', 'Bengali', 'Lao', 'Khmer', 'Myanmar', 'Tibetan', 'Nko', 'Gujarati',
  'Gurmukhi', 'Oriya', 'Tamil', 'Telugu', 'Kannada', 'Malayalam', 'Sinhala', 'Mongolian', 'Limbu', 'New_Tai_Lue'];

// The scripts of the digits a text uses, told apart by Unicode script.
export function digitScripts(text) {
  const out = new Set();
  for (const ch of text) {
    if (!/\p{Nd}/u.test(ch)) continue;
    const cp = ch.codePointAt(0);
    let name = DIGIT_SCRIPTS.find((s) => new RegExp(`\\p{sc=${s}}`, 'u').test(ch)) || (cp >= 0xff10 ? 'fullwidth' : 'ascii');
    if (cp >= 0x6f0 && cp <= 0x6f9) name += '-extended';
    out.add(name);
  }
  return [...out].sort().join(',');
}
