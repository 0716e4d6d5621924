/*
 * Replaces a national identifier in a text with a newly drawn one of the same kind. The text first
 * loses its separators and, outside the South African tax kinds, is upper-cased; recognisers test
 * this compact form, the matching maker draws a new value, and reflowLike pours that back into the
 * original layout. When the whole text is no identifier, natIDLikeWith splits off a label and
 * hands it to natLabelLike. Randomness comes from a natRand keyed by the compact form or the label
 * word, so the order and number of draws decide the output: changing them changes the results of
 * existing seeds.
 */
#include "synthetic/natid.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/natrand.h"
#include "synthetic/text.h"

namespace velisk::synthetic {

namespace {

// The remainder modulo 23 indexes this string, so the order of its letters is the check rule
// itself.
constexpr std::string_view kDNILetters = "TRWAGMYFPDXBNJZSQVHLCKE";
constexpr std::string_view kCIFOrgLetters = "ABCDEFGHJKLMNPQRSUVW";
// Indexed by the control digit: 0 gives J, 1 gives A, 4 gives D.
constexpr std::string_view kCIFControlLetters = "JABCDEFGHI";
// makeCodiceFiscale draws its index with the length written out as draw(19), so the two must
// change together. kCFMonthLetters with draw(12) and kNINOPrefixLetters with draw(19) are tied in
// the same way.
constexpr std::string_view kCFNameLetters = "ABCDEFGHILMNOPRSTVZ";
constexpr std::string_view kCFMonthLetters = "ABCDEHLMPRST";
constexpr std::string_view kNINOPrefixLetters = "ABCEGHJKLMNPRSTWXYZ";
constexpr std::string_view kZATaxFirstDigits = "012349";
// Prefixes that HMRC never issues; a look-alike must not use them.
constexpr std::array<std::string_view, 7> kNINOUnissued = {"BG", "GB", "NK", "KN",
                                                           "TN", "NT", "ZZ"};
// Codice fiscale values of characters in odd places, "0"-"9" then "A"-"Z".
constexpr std::array<int, 36> kCFOdd = {1,  0, 5, 7,  9,  13, 15, 17, 19, 21, 1,  0,
                                        5,  7, 9, 13, 15, 17, 19, 21, 2,  4,  18, 20,
                                        11, 3, 6, 8,  12, 14, 16, 10, 22, 25, 24, 23};

// Entries are compared with the result of natLabelKey, so each must be in lower case, without
// dots, and with º instead of °.
const std::set<std::string, std::less<>>& LabelWords() {
  static const std::set<std::string, std::less<>> words = {"dni",
                                                           "nie",
                                                           "nif",
                                                           "cif",
                                                           "cpf",
                                                           "rg",
                                                           "cf",
                                                           "c",
                                                           "f",
                                                           "codice",
                                                           "fiscale",
                                                           "nir",
                                                           "insee",
                                                           "nino",
                                                           "ni",
                                                           "n",
                                                           "nº",
                                                           "nª",
                                                           "no",
                                                           "nr",
                                                           "num",
                                                           "núm",
                                                           "número",
                                                           "numero",
                                                           "nummer",
                                                           "steuer",
                                                           "id",
                                                           "idnr",
                                                           "steuerid",
                                                           "personnummer",
                                                           "pnr",
                                                           "ssn",
                                                           "de",
                                                           "del",
                                                           "do",
                                                           "documento",
                                                           "doc",
                                                           "identidad",
                                                           "nacional",
                                                           "national",
                                                           "insurance",
                                                           "number",
                                                           "d",
                                                           "i",
                                                           "e",
                                                           "fiscal",
                                                           "identificación",
                                                           "identificacion",
                                                           "identification",
                                                           "tax",
                                                           "reference",
                                                           "ref",
                                                           "income",
                                                           "vat",
                                                           "sars",
                                                           "belastingnommer",
                                                           "belasting",
                                                           "btw",
                                                           "nommer",
                                                           "verwysingsnommer"};
  return words;
}
// Words that stay label words even when capitalised and accepted as a name. Each must also be in
// LabelWords, because LabelLike tests that set first.
const std::set<std::string, std::less<>> kLabelParticles = {"de", "del", "do", "d", "e", "i"};
const std::set<std::string, std::less<>> kZACompanyTypes = {
    "06", "07", "08", "09", "10", "21", "23", "24", "25", "26", "30", "31", "32"};

struct LetterRange {
  UScriptCode script;
  char32_t first;
  char32_t last;
};
// Both ends are inclusive, so Cyrillic offers 0x044F - 0x0430 + 1 = 32 letters. Cyrillic and Greek
// list lower case; natLetterLike derives the capitals.
constexpr std::array<LetterRange, 10> kLetterRanges = {{
    {USCRIPT_CYRILLIC, 0x0430, 0x044F},
    {USCRIPT_GREEK, 0x03B1, 0x03C9},
    {USCRIPT_HEBREW, 0x05D0, 0x05EA},
    {USCRIPT_ARABIC, 0x0628, 0x063A},
    {USCRIPT_DEVANAGARI, 0x0915, 0x0939},
    {USCRIPT_THAI, 0x0E01, 0x0E2E},
    {USCRIPT_HIRAGANA, 0x3041, 0x3096},
    {USCRIPT_KATAKANA, 0x30A1, 0x30FA},
    {USCRIPT_HANGUL, 0xAC00, 0xD7A3},
    {USCRIPT_HAN, 0x4E00, 0x9FA5},
}};

// compactID and reflowLike must agree on this set: if one skipped a character that the other
// counted, the new characters would land in the wrong places.
bool IsSeparator(char32_t c) { return c == ' ' || c == '+' || c == '-' || c == '.' || c == '/'; }

// Working byte by byte is enough, since the separators are ASCII and no byte of a multi-byte UTF-8
// character can equal one.
std::string compactID(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!IsSeparator(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

bool AsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool AsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
// True for an empty view, so callers test the length as well.
bool AllDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), AsciiDigit); }
bool AllUpper(std::string_view s) { return std::all_of(s.begin(), s.end(), AsciiUpper); }

// Expects digits and has no overflow check. The longest input is the 13-digit head of a NIR, well
// within int64_t.
int64_t Num(std::string_view s) {
  int64_t n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

int Digit(std::string_view s, size_t i) { return s[i] - '0'; }

// For 12345678 the remainder is 14, which gives Z.
char DNILetter(int64_t n) { return kDNILetters[static_cast<size_t>(n % 23)]; }

// Reads exactly seven digits and doubles those at even indexes, folding 10 to 18 into 1 to 9. For
// 1234567 the sum is 2+2+6+4+1+6+5 = 26, so the control is 4, and both A12345674 and A1234567D
// pass isCIFFlat. The outer % 10 turns a result of 10 into 0.
int cifControl(std::string_view digits) {
  int sum = 0;
  for (size_t i = 0; i < 7; ++i) {
    int d = Digit(digits, i);
    if (i % 2 == 0) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return (10 - sum % 10) % 10;
}

// k selects the check digit: 0 weighs nine digits from 10 down to 2, 1 weighs ten digits from 11
// down to 2, the first check digit included. For 123456789 the first sum is 210 and 2100 % 11 is
// 10, written as 0; the second sum is 255 and gives 9.
int cpfCheck(std::string_view d, int k) {
  int s = 0;
  for (int j = 0; j < 9 + k; ++j) s += Digit(d, static_cast<size_t>(j)) * (10 + k - j);
  int c = 10 * s % 11;
  return c == 10 ? 0 : c;
}

// The check letter of the first fifteen characters; 0 when one has no value.
char cfCheck(std::string_view c) {
  int sum = 0;
  for (size_t i = 0; i < 15; ++i) {
    char ch = c[i];
    int idx = AsciiDigit(ch) ? ch - '0' : AsciiUpper(ch) ? ch - 'A' + 10 : -1;
    if (idx < 0) return 0;
    // i starts at 0, so an even i is an odd place. A B there has index 11 in kCFOdd and counts 0,
    // while in an even place it counts 1, its distance from A.
    sum += i % 2 == 0 ? kCFOdd[static_cast<size_t>(idx)] : (AsciiDigit(ch) ? ch - '0' : ch - 'A');
  }
  return static_cast<char>('A' + sum % 26);
}

// The weights run from 9 down to 2. For 12345678 the sum is 156, the remainder 2 and the check
// digit 9. Remainders 0 and 1 would give 11 and 10, which do not fit one digit, so they become 0.
int nifPTCheck(std::string_view d) {
  int s = 0;
  for (size_t i = 0; i < 8; ++i) s += Digit(d, i) * static_cast<int>(9 - i);
  return s % 11 < 2 ? 0 : 11 - s % 11;
}

// p carries over from digit to digit and stays within 1 to 10, because s is never 0 when it is
// doubled modulo 11. A final p of 1 would give 10, so it is written as 0.
int steuerCheck(std::string_view d) {
  int p = 10;
  for (size_t i = 0; i < 10; ++i) {
    int s = (p + Digit(d, i)) % 10;
    if (s == 0) s = 10;
    p = 2 * s % 11;
  }
  return p == 1 ? 0 : 11 - p;
}

// Luhn from the left: the first, third, ... digits doubled.
int luhnLeftSum(std::string_view d) {
  int sum = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    int v = Digit(d, i);
    if (i % 2 == 0) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
  }
  return sum;
}

// Luhn check digit of digits: from the right, the first, third, ... doubled.
int zaLuhnDigit(std::string_view d) {
  int sum = 0;
  for (size_t k = 0; k < d.size(); ++k) {
    int v = Digit(d, d.size() - 1 - k);
    if (k % 2 == 0) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
  }
  return (10 - sum % 10) % 10;
}

int zaMonthDays(int month, int year) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default:
      return 31;
  }
}

