// Phone numbers: the country or trunk prefix of a written number, the phone
// record (fake national digits that keep the country-dependent leading
// digits), and the re-speller that writes fake digits into an original's
// layout.
import { fakerFor, resolveLocale } from './locales.js';
import { cachedValue, spellingsOf } from './state.js';
import { asciiDigits, isLetter, isDigitChar, digitZero, digitIn, fold, str } from './text.js';
import { randomLetterLike, samePattern } from './pattern.js';
import { isKnownSurname, givenNameInfo } from './names.js';

const PHONE_LABELS = new Set([
  ...('tel tfno tfo tlf tlfn telf tfn telefono telefon telephone telefone telefoon phone ph mobile mob movil mobil mobiel cel ' +
    'cell celular cellulare cellphone portable gsm handy fax ext extension whatsapp numero num nr no contacto contact office work ' +
    'direct trabajo oficina fijo fisso fixe domicile ufficio buro lavoro privat privado line linea ligne').split(' '),
  ...('電話 電話番号 携帯 携帯電話 手机 电话 电话号码 手機 電話號碼 传真 傳真 전화 전화번호 휴대폰 핸드폰 팩스 هاتف جوال موبايل فاكس ' +
    'تلفن موبایل همراه טלפון נייד פקס โทร โทรศัพท์ มือถือ फोन फ़ोन मोबाइल ফোন মোবাইল телефон тел моб факс τηλ τηλέφωνο κινητό ' +
    'κιν κινητ φαξ नं.').split(' ').map(fold),
]);

const LEADING_LABELS = ('電話番号 電話號碼 电话号码 携帯電話 携帯番号 電話 携帯 手机 电话 手機 联系电话 联系方式 固定电话 座机 連絡先 ' +
  '휴대폰번호 핸드폰번호 휴대전화 전화번호 휴대폰 핸드폰 전화 연락처 โทรศัพท์ โทร มือถือ เบอร์')
  .split(' ')
  .sort((a, b) => b.length - a.length);
const LABEL_SUFFIXES = ['号码', '號碼', '番号', '번호', '号', '號'];
const KEPT_WORDS = new Set('de del of du di da do des von van y i e et and or o ou u en al au ao'.split(' '));

const TWO_DIGIT_CODES = /^(2[07]|3[0-469]|4[013-9]|5[1-8]|6[0-6]|8[1246]|9[0-58])/;

// The country code written after "+" or "00" at the start, with the length of
// the whole prefix in digits; null without one.
function countryPrefix(digitsText) {
  const m = /^[^0-9+]*(\+|00)[ -]?([0-9]{1,3})/.exec(digitsText);
  if (!m) return null;
  const after = digitsText.slice(m.index + m[0].length);
  let len;
  if (!/^[0-9]/.test(after)) len = m[2].length;
  else if (/^[17]/.test(m[2])) len = 1;
  else if (TWO_DIGIT_CODES.test(m[2])) len = 2;
  else len = 3;
  const code = m[2].slice(0, len);
  const rest = digitsText.slice(m.index + m[0].length - m[2].length + len);
  let prefix = len + (m[1] === '00' ? 2 : 0);
  if (/^[ .-]*\(0\)/.test(rest) || ((code === '39' || code === '378' || code === '379') && /^[ .-]*0/.test(rest))) prefix += 1;
  return { code, prefix };
}

// How many leading digits of a phone text are country or trunk prefix.
export function prefixLength(text) {
  const t = asciiDigits(text);
  const cc = countryPrefix(t);
  if (cc) return cc.prefix;
  const digits = t.replace(/[^0-9]/g, '');
  return digits[0] === '0' && digits[1] !== '0' ? 1 : 0;
}

function digitsOf(text) {
  return asciiDigits(text).replace(/[^0-9]/g, '');
}

// Digits prepended to digits until it is n long: derived from the digits
// themselves, or random when there are none.
export function padDigits(f, digits, n) {
  let out = digits;
  if (!/^[0-9]+$/.test(digits)) {
    while (out.length < n) out = f.string.numeric(1) + out;
    return out;
  }
  const sum = [...digits].reduce((a, d) => a + Number(d), 0);
  for (let i = 0; out.length < n; i++) out = String((sum + 7 * Number(digits[i % digits.length]) + 3 * i) % 10) + out;
  return out;
}

function isZaLocale(locale) {
  const l = resolveLocale(locale);
  return l === 'en_za' || l === 'af_za';
}

// The places of the national number that keep the original's digits.
function keptPositions(code, national, locale) {
  const l = str(locale).toLowerCase().replace(/-/g, '_');
  if (code ? code.startsWith('55') : l.startsWith('pt_br')) return national.length === 11 ? [2] : [];
  if ((code ? code.startsWith('49') : l.startsWith('de')) && national[0] === '1') return [0, 1];
  if (code ? code.startsWith('27') : isZaLocale(locale)) return [0, 1];
  return [0];
}

