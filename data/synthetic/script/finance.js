// Bank accounts and cards: IBANs with valid national and ISO check digits in
// the original's country and spacing, card numbers with the issuer digits and
// a Luhn check digit, account numbers by samePattern.
import { fakerFor } from './locales.js';
import { cachedValue } from './state.js';
import { samePattern, pickChar, ASCII_UPPER } from './pattern.js';
import { str } from './text.js';

const IBAN_SHAPE = /^[A-Z]{2}[0-9]{2}[A-Za-z0-9]{8,30}$/;

// The remainder of a long number (letters count 10 to 35) modulo 97.
export function mod97(text) {
  let r = 0;
  for (const ch of text.toUpperCase()) {
    const v = /[0-9]/.test(ch) ? ch : String(ch.charCodeAt(0) - 55);
    for (const d of v) r = (r * 10 + Number(d)) % 97;
  }
  return r;
}

// ISO 13616 check digits of a country and a BBAN.
export function ibanCheck(country, bban) {
  return String(98 - mod97(bban + country + '00')).padStart(2, '0');
}

const ES_WEIGHTS = [1, 2, 4, 8, 5, 10, 9, 7, 3, 6];

function esControl(digits) {
  let sum = 0;
  for (let i = 0; i < 10; i++) sum += Number(digits[i]) * ES_WEIGHTS[i];
  const v = 11 - (sum % 11);
  return String(v === 11 ? 0 : v === 10 ? 1 : v);
}

// A new IBAN for an original that reads as one: same country, new digits and
// capitals, national and ISO check digits recomputed, written in the
// original's spacing. Anything else gets faker's IBAN.
export function ibanLike(original, locale) {
  const f = fakerFor(locale);
  const text = str(original);
  const compact = text.replace(/[\s-]/g, '');
  if (!IBAN_SHAPE.test(compact)) return f.finance.iban();
  const country = compact.slice(0, 2);
  let bban = [...compact.slice(4)]
    .map((ch) => (/[0-9]/.test(ch) ? f.string.numeric(1) : /[A-Z]/.test(ch) ? pickChar(f, ASCII_UPPER) : ch))
    .join('');
  if (country === 'PT' && /^[0-9]{21}$/.test(bban)) {
    const r = (mod97(bban.slice(0, 19)) * 100) % 97;
    bban = bban.slice(0, 19) + String(98 - r).padStart(2, '0');
  }
  if (country === 'ES' && /^[0-9]{20}$/.test(bban)) {
    bban = bban.slice(0, 8) + esControl('00' + bban.slice(0, 8)) + esControl(bban.slice(10)) + bban.slice(10);
  }
  const iban = country + ibanCheck(country, bban) + bban;
  let k = 0;
  let out = '';
  for (const ch of text) out += /[\s-]/.test(ch) ? ch : iban[k++] ?? '';
  return out;
}

export function luhnDigit(body) {
  let sum = 0;
  for (let i = 0; i < body.length; i++) {
    let d = Number(body[body.length - 1 - i]);
    if (i % 2 === 0) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return String((10 - (sum % 10)) % 10);
}

// A card number with the original's issuer digits and digit count, a Luhn
// check digit, in the original's layout; other lengths get samePattern.
export function cardLike(original, locale) {
  const f = fakerFor(locale);
  const text = str(original);
  const digits = text.replace(/[^0-9]/g, '');
  if (digits.length < 12 || digits.length > 19) return samePattern(text, locale);
  const keep = /^(3[47]|5[1-5]|6[05])/.test(digits) ? 2 : 1;
  let fake = digits;
  for (let tries = 0; tries < 4 && fake === digits; tries++) {
    let body = digits.slice(0, keep);
    while (body.length < digits.length - 1) body += f.string.numeric(1);
    fake = body + luhnDigit(body);
  }
  let k = 0;
  return text.replace(/[0-9]/g, () => fake[k++]);
}

export function financeValues(id, locale, original) {
  return cachedValue('finance', locale, id, () => {
    const f = fakerFor(locale);
    return {
      iban: ibanLike(original, locale),
      accountNumber: samePattern(original, locale),
      creditCardNumber: cardLike(original, locale),
      bic: f.finance.bic(),
    };
  });
}

// A fresh value of one finance method for a written form.
export function financeRedraw(method, original, locale) {
  switch (method) {
    case 'iban': return ibanLike(original, locale);
    case 'creditCardNumber': return cardLike(original, locale);
    case 'bic': return fakerFor(locale).finance.bic();
    default: return samePattern(original, locale);
  }
}