// The year is taken in UTC, not in local time.
int CurrentYear() {
  auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

bool OneRepeatedDigit(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) { return c == s[0]; });
}

std::string D2(int v) { return fmt::format("{:02d}", v); }

// One kind: its recogniser and the maker of a new compact value.
struct Kind {
  bool (*is)(std::string_view);
  std::string (*make)(natRand&, std::string_view);
};

// Starting at 10000000 keeps the first digit from being 0.
std::string makeDNI(natRand& r, std::string_view) {
  int64_t m = 10000000 + r.draw(90000000);
  return fmt::format("{:08d}{}", m, DNILetter(m));
}

std::string makeCIF(natRand& r, std::string_view c) {
  std::string digits = natDigits(r, 7);
  int control = cifControl(digits);
  // Digits sort below 'A' in ASCII, so this keeps the original's form of control: a digit stays a
  // digit and a letter stays a letter.
  char last = c[8] < 'A' ? static_cast<char>('0' + control)
                         : kCIFControlLetters[static_cast<size_t>(control)];
  return std::string(1, c[0]) + digits + last;
}

// The first two digits are kept. m has eight digits without a leading zero, so the control is
// taken over the plain ten-digit number, which is the branch isNSSFlat then uses.
std::string makeNSS(natRand& r, std::string_view c) {
  int64_t m = 10000000 + r.draw(90000000);
  std::string head = fmt::format("{}{:08d}", c.substr(0, 2), m);
  return fmt::format("{}{:02d}", head, Num(head) % 97);
}