// Fake national digits for a number written as original (or its longest
// spelling): faker's digits with the country-dependent leading digits kept.
export function phoneDigitsFor(original, spellings, locale) {
  const f = fakerFor(locale);
  const fake = digitsOf(f.phone.number());
  let ref = '';
  for (const s of [original, ...spellings]) if (digitsOf(s).length > digitsOf(ref).length) ref = str(s);
  const digits = digitsOf(ref);
  if (!digits) return fake;
  const p = Math.min(prefixLength(ref), digits.length - 1);
  const national = digits.slice(p);
  if (national.length < 7 || (p === 0 && digits.length < 9)) return fake;
  const cc = countryPrefix(asciiDigits(ref));
  const out = [...padDigits(f, fake, national.length).slice(-national.length)];
  for (const i of keptPositions(cc ? cc.code : '', national, locale)) if (i < national.length) out[i] = national[i];
  return out.join('');
}

// The phone record: `number` holds fake national digits.
export function phoneValues(id, locale, original) {
  return cachedValue('phone', locale, id, () => ({ number: phoneDigitsFor(original, spellingsOf(id), locale) }));
}

// The letter runs of a phone text: labels and connectors stay (and the words
// of extra, compared in lower case), other letters are faked.
export function fakeLettersKeeping(f, text, locale, extra) {
  const chars = [...text];
  let out = '';
  for (let i = 0; i < chars.length; ) {
    if (!isLetter(chars[i])) {
      out += chars[i++];
      continue;
    }
    let j = i;
    while (j < chars.length && isLetter(chars[j])) j++;
    const run = chars.slice(i, j).join('');
    out += extra && extra.has(run.toLowerCase()) ? run : keptRun(f, run, chars[j] || '', locale);
    i = j;
  }
  return out;
}

function keptRun(f, run, next, locale) {
  if ((run === 'N' || run === 'n') && /[º°ª]/.test(next)) return run;
  if (run === 'x') return run;
  if (run === run.toLowerCase() && KEPT_WORDS.has(run)) return run;
  const folded = fold(run);
  if (PHONE_LABELS.has(folded) && !isKnownSurname(run) && givenNameInfo(run, locale) === '|') return run;
  const label = leadingLabel(run);
  return label + [...run.slice(label.length)].map((ch) => randomLetterLike(f, ch) ?? ch).join('');
}

// The East Asian or Thai phone label at the start of a letter run.
function leadingLabel(run) {
  let at = 0;
  let first = true;
  for (;;) {
    const rest = run.slice(at);
    const found = LEADING_LABELS.find((l) => rest.startsWith(l)) || (!first && LABEL_SUFFIXES.find((l) => rest.startsWith(l)));
    if (!found) return run.slice(0, at);
    at += found.length;
    first = false;
  }
}

// Every "0" at least six places from the end becomes a digit derived from the
// digits after it.
function zeroRule(digits) {
  const d = [...digits].map(Number);
  for (let i = 0; i < d.length; i++) {
    if (d[i] !== 0 || d.length - i < 6) continue;
    d[i] = 1 + (d.slice(i + 1).reduce((a, x) => a + x, 0) % 9);
  }
  return d.join('');
}

// The original's layout with its prefix digits and fake national digits.
export function phoneRespell(original, digits, locale) {
  const f = fakerFor(locale);
  const text = fakeLettersKeeping(f, str(original), locale, null);
  const own = digitsOf(text);
  if (!own) return samePattern(original, locale);
  const p = Math.min(prefixLength(text), own.length - 1);
  const n = own.length - p;
  const fakeDigits = padDigits(f, digitsOf(digits), n);
  const fresh = fakeDigits.slice(-n);
  const national = [...zeroRule(fakeDigits).slice(-n)];
  const za = isZaLocale(locale) || /^(\+27|0027)/.test(asciiDigits(original).trim());
  if (za && p > 0 && own[p + 1] === '0' && fresh[1] === '0' && national.length > 1) national[1] = '0';
  if (p > 0 && national[0] === '0') national[0] = String(1 + (national.slice(1).reduce((a, x) => a + Number(x), 0) % 9));
  const all = own.slice(0, p) + national.join('');
  let k = 0;
  let out = '';
  for (const ch of text) {
    if (!isDigitChar(ch)) {
      out += ch;
      continue;
    }
    out += digitIn(digitZero(ch.codePointAt(0)), Number(all[k++]));
  }
  return out;
}

// A fresh faker number in the original's layout.
export function phoneRedraw(original, locale) {
  return phoneRespell(original, fakerFor(locale).phone.number(), locale);
}