// X, Y and Z stand for a leading 0, 1 and 2. Y1234567 is checked as 11234567, whose remainder 10
// gives the letter X.
std::string makeNIE(natRand& r, std::string_view c) {
  int64_t m = 1000000 + r.draw(9000000);
  int64_t prefix = c[0] - 'X';
  return fmt::format("{}{:07d}{}", c[0], m, DNILetter(prefix * 10000000 + m));
}

std::string makeCPF(natRand& r, std::string_view) {
  std::string d;
  do {
    d = natDigits(r, 9);
  } while (OneRepeatedDigit(d));  // such numbers pass the checks but are never issued
  d += static_cast<char>('0' + cpfCheck(d, 0));
  // This digit also covers the one just appended, so the two lines cannot be swapped.
  d += static_cast<char>('0' + cpfCheck(d, 1));
  return d;
}

std::string makeCodiceFiscale(natRand& r, std::string_view c) {
  std::string v;
  for (int i = 0; i < 6; ++i) v += kCFNameLetters[static_cast<size_t>(r.draw(19))];
  v += natDigits(r, 2);
  v += kCFMonthLetters[static_cast<size_t>(r.draw(12))];
  // The day field carries 40 extra for women, so a tens digit of 4 or more leads to 41 to 68 and a
  // lower one to 1 to 28. Stopping at 28 suits every month.
  v += D2(c[9] >= '4' ? r.draw(28) + 41 : r.draw(28) + 1);
  v += c[11];
  v += natDigits(r, 3);
  // v now has the fifteen characters that cfCheck reads. c[11] already passed cfCheck in the
  // recogniser, so the result cannot be 0 here.
  v += cfCheck(v);
  return v;
}

std::string makeNIFPT(natRand& r, std::string_view c) {
  std::string d = std::string(1, c[0]) + natDigits(r, 7);
  return d + static_cast<char>('0' + nifPTCheck(d));
}

std::string makeNIR(natRand& r, std::string_view c) {
  std::string head = std::string(1, c[0]) + natDigits(r, 2);
  head += D2(r.draw(12) + 1);
  head += natDigits(r, 8);
  // The head has 13 digits by now. Its remainder is 0 to 96, so the key runs from 1 to 97 and
  // always fits two digits.
  return head + D2(static_cast<int>(97 - Num(head) % 97));
}

// Nine distinct digits plus a copy of one of them make ten digits in which exactly one value
// occurs twice. The copy goes in at index 1 to 8.
std::string makeSteuerID(natRand& r, std::string_view) {
  std::vector<int> p = r.perm(10);
  std::string d;
  for (int i = 0; i < 9; ++i) d += static_cast<char>('0' + p[static_cast<size_t>(i)]);
  char copy = d[static_cast<size_t>(r.draw(9))];
  d.insert(d.begin() + r.draw(8) + 1, copy);
  // isSteuerIDFlat refuses a leading 0. The search skips a doubled zero too: 0012345678 becomes
  // 1002345678. This must come before the check digit, which depends on the order of the digits.
  if (d[0] == '0') std::swap(d[0], d[d.find_first_not_of('0')]);
  return d + static_cast<char>('0' + steuerCheck(d));
}

// Accepts the ten-digit and the twelve-digit form and returns the same length. Years are drawn
// from 40 to 99, which matches the fixed century 19 of the long form.
std::string makePersonnummer(natRand& r, std::string_view c) {
  std::string_view ten = c.size() == 12 ? c.substr(2) : c;
  std::string yy = D2(r.draw(60) + 40);
  std::string mm = D2(r.draw(12) + 1);
  std::string dd = D2(r.draw(28) + 1);
  int serial = r.draw(1000);
  // The parity of the ninth digit, which encodes sex, follows the original. If an even digit is
  // needed, 537 becomes 538 and 999 wraps to 000, which is even as well.
  if ((serial % 10) % 2 != Digit(ten, 8) % 2) serial = (serial + 1) % 1000;
  std::string nine = fmt::format("{}{}{}{:03d}", yy, mm, dd, serial);
  std::string out = nine + static_cast<char>('0' + (10 - luhnLeftSum(nine) % 10) % 10);
  return c.size() == 12 ? "19" + out : out;
}

std::string makeNINO(natRand& r, std::string_view) {
  std::string prefix;
  do {
    // Elements of a braced list are evaluated from left to right, so the first draw is always the
    // first letter.
    prefix = {kNINOPrefixLetters[static_cast<size_t>(r.draw(19))],
              kNINOPrefixLetters[static_cast<size_t>(r.draw(19))]};
  } while (std::find(kNINOUnissued.begin(), kNINOUnissued.end(), prefix) != kNINOUnissued.end());
  return prefix + natDigits(r, 6) + static_cast<char>('A' + r.draw(4));
}

std::string makeZAID(natRand& r, std::string_view c) {
  int shift = r.draw(6);
  int seq = r.draw(5000);
  int month = r.draw(12) + 1;
  int day = r.draw(28) + 1;
  // Moves the year back by 0 to 5. Adding 100 keeps the remainder from going negative: 02 with a
  // shift of 5 gives 97.
  int year = (static_cast<int>(Num(c.substr(0, 2))) - shift + 100) % 100;
  // The sequence stays in its half, 0000 to 4999 or 5000 to 9999, which encodes sex.
  if (c[6] > '4') seq += 5000;
  std::string twelve =
      fmt::format("{:02d}{:02d}{:02d}{:04d}{}{}", year, month, day, seq, c[10], c[11]);
  return twelve + static_cast<char>('0' + zaLuhnDigit(twelve));
}

// The first match wins, so the order matters where shapes overlap: eleven digits can pass as CPF
// and as Steuer-ID, twelve as NSS and as personnummer.
constexpr std::array<Kind, 12> kKinds = {{
    {isDNIFlat, makeDNI},
    {isCIFFlat, makeCIF},
    {isNSSFlat, makeNSS},
    {isNIEFlat, makeNIE},
    {isCPFFlat, makeCPF},
    {isCodiceFiscaleFlat, makeCodiceFiscale},
    {isNIFPTFlat, makeNIFPT},
    {isNIRFlat, makeNIR},
    {isSteuerIDFlat, makeSteuerID},
    {isPersonnummerFlat, makePersonnummer},
    {isNINOFlat, makeNINO},
    {isZAIDFlat, makeZAID},
}};

// Draws again while the value is unusable; gives up after a bound that a
// working generator never reaches.
template <class Make, class Bad>
LookAlike Redrawn(Make make, Bad bad) {
  for (int i = 0; i < 64; ++i) {
    std::string v = make();
    if (!bad(v)) return {true, v};
  }
  return {};
}

// Brings spellings together before the lookup: "N.I.F." becomes "nif" and "N°" becomes "nº".
std::string natLabelKey(std::string_view word) {
  return ReplaceAll(ReplaceAll(lite::runes::Lower(word), ".", ""), "°", "º");
}

// Strips dots and degree signs from both ends. Each step removes the sign's full byte length, so a
// UTF-8 sequence is never cut. The result points into the argument's storage.
std::string_view TrimDots(std::string_view s) {
  auto dot = [](std::string_view t, bool front) {
    std::string_view deg = "°";
    if (front) return t.starts_with('.') ? size_t{1} : t.starts_with(deg) ? deg.size() : size_t{0};
    return t.ends_with('.') ? size_t{1} : t.ends_with(deg) ? deg.size() : size_t{0};
  };
  for (size_t n; (n = dot(s, true)) > 0;) s.remove_prefix(n);
  for (size_t n; (n = dot(s, false)) > 0;) s.remove_suffix(n);
  return s;
}

// True for "Nino", but not for "NINO", "nino" or a piece with a dot in it, which reads as an
// abbreviation.
bool Capitalised(std::string_view piece) {
  std::u32string r = Runes(piece);
  auto first = std::find_if(r.begin(), r.end(), IsLetter);
  if (first == r.end() || !IsUpper(*first)) return false;
  bool allUpper = std::none_of(r.begin(), r.end(), IsLower);
  return !allUpper && piece.find('.') == std::string_view::npos;
}

// Decides whether a piece may stay readable. Pieces made of dots alone pass, and words outside
// LabelWords fail. A listed word fails only if it is no particle, is capitalised and is accepted
// by isName; an empty isName counts as accepting nothing.
bool LabelLike(std::string_view piece, const NamePredicate& isName) {
  std::string_view bare = TrimDots(piece);
  if (bare.empty()) return true;
  std::string key = natLabelKey(piece);
  if (!LabelWords().contains(key)) return false;
  bool name = !kLabelParticles.contains(key) && Capitalised(piece) && isName && isName(bare);
  return !name;
}

// Swaps a letter for a random one of the same script and case, using one natRand draw per replaced
// letter. Other characters and the ordinal signs ª and º are returned as they are, without a draw.
char32_t natLetterLike(natRand& r, char32_t c) {
  if (!IsLetter(c) || c == U'ª' || c == U'º') return c;
  bool upper = IsUpper(c);
  UErrorCode err = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &err);
  for (const LetterRange& lr : kLetterRanges) {
    if (U_SUCCESS(err) && script == lr.script) {
      char32_t v =
          lr.first + static_cast<char32_t>(r.draw(static_cast<int>(lr.last - lr.first + 1)));
      return upper ? static_cast<char32_t>(u_toupper(static_cast<UChar32>(v))) : v;
    }
  }
  // Latin letters end up here, as do scripts outside the table and failed script lookups, so an é
  // is replaced by a plain a to z.
  return upper ? U'A' + static_cast<char32_t>(r.draw(26))
               : U'a' + static_cast<char32_t>(r.draw(26));
}

// Dots and degree signs belong to words, so that "N.I.F." and "N°" each reach LabelLike as one
// piece.
bool IsWordRune(char32_t c) { return IsLetter(c) || c == '.' || c == U'°'; }

}  // namespace

bool isDNIFlat(std::string_view c) {
  // The length test must come first, since the substr and index expressions rely on nine
  // characters; the other recognisers follow the same order.
  return c.size() == 9 && AllDigits(c.substr(0, 8)) && c[8] == DNILetter(Num(c.substr(0, 8)));
}

bool isCIFFlat(std::string_view c) {
  if (c.size() != 9 || kCIFOrgLetters.find(c[0]) == std::string_view::npos ||
      !AllDigits(c.substr(1, 7))) {
    return false;
  }
  int control = cifControl(c.substr(1, 7));
  return c[8] == '0' + control || c[8] == kCIFControlLetters[static_cast<size_t>(control)];
}

bool isNSSFlat(std::string_view c) {
  if (c.size() != 12 || !AllDigits(c)) return false;
  int64_t p = Num(c.substr(0, 2));
  if (p < 1 || p > 53) return false;
  int64_t m = Num(c.substr(2, 8));
  // When the eight digits start with 0, that zero is left out of the checked number: 28 and
  // 01234567 give 281234567, whose remainder 42 is the control.
  int64_t number = m < 10000000 ? p * 10000000 + m : Num(c.substr(0, 10));
  return Num(c.substr(10)) == number % 97;
}

bool isNIEFlat(std::string_view c) {
  if (c.size() != 9 || (c[0] != 'X' && c[0] != 'Y' && c[0] != 'Z') || !AllDigits(c.substr(1, 7)))
    return false;
  return c[8] == DNILetter((c[0] - 'X') * 10000000 + Num(c.substr(1, 7)));
}

bool isCPFFlat(std::string_view c) {
  return c.size() == 11 && AllDigits(c) && Digit(c, 9) == cpfCheck(c, 0) &&
         Digit(c, 10) == cpfCheck(c, 1);
}

bool isCodiceFiscaleFlat(std::string_view c) {
  if (c.size() != 16 || !AllUpper(c.substr(0, 6))) return false;
  // Places 7 to 15 are checked only through cfCheck, which returns 0 if one is neither a digit nor
  // an upper-case letter.
  char check = cfCheck(c);
  return check != 0 && c[15] == check;
}

bool isNIFPTFlat(std::string_view c) {
  return c.size() == 9 && AllDigits(c) && Digit(c, 8) == nifPTCheck(c);
}

bool isNIRFlat(std::string_view c) {
  return c.size() == 15 && AllDigits(c) && Num(c.substr(13)) == 97 - Num(c.substr(0, 13)) % 97;
}

bool isSteuerIDFlat(std::string_view c) {
  return c.size() == 11 && c[0] != '0' && AllDigits(c) && Digit(c, 10) == steuerCheck(c);
}

bool isPersonnummerFlat(std::string_view c) {
  if ((c.size() != 10 && c.size() != 12) || !AllDigits(c)) return false;
  std::string_view ten = c.size() == 12 ? c.substr(2) : c;
  int64_t month = Num(ten.substr(2, 2));
  int64_t day = Num(ten.substr(4, 2));
  // The check digit sits at index 9 and is not doubled, so a valid number sums to a multiple of
  // ten with its check digit included.
  return luhnLeftSum(ten) % 10 == 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool isNINOFlat(std::string_view c) {
  return c.size() == 9 && AllUpper(c.substr(0, 2)) && AllDigits(c.substr(2, 6)) && c[8] >= 'A' &&
         c[8] <= 'D';
}

bool isZAIDFlat(std::string_view c) {
  if (c.size() != 13 || !AllDigits(c)) return false;
  int yy = static_cast<int>(Num(c.substr(0, 2)));
  int month = static_cast<int>(Num(c.substr(2, 2)));
  int day = static_cast<int>(Num(c.substr(4, 2)));
  if (month < 1 || month > 12 || day < 1) return false;
  // Two digits do not tell the century, so the date passes if it exists in either one: 000229 is
  // accepted because 2000 was a leap year, although 1900 was not.
  if (day > zaMonthDays(month, 1900 + yy) && day > zaMonthDays(month, 2000 + yy)) return false;
  if (c[10] > '2') return false;
  return Digit(c, 12) == zaLuhnDigit(c.substr(0, 12));
}

bool isZATaxFlat(std::string_view c) {
  return c.size() == 10 && AllDigits(c) && kZATaxFirstDigits.find(c[0]) != std::string_view::npos &&
         Digit(c, 9) == zaLuhnDigit(c.substr(0, 9));
}

bool isZACompanyRegFlat(std::string_view c) {
  if (c.size() != 12 || !AllDigits(c)) return false;
  int64_t year = Num(c.substr(0, 4));
  // The upper bound follows the clock, and the year after the current one still passes.
  return year >= 1800 && year <= CurrentYear() + 1 && kZACompanyTypes.contains(c.substr(10));
}

std::string reflowLike(std::string_view original, std::string_view flat) {
  std::string out;
  size_t next = 0;
  for (char32_t c : Runes(original)) {
    if (IsSeparator(c)) {
      base::utf8::Append(out, c);
      continue;
    }
    // Non-separators beyond the end of flat are dropped, and flat characters left over at the end
    // are not written. The layout is kept in full only when both counts match.
    if (next >= flat.size()) continue;
    char v = flat[next++];
    if (IsLower(c) && AsciiUpper(v)) v = static_cast<char>(v - 'A' + 'a');
    out += v;
  }
  return out;
}

LookAlike natIDFlatLike(int64_t seed, std::string_view text) {
  std::string c = lite::runes::Upper(compactID(text));
  // Keyed by the compact upper-case form, so "12.345.678-z" and "12345678Z" get the same draws.
  // Recognisers do not draw, so the chosen maker starts from a fresh state.
  natRand r(seed, c);
  for (const Kind& k : kKinds) {
    if (k.is(c)) return {true, reflowLike(text, k.make(r, c))};
  }
  return {};
}

LookAlike zaTaxFlatLike(int64_t seed, std::string_view text) {
  std::string c = compactID(text);
  // The prefix gives these draws a key of their own, apart from those natIDFlatLike makes for the
  // same digits.
  natRand r(seed, "za-tax:" + c);
  LookAlike out;
  if (isZATaxFlat(c)) {
    out = Redrawn(
        [&] {
          std::string d = std::string(1, c[0]) + natDigits(r, 8);
          return d + static_cast<char>('0' + zaLuhnDigit(d));
        },
        [&](const std::string& v) { return v == c || OneRepeatedDigit(v); });
  } else if (isZACompanyRegFlat(c) && std::count(text.begin(), text.end(), '/') == 2) {
    out = Redrawn([&] { return c.substr(0, 4) + natDigits(r, 6) + c.substr(10); },
                  [&](const std::string& v) { return v == c; });
  }
  // The layout is applied last, because the redraw tests compare compact forms.
  if (out.ok) out.text = reflowLike(text, out.text);
  return out;
}

// Splits the label into words and single other characters, then looks for the last word that is
// not label-like. What follows that word is kept; that word and the words before it are scrambled,
// even known label words. In "Juan DNI: " just "Juan" changes, while in "DNI Juan NIF " the
// leading "DNI" changes too.
std::string natLabelLike(int64_t seed, std::string_view label, const NamePredicate& isName) {
  struct Piece {
    std::string_view text;
    bool word;
  };
  std::vector<Piece> pieces;
  for (size_t i = 0; i < label.size();) {
    base::utf8::Rune r = base::utf8::Decode(label, i);
    size_t j = i + r.len;
    bool word = IsWordRune(r.cp);
    if (word) {
      while (j < label.size()) {
        base::utf8::Rune n = base::utf8::Decode(label, j);
        if (!IsWordRune(n.cp)) break;
        j += n.len;
      }
    }
    pieces.push_back({label.substr(i, j - i), word});
    i = j;
  }
  size_t stop = pieces.size();
  for (size_t k = pieces.size(); k-- > 0;) {
    if (pieces[k].word && !LabelLike(pieces[k].text, isName)) {
      stop = k;
      break;
    }
  }
  // No such word was found, so the label is returned unchanged.
  if (stop == pieces.size()) return std::string(label);
  std::string out;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    if (k > stop || !p.word || TrimDots(p.text).empty()) {
      out += p.text;
      continue;
    }
    // A generator for each word makes its scramble independent of its neighbours. The '\0' is
    // appended as a char because a literal "label\0" would be cut at the zero byte.
    natRand r(seed, std::string("label") + '\0' + std::string(p.text));
    for (char32_t c : Runes(p.text)) base::utf8::Append(out, natLetterLike(r, c));
  }
  return out;
}

LookAlike natIDLikeWith(int64_t seed, std::string_view text, const NamePredicate& isName,
                        const FlatLike& flat) {
  if (LookAlike whole = flat(seed, text); whole.ok) return whole;
  auto alnum = [](char c) { return AsciiDigit(c) || (c >= 'a' && c <= 'z') || AsciiUpper(c); };
  // Tries each start of an ASCII letter or digit run as the start of the identifier, from left to
  // right. text[i] is ASCII, so the cut never falls inside a UTF-8 sequence.
  for (size_t i = 1; i < text.size(); ++i) {
    if (!alnum(text[i]) || alnum(text[i - 1])) continue;
    std::string_view before = text.substr(0, i);
    // before only grows as i advances, so once it holds a digit no later start could succeed
    // either.
    if (AnyRune(before, IsDigit)) return {};
    std::string_view rest = text.substr(i);
    // rest begins with a letter or digit, so a position is always found and end + 1 cannot wrap
    // around.
    size_t end = rest.find_last_not_of(" .,;:");
    std::string_view trail = rest.substr(end + 1);
    rest = rest.substr(0, end + 1);
    if (LookAlike like = flat(seed, rest); like.ok) {
      return {true, natLabelLike(seed, before, isName) + like.text + std::string(trail)};
    }
  }
  return {};
}

LookAlike natIDLikeIn(int64_t seed, std::string_view original, const NamePredicate& isName,
                      std::string_view locale) {
  std::string loc = normalizeLocaleGo(locale);
  if (loc == "en_ZA" || loc == "af_ZA") {
    // The tax kinds have to go first: a ten-digit tax reference has the same Luhn check as a
    // personnummer and would be taken for one if its digits also read as a date.
    return natIDLikeWith(seed, original, isName, [](int64_t s, std::string_view t) {
      LookAlike za = zaTaxFlatLike(s, t);
      return za.ok ? za : natIDFlatLike(s, t);
    });
  }
  return natIDLikeWith(seed, original, isName, natIDFlatLike);
}

}  // namespace velisk::synthetic
