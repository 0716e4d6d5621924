/*
 * Checks whether a text can be a given kind of number: payment card, bank account, network
 * address, national identity, tax or VAT number. The usual path is to normalise the text, test its
 * length and character classes, then recompute the check digit and compare. Those tests must come
 * first, because the arithmetic helpers index fixed positions and subtract '0' without looking.
 * Card, IBAN and BIC checks normalise into a fixed stack buffer, the national ones into a string.
 * The VAT check routes by country prefix and reuses the Spanish, Italian and Portuguese checks.
 * Only constant lookup tables are shared between calls.
 */
#include "lite/validators/validators.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"

namespace velisk::lite {
namespace {

using VR = ValidationResult;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
int DigitAt(std::string_view s, size_t i) { return s[i] - '0'; }

bool AllDigits(std::string_view s) {
  // all_of alone would accept an empty view, so emptiness is tested separately.
  return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

// Value of a digit or capital: 0-9, A = 10 ... Z = 35.
int AlnumValue(char c) { return IsDigit(c) ? c - '0' : c - 'A' + 10; }

std::string_view TrimSpace(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  // b proves that some other character exists, so find_last_not_of cannot fail here. Inner
  // whitespace stays.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Upper-cases every code point (simple mapping) into a UTF-32 string.
std::u32string UpperRunes(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    // The simple mapping gives one code point for one code point, so callers can index by
    // character even where a letter takes several bytes in UTF-8.
    out.push_back(static_cast<char32_t>(u_toupper(static_cast<UChar32>(r.cp))));
    i += r.len;
  }
  return out;
}

// Indexed by a non-negative number modulo 23: 12345678 % 23 is 14, which gives Z.
const char kControlLetters[] = "TRWAGMYFPDXBNJZSQVHLCKE";

char ControlLetter(int64_t n) { return kControlLetters[n % 23]; }

// ISO 7064 MOD 11,10 check digit over a digit string.
int Mod1110(std::string_view digits) {
  int product = 10;
  for (char c : digits) {
    int sum = (c - '0' + product) % 10;
    // Counting 0 as 10 keeps product from ever becoming 0, which would lose the state. For "1":
    // sum is 11 % 10 = 1, product is 2 and the check digit is 11 - 2 = 9.
    if (sum == 0) sum = 10;
    product = (sum * 2) % 11;
  }
  return (11 - product) % 10;
}

// Skips non-digits like atoiSafe, so callers that need pure digits must test for them first.
int64_t Number(std::string_view digits) { return atoiSafe(digits); }

const std::unordered_map<std::string_view, int>& IBANLengths() {
  // The keys view string literals, which live as long as the program, so the table owns no text.
  static const std::unordered_map<std::string_view, int> table = {
      {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16},
      {"BG", 22}, {"BH", 22}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28},
      {"CZ", 24}, {"DE", 22}, {"DK", 18}, {"DO", 28}, {"EE", 20}, {"ES", 24}, {"FI", 18},
      {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27},
      {"GT", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IS", 26}, {"IT", 27},
      {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20},
      {"LU", 20}, {"LV", 21}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MR", 27},
      {"MT", 31}, {"MU", 30}, {"NL", 18}, {"NO", 15}, {"PK", 24}, {"PL", 28}, {"PS", 29},
      {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"SA", 24}, {"SE", 24}, {"SI", 19},
      {"SK", 24}, {"SM", 27}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VG", 24}, {"XK", 20},
  };
  return table;
}

const std::unordered_set<std::string_view>& CountryCodes() {
  static const std::unordered_set<std::string_view> set = [] {
    // Every piece but the last must end with a space: the loop below steps three characters per
    // code, and a missing space would shift all codes after it.
    static const char* kCodes =
        "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN "
        "BO BQ BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ "
        "DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL "
        "GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM "
        "JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME "
        "MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP "
        "NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD "
        "SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO "
        "TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW XK";
    std::unordered_set<std::string_view> s;
    std::string_view all(kCodes);
    // The bound is i + 2 because the last code has no space after it.
    for (size_t i = 0; i + 2 <= all.size(); i += 3) s.insert(all.substr(i, 2));
    return s;
  }();
  return set;
}

// Odd-position values of the Italian fiscal code, for 0-9 then A-Z.
constexpr int kCFOdd[36] = {1, 0, 5,  7,  9,  13, 15, 17, 19, 21, 1,  0,  5,  7,  9,  13, 15, 17,
                            19, 21, 2, 4, 18, 20, 11, 3,  6,  8,  12, 14, 16, 10, 22, 25, 24, 23};

}  // namespace

// ---- shared helpers ----

namespace {

// Appends the upper-alphanumeric form of text through put(c); stops early
// when put returns false.
template <typename Put>
void UpperAlnumEach(std::string_view text, Put&& put) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
      if ((IsUpper(static_cast<char>(c)) || IsDigit(static_cast<char>(c))) &&
          !put(static_cast<char>(c))) {
        return;
      }
      ++i;
      continue;
    }
    base::utf8::Rune r = base::utf8::Decode(text, i);
    UChar32 up = u_toupper(static_cast<UChar32>(r.cp));
    if (up >= 'A' && up <= 'Z' && !put(static_cast<char>(up))) return;
    i += r.len;
  }
}

// A short normalised value in a fixed buffer, so that rejecting a candidate
// allocates nothing; overflow marks a value longer than any that is checked.
struct Short {
  // Left uninitialised; only the first n bytes have meaning. 48 leaves room above the 34
  // characters of the longest accepted IBAN.
  char buf[48];
  size_t n = 0;
  bool overflow = false;
  bool Put(char c) {
    // Exactly 48 characters still fit; the 49th sets overflow and stops the scan.
    if (n == sizeof buf) {
      overflow = true;
      return false;
    }
    buf[n++] = c;
    return true;
  }
  // Points into this object, so the Short must be a named variable that outlives the view.
  std::string_view view() const { return {buf, n}; }
};

Short UpperAlnumShort(std::string_view text) {
  Short s;
  UpperAlnumEach(text, [&](char c) { return s.Put(c); });
  return s;
}

Short DigitsShort(std::string_view text) {
  Short s;
  for (char c : text) {
    // Non-digits are skipped; only a full buffer ends the loop.
    if (IsDigit(c) && !s.Put(c)) break;
  }
  return s;
}

}  // namespace

std::string upperAlnum(std::string_view text) {
  std::string out;
  // Each code point yields at most one byte, so the output never outgrows the input.
  out.reserve(text.size());
  UpperAlnumEach(text, [&](char c) {
    out.push_back(c);
    return true;
  });
  return out;
}

std::string digitsOnly(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (IsDigit(c)) out.push_back(c);
  }
  return out;
}

bool allSameDigit(std::string_view text) {
  // Without this an empty text would count as all the same.
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) { return c == text[0]; });
}

int64_t atoiSafe(std::string_view text) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t n = 0;
  for (char c : text) {
    // Skipped, not treated as the end: "12a3" gives 123.
    if (!IsDigit(c)) continue;
    int d = c - '0';
    // Tests n * 10 + d > kMax without computing it, since the product itself could overflow. Too
    // large a number saturates at kMax.
    if (n > (kMax - d) / 10) return kMax;
    n = n * 10 + d;
  }
  return n;
}

bool luhnValid(std::string_view digits) {
  if (digits.empty()) return false;
  int sum = 0;
  bool dbl = false;
  // Walks from the right so that the check digit is never doubled, whatever the length. For "59"
  // the 9 stays, the 5 doubles to 10 and counts as 1, and the sum 10 passes.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (!IsDigit(*it)) return false;
    int d = *it - '0';
    if (dbl) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    dbl = !dbl;
  }
  return sum % 10 == 0;
}

int mod97(std::string_view text) {
  int r = 0;
  for (char c : text) {
    if (IsDigit(c)) {
      r = (r * 10 + (c - '0')) % 97;
    } else if (IsUpper(c)) {
      // A letter stands for two decimal digits, hence the factor 100. "A1" gives 10, then 101 % 97
      // = 4. Reducing at each step keeps r below 97, so a long text cannot overflow; other
      // characters are ignored.
      r = (r * 100 + (c - 'A' + 10)) % 97;
    }
  }
  return r;
}

int daysInMonth(int64_t year, int64_t month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // With 0 days, a caller's test of the day against the month fails for any day from 1 up.
  if (month < 1 || month > 12) return 0;
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

std::array<unsigned char, 32> doubleSHA256(std::string_view bytes) {
  std::array<unsigned char, 32> first{};
  std::array<unsigned char, 32> second{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), first.data(), &len, EVP_sha256(), nullptr);
  // The second round hashes the 32 raw bytes of the first digest, not a hex form of them.
  EVP_Digest(first.data(), first.size(), second.data(), &len, EVP_sha256(), nullptr);
  return second;
}

std::optional<std::string> base58Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  // The number so far in base 256. Each character multiplies it by 58 and adds its own value: "5R"
  // starts as {4}, then 4 * 58 + 24 = 256 leaves byte 0 and carries 1, giving {1, 0}.
  std::vector<unsigned char> num;  // big-endian
  num.push_back(0);
  for (char c : text) {
    size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) return std::nullopt;
    unsigned carry = static_cast<unsigned>(v);
    for (auto it = num.rbegin(); it != num.rend(); ++it) {
      // At most 255 * 58 + 57 = 14847, so the carry never exceeds 57 and the number grows by at
      // most one byte per character.
      unsigned x = *it * 58u + carry;
      *it = static_cast<unsigned char>(x & 0xFF);
      carry = x >> 8;
    }
    while (carry > 0) {
      num.insert(num.begin(), static_cast<unsigned char>(carry & 0xFF));
      carry >>= 8;
    }
  }
  size_t lead = 0;
  while (lead + 1 < num.size() && num[lead] == 0) ++lead;
  std::string out;
  // A leading '1' is the digit zero and leaves no trace in the number, so each one is put back as
  // a zero byte.
  for (char c : text) {
    if (c != '1') break;
    out.push_back('\0');
  }
  out.append(num.begin() + static_cast<std::ptrdiff_t>(lead), num.end());
  return out;
}

// Matches the leading digits against brand ranges and n against the lengths each range allows. The
// prefix comes from digits and the length only from n. Boundaries are inclusive: 2720 needs 16
// digits, while 2721 falls through every test and fails.
bool cardBrandLength(std::string_view digits, int n) {
  if (digits.size() < 4) return false;
  const int p2 = static_cast<int>(atoiSafe(digits.substr(0, 2)));
  const int p3 = static_cast<int>(atoiSafe(digits.substr(0, 3)));
  const int p4 = static_cast<int>(atoiSafe(digits.substr(0, 4)));
  if (digits[0] == '4') return n == 13 || n == 16 || n == 19;
  if ((p2 >= 51 && p2 <= 55) || (p4 >= 2221 && p4 <= 2720)) return n == 16;
  if (p2 == 34 || p2 == 37) return n == 15;
  if ((p3 >= 300 && p3 <= 305) || p2 == 36 || p2 == 38 || p2 == 39) return n == 14 || n == 16;
  if ((p4 >= 3528 && p4 <= 3589) || p4 == 6011 || p2 == 65 || (p3 >= 644 && p3 <= 649) ||
      p2 == 50 || (p2 >= 56 && p2 <= 69)) {
    return n >= 16 && n <= 19;
  }
  return false;
}

// ---- generic identifiers ----

ValidationResult validateCreditCard(std::string_view text) {
  const Short d = DigitsShort(text);
  // Cheap rejections run before the Luhn sum, and none of them allocates. Separators and letters
  // were already dropped, so "4111 1111 1111 1111" is judged as 16 digits.
  if (d.overflow || d.n < 13 || d.n > 19) return VR::Invalid;
  if (!cardBrandLength(d.view(), static_cast<int>(d.n))) return VR::Invalid;
  return passIf(luhnValid(d.view()));
}

ValidationResult validateIBAN(std::string_view text) {
  const Short u = UpperAlnumShort(text);
  const std::string_view sv = u.view();
  if (u.overflow || sv.size() < 15 || sv.size() > 34) return VR::Invalid;
  auto it = IBANLengths().find(sv.substr(0, 2));
  // A country absent from the table is held only to the general range of 15 to 34 characters.
  if (it != IBANLengths().end() && static_cast<size_t>(it->second) != sv.size()) {
    return VR::Invalid;
  }
  // ISO 7064 MOD 97-10 on the rearranged text, computed piece by piece.
  int r = mod97(sv.substr(4));
  // Continues the remainder with the country code and check digits, as if they had been moved to
  // the end, so no rearranged copy is needed. Normalising left only digits and capitals, so
  // whatever is not a digit here is a letter.
  for (char c : sv.substr(0, 4)) {
    r = IsDigit(c) ? (r * 10 + (c - '0')) % 97 : (r * 100 + (c - 'A' + 10)) % 97;
  }
  return passIf(r == 1);
}

ValidationResult validateBTC(std::string_view text) {
  // Only the ends are trimmed. Base58 is case-sensitive, so this text must not pass through
  // upperAlnum.
  std::string_view t = TrimSpace(text);
  // Addresses are at most a few dozen characters; decoding is quadratic.
  if (t.size() > 128) return VR::Invalid;
  auto bytes = base58Decode(t);
  // The last four bytes are the checksum, so something must remain in front of them; this also
  // keeps the subtraction below from wrapping.
  if (!bytes || bytes->size() <= 4) return VR::Invalid;
  std::string_view b = *bytes;
  auto sum = doubleSHA256(b.substr(0, b.size() - 4));
  return passIf(std::memcmp(sum.data(), b.data() + b.size() - 4, 4) == 0);
}

ValidationResult validateAccountNumber(std::string_view text) {
  // Digits are counted wherever they stand; other characters neither count nor disqualify the
  // text.
  const size_t n = static_cast<size_t>(std::count_if(text.begin(), text.end(), IsDigit));
  return noneIf(n >= 8 && n <= 14);
}

ValidationResult validateBIC(std::string_view text) {
  const Short u = UpperAlnumShort(text);
  const std::string_view s = u.view();
  if (u.overflow || (s.size() != 8 && s.size() != 11)) return VR::Invalid;
  // The first six characters must be capitals, the fifth and sixth being the country code. The
  // remaining two or five may be digits or letters.
  for (size_t i = 0; i < 6; ++i) {
    if (!IsUpper(s[i])) return VR::Invalid;
  }
  return noneIf(CountryCodes().contains(s.substr(4, 2)));
}

namespace {

// Strict dotted-decimal IPv4: four fields 0-255, no leading zeros.
bool ParseIPv4(std::string_view s, int fields[4]) {
  int count = 0;
  size_t i = 0;
  while (count < 4) {
    // The scan takes up to four digits so that an overlong field is seen as such: 2555 gives len 4
    // and fails, instead of being read as 255 with a 5 left over.
    size_t start = i;
    while (i < s.size() && IsDigit(s[i]) && i - start < 4) ++i;
    size_t len = i - start;
    if (len == 0 || len > 3) return false;
    if (len > 1 && s[start] == '0') return false;
    int v = static_cast<int>(atoiSafe(s.substr(start, len)));
    if (v > 255) return false;
    fields[count++] = v;
    if (count < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  // Anything after the fourth field fails, as in "1.2.3.4.5". On failure fields may be partly
  // filled.
  return i == s.size();
}

}  // namespace

ValidationResult validateIPv4(std::string_view text) {
  int f[4];
  if (!ParseIPv4(TrimSpace(text), f)) return VR::Invalid;
  if (f[0] == f[1] && f[1] == f[2] && f[2] == f[3]) return VR::Invalid;
  // An address has no check digit that could confirm it, so a good form earns only Neutral.
  return VR::Neutral;
}

ValidationResult validateIPv6(std::string_view text) {
  std::string_view t = TrimSpace(text);
  int f[4];
  if (ParseIPv4(t, f)) return VR::Invalid;
  size_t pct = t.find('%');
  // When there is no '%', pct is npos and the whole text is the address. The zone is cut off
  // because inet_pton takes a bare address.
  std::string_view addr = t.substr(0, pct);
  if (pct != std::string_view::npos && pct + 1 >= t.size()) return VR::Invalid;  // empty zone
  // The limit of 45 leaves room for the terminator in buf and must change together with its size.
  if (addr.size() > 45 || addr.find(':') == std::string_view::npos) return VR::Invalid;
  char buf[46];
  // A string_view need not end in NUL, but inet_pton reads a C string.
  std::memcpy(buf, addr.data(), addr.size());
  buf[addr.size()] = '\0';
  unsigned char out[16];
  return passIf(inet_pton(AF_INET6, buf, out) == 1);
}

// ---- Spain ----

ValidationResult validateDNI(std::string_view text) {
  std::string s = upperAlnum(text);
  // A number written without its leading zero is padded: 1234567L becomes 01234567L, and 1234567 %
  // 23 = 19 gives L. Eight bare digits are padded too, but then fail because the last character is
  // no letter.
  if (s.size() == 8) s.insert(s.begin(), '0');
  if (s.size() != 9 || !AllDigits(std::string_view(s).substr(0, 8))) return VR::Invalid;
  return passIf(s[8] == ControlLetter(Number(std::string_view(s).substr(0, 8))));
}

ValidationResult validateNIE(std::string_view text) {
  std::string s = upperAlnum(text);
  if (s.size() != 9) return VR::Invalid;
  const char* lead = std::strchr("XYZ", s[0]);
  // strchr also matches the terminating NUL, hence the second test.
  if (lead == nullptr || s[0] == '\0') return VR::Invalid;
  s[0] = static_cast<char>('0' + (lead - "XYZ"));
  if (!AllDigits(std::string_view(s).substr(0, 8))) return VR::Invalid;
  return passIf(s[8] == ControlLetter(Number(std::string_view(s).substr(0, 8))));
}

ValidationResult validateCIF(std::string_view text) {
  std::string s = upperAlnum(text);
  if (s.size() != 9 || std::strchr("ABCDEFGHJKLMNPQRSUVW", s[0]) == nullptr ||
      !AllDigits(std::string_view(s).substr(1, 7))) {
    return VR::Invalid;
  }
  int sum = 0;
  for (int i = 0; i < 7; ++i) {
    int d = DigitAt(s, static_cast<size_t>(1 + i));
    // The first, third, fifth and seventh digits are doubled and their decimal digits added. For
    // 1234567 that gives 2 + 6 + 1 + 5 = 14, plus 2 + 4 + 6 = 12, so sum is 26 and c is 4.
    if (i % 2 == 0) {
      d *= 2;
      sum += d / 10 + d % 10;
    } else {
      sum += d;
    }
  }
  const int c = (10 - sum % 10) % 10;
  // The control may be a digit or a letter, whatever the first letter is: for c = 4, both 4 and D
  // pass.
  return passIf(s[8] == static_cast<char>('0' + c) || s[8] == "JABCDEFGHI"[c]);
}

ValidationResult validateNIFKLM(std::string_view text) {
  std::string s = upperAlnum(text);
  if (s.size() != 9 || (s[0] != 'K' && s[0] != 'L' && s[0] != 'M') ||
      !AllDigits(std::string_view(s).substr(1, 7))) {
    return VR::Invalid;
  }
  // Only the seven digits count; the leading letter adds nothing to the number. K1234567L passes,
  // as 1234567 % 23 = 19 is L.
  return passIf(s[8] == ControlLetter(Number(std::string_view(s).substr(1, 7))));
}

ValidationResult validateSpanishSSN(std::string_view text) {
  std::string d = digitsOnly(text);
  if (d.size() != 11 && d.size() != 12) return VR::Invalid;
  std::string_view v = d;
  const int64_t province = Number(v.substr(0, 2));
  // Two digits of province and two of control leave seven or eight for the number.
  const int64_t number = Number(v.substr(2, v.size() - 4));
  const int64_t control = Number(v.substr(v.size() - 2));
  if ((province < 1 || province > 53) && province != 66) return VR::Invalid;
  // The number is joined to the province as eight digits, or as seven when it is small enough.
  // Province 28 with number 1234567 thus passes with control 85 by this line or 42 by the next.
  if (control == (province * 100000000 + number) % 97) return VR::Valid;
  if (number < 10000000 && control == (province * 10000000 + number) % 97) return VR::Valid;
  return VR::Invalid;
}

// ---- Portugal ----

ValidationResult validateNIF(std::string_view text) {
  std::string d = digitsOnly(text);
  if (d.size() != 9) return VR::Invalid;
  int sum = 0;
  for (size_t i = 0; i < 8; ++i) sum += DigitAt(d, i) * static_cast<int>(9 - i);
  const int r = sum % 11;
  // Remainders 0 and 1 would call for 11 and 10, which are not single digits, so both map to 0.
  // 12345678 sums to 156, remainder 2, check digit 9.
  const int check = r < 2 ? 0 : 11 - r;
  return passIf(DigitAt(d, 8) == check);
}

ValidationResult validatePTCC(std::string_view text) {
  std::string s = upperAlnum(text);
  if (s.size() != 12) return VR::Invalid;
  int sum = 0;
  bool dbl = false;
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    int v = AlnumValue(*it);
    if (dbl) {
      v *= 2;
      // Nine is taken off once, also for letters, so the result can exceed one digit: Z is 35,
      // doubles to 70 and counts as 61.
      if (v > 9) v -= 9;
    }
    sum += v;
    dbl = !dbl;
  }
  return passIf(sum % 10 == 0);
}

// ---- France ----

ValidationResult validateNIR(std::string_view text) {
  std::string s = upperAlnum(text);
  if (s.size() != 15) return VR::Invalid;
  std::string head = s.substr(0, 13);
  // Both replacements are two characters for two, so head keeps its 13 places. Any other letter
  // fails the digit test below.
  if (size_t p = head.find("2A"); p != std::string::npos) head.replace(p, 2, "19");
  if (size_t p = head.find("2B"); p != std::string::npos) head.replace(p, 2, "18");
  if (!AllDigits(head) || !AllDigits(std::string_view(s).substr(13))) return VR::Invalid;
  // The key runs from 1 to 97: a remainder of 0 gives 97, not 0. Thirteen digits fit easily in
  // int64_t.
  const int64_t key = 97 - Number(head) % 97;
  return passIf(key == Number(std::string_view(s).substr(13)));
}

// ---- Italy ----

ValidationResult validateCodiceFiscale(std::string_view text) {
  std::string s = upperAlnum(text);
  if (s.size() != 16) return VR::Invalid;
  int sum = 0;
  for (size_t i = 0; i < 15; ++i) {
    const char c = s[i];
    const int idx = IsDigit(c) ? c - '0' : c - 'A' + 10;
    // An even index is an odd position when counted from one, which is what kCFOdd is for. In the
    // other positions a letter counts from A = 0, not from 10 as in idx: A adds 1 at index 0 but 0
    // at index 1.
    if (i % 2 == 0) {
      sum += kCFOdd[idx];
    } else {
      sum += IsDigit(c) ? c - '0' : c - 'A';
    }
  }
  return passIf(s[15] == static_cast<char>('A' + sum % 26));
}

ValidationResult validatePIVA(std::string_view text) {
  std::string d = digitsOnly(text);
  if (d.size() != 11) return VR::Invalid;
  int sum = 0;
  for (size_t i = 0; i < 10; ++i) {
    int v = DigitAt(d, i);
    // Doubling the odd indices gives the same sum as luhnValid over all eleven digits. 0123456789
    // sums to 43, so the check digit is 7.
    if (i % 2 == 1) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    sum += v;
  }
  return passIf(DigitAt(d, 10) == (10 - sum % 10) % 10);
}

// ---- Germany ----

ValidationResult validateSteuerID(std::string_view text) {
  std::string d = digitsOnly(text);
  if (d.size() != 11 || d[0] == '0') return VR::Invalid;
  int counts[10] = {};
  // Only the first ten digits are counted; the eleventh is the check digit.
  for (size_t i = 0; i < 10; ++i) ++counts[DigitAt(d, i)];
  int repeated = 0;
  int missing = 0;
  for (int c : counts) {
    if (c > 1) ++repeated;
    if (c == 0) ++missing;
  }
  // Exactly one digit value may occur more than once. 1123456789 repeats only 1 and goes on,
  // 1122345678 repeats two values and fails, and ten different digits fail as well.
  if (repeated != 1 || missing == 0) return VR::Invalid;
  return passIf(Mod1110(std::string_view(d).substr(0, 10)) == DigitAt(d, 10));
}

ValidationResult validateGermanIDCard(std::string_view text) {
  std::string s = upperAlnum(text);
  // Longer text is accepted, but only the first ten characters are looked at.
  if (s.size() < 10) return VR::Invalid;
  static constexpr int kWeights[3] = {7, 3, 1};
  int sum = 0;
  for (size_t i = 0; i < 9; ++i) sum += AlnumValue(s[i]) * kWeights[i % 3];
  // The left side is below 10, so a letter in the tenth place never matches.
  return passIf(sum % 10 == AlnumValue(s[9]));
}

// ---- United Kingdom ----

ValidationResult validateNHS(std::string_view text) {
  std::string d = digitsOnly(text);
  if (d.size() != 10) return VR::Invalid;
  int sum = 0;
  for (size_t i = 0; i < 9; ++i) sum += DigitAt(d, i) * static_cast<int>(10 - i);
  const int r = sum % 11;
  // Remainder 1 would need check digit 10, so no tenth digit fits: 123456789 sums to 210, which is
  // 19 * 11 + 1.
  if (r == 1) return VR::Invalid;
  const int check = r == 0 ? 0 : 11 - r;
  return passIf(DigitAt(d, 9) == check);
}

ValidationResult validateNINO(std::string_view text) {
  std::string s = upperAlnum(text);
  if (s.size() < 2) return VR::Invalid;
  static constexpr std::string_view kExcluded[] = {"BG", "GB", "NK", "KN", "TN", "NT", "ZZ"};
  // The first two characters alone decide the result; the rest of the text is not examined.
  std::string_view prefix = std::string_view(s).substr(0, 2);
  return passIf(std::find(std::begin(kExcluded), std::end(kExcluded), prefix) ==
                std::end(kExcluded));
}

// ---- United States ----

ValidationResult validateUSSSN(std::string_view text) {
  std::string d;
  for (char c : text) {
    // Only these separators are dropped. Any other character stays and fails the digit test, where
    // digitsOnly would have hidden it.
    if (c == '-' || c == ' ' || c == '.') continue;
    d.push_back(c);
  }
  if (d.size() != 9 || !AllDigits(d)) return VR::Invalid;
  std::string_view v = d;
  const int64_t area = Number(v.substr(0, 3));
  if (area == 0 || area == 666 || area >= 900) return VR::Invalid;
  if (v.substr(3, 2) == "00" || v.substr(5) == "0000") return VR::Invalid;
  // Catches runs such as 111111111, which pass the area, group and serial tests above.
  if (allSameDigit(v)) return VR::Invalid;
  static constexpr std::string_view kExcluded[] = {"078051120", "123456789", "219099999",
                                                   "457555462"};
  return passIf(std::find(std::begin(kExcluded), std::end(kExcluded), v) == std::end(kExcluded));
}

// ---- Mexico ----

namespace {

constexpr char32_t kNTilde = 0x00D1;

// Upper-cased code points of the trimmed text without the removed characters.
std::u32string Compact(std::string_view text, std::u32string_view removed) {
  std::u32string out;
  // Works on code points because Ñ is a letter in these numbers and upperAlnum would drop it.
  // Characters outside removed are kept, so the callers can reject them.
  for (char32_t c : UpperRunes(TrimSpace(text))) {
    if (removed.find(c) == std::u32string_view::npos) out.push_back(c);
  }
  return out;
}

bool IsDigit32(char32_t c) { return c >= '0' && c <= '9'; }
bool IsUpper32(char32_t c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

ValidationResult validateCURP(std::string_view text) {
  std::u32string s = Compact(text, U" -");
  if (s.size() != 18) return VR::Invalid;
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) {
    const char32_t c = s[i];
    int v;
    if (IsDigit32(c)) {
      v = static_cast<int>(c - '0');
    } else if (c >= 'A' && c <= 'N') {
      v = static_cast<int>(c - 'A') + 10;
    } else if (c == kNTilde) {
      // Ñ sits between N = 23 and O = 25, which moves the letters from O on up by one, to Z = 36.
      v = 24;
    } else if (c >= 'O' && c <= 'Z') {
      v = static_cast<int>(c - 'O') + 25;
    } else {
      return VR::Invalid;
    }
    // Weights run from 18 down to 2; the check digit itself is not in the sum.
    sum += v * static_cast<int>(18 - i);
  }
  return passIf(s[17] == static_cast<char32_t>('0' + (10 - sum % 10) % 10));
}

ValidationResult validateRFC(std::string_view text) {
  std::u32string s = Compact(text, U" -.");
  if (s.size() != 12 && s.size() != 13) return VR::Invalid;
  // Three letters for 12 characters, four for 13; six date digits and three more characters
  // follow.
  const size_t prefix = s.size() - 9;
  for (size_t i = 0; i < prefix; ++i) {
    if (!IsUpper32(s[i]) && s[i] != '&' && s[i] != kNTilde) return VR::Invalid;
  }
  for (size_t i = prefix; i < prefix + 6; ++i) {
    if (!IsDigit32(s[i])) return VR::Invalid;
  }
  for (size_t i = prefix + 6; i < s.size(); ++i) {
    if (!IsUpper32(s[i]) && !IsDigit32(s[i])) return VR::Invalid;
  }
  auto num2 = [&](size_t i) { return static_cast<int>((s[i] - '0') * 10 + (s[i + 1] - '0')); };
  const int yy = num2(prefix);
  const int mm = num2(prefix + 2);
  const int dd = num2(prefix + 4);
  // The century is not in the number. Reading it as 20yy matters only for 00, where 29 February is
  // accepted because 2000 was a leap year.
  if (mm < 1 || mm > 12 || dd < 1 || dd > daysInMonth(2000 + yy, mm)) return VR::Invalid;
  // Pads the short form so that both share the same weights and keep the check character at s[12].
  // The space has value 37 in kAlphabet. This must come after the date is read, since num2 indexes
  // s with the old prefix.
  if (s.size() == 12) s.insert(s.begin(), U' ');
  static constexpr std::u32string_view kAlphabet = U"0123456789ABCDEFGHIJKLMN&OPQRSTUVWXYZ \u00D1";
  int sum = 0;
  for (size_t i = 0; i < 12; ++i) {
    size_t v = kAlphabet.find(s[i]);
    if (v == std::u32string_view::npos) return VR::Invalid;
    sum += static_cast<int>(v) * static_cast<int>(13 - i);
  }
  const int r = sum % 11;
  // The character stands for 11 - r, with 11 written as 0 and 10 as A; r = 4 gives 7.
  const char32_t check = r == 0 ? U'0' : r == 1 ? U'A' : static_cast<char32_t>('0' + 11 - r);
  return passIf(s[12] == check);
}

// ---- Sweden ----

ValidationResult validatePersonnummer(std::string_view text) {
  std::string d = digitsOnly(text);
  // The century is dropped because the Luhn sum covers only the last ten digits.
  if (d.size() == 12) d.erase(0, 2);
  if (d.size() != 10) return VR::Invalid;
  std::string_view v = d;
  const int64_t yy = Number(v.substr(0, 2));
  const int64_t mm = Number(v.substr(2, 2));
  int64_t dd = Number(v.substr(4, 2));
  if (mm < 1 || mm > 12) return VR::Invalid;
  // Days 61 to 91 stand for 1 to 31.
  if (dd > 60) dd -= 60;
  // With the century unknown, a day that fits either one is accepted. This matters only for 29
  // February of year 00, which exists in 2000 but not in 1900.
  if (dd < 1 || (dd > daysInMonth(1900 + yy, mm) && dd > daysInMonth(2000 + yy, mm))) {
    return VR::Invalid;
  }
  return passIf(luhnValid(v));
}

// ---- Brazil ----

ValidationResult validateCPF(std::string_view text) {
  std::string d = digitsOnly(text);
  // Eleven equal digits satisfy both check digits, so they must be excluded by hand.
  if (d.size() != 11 || allSameDigit(d)) return VR::Invalid;
  // Computes the check digit that follows the first count digits, with weights from count + 1 down
  // to 2. A remainder of 10 becomes 0: 123456789 sums to 210, and 2100 % 11 = 10 gives 0. The
  // second call includes the first check digit and gives 9.
  auto check = [&](size_t count) {
    int sum = 0;
    for (size_t i = 0; i < count; ++i) sum += DigitAt(d, i) * static_cast<int>(count + 1 - i);
    return sum * 10 % 11 % 10;
  };
  return passIf(check(9) == DigitAt(d, 9) && check(10) == DigitAt(d, 10));
}

// ---- European VAT numbers ----

namespace {

ValidationResult VatAustria(std::string_view s) {
  if (s.size() != 11 || !AllDigits(s.substr(3))) return VR::Invalid;
  int sum = 0;
  for (size_t i = 0; i < 7; ++i) {
    int d = DigitAt(s, 3 + i);
    if (i % 2 == 1) {
      d *= 2;
      sum += d / 10 + d % 10;
    } else {
      sum += d;
    }
  }
  // A constant 4 is added before the complement: 1234567 sums to 31, and 35 gives check digit 5.
  return passIf((10 - (sum + 4) % 10) % 10 == DigitAt(s, 10));
}

ValidationResult VatSwitzerland(std::string_view s) {
  // Keeping only digits drops a suffix such as MWST.
  std::string d = digitsOnly(s.substr(3));
  if (d.size() != 9) return VR::Invalid;
  static constexpr int kWeights[8] = {5, 4, 3, 2, 7, 6, 5, 4};
  int sum = 0;
  for (size_t i = 0; i < 8; ++i) sum += DigitAt(d, i) * kWeights[i];
  const int r = sum % 11;
  // For r = 1 this is 10, which no digit equals, so such numbers fail.
  const int check = r == 0 ? 0 : 11 - r;
  return passIf(check == DigitAt(d, 8));
}

ValidationResult VatSpain(std::string_view s) {
  if (s.size() != 11) return VR::Invalid;
  std::string_view rest = s.substr(2);
  const char c = s[2];
  if (IsDigit(c)) return validateDNI(rest);
  if (c == 'K' || c == 'L' || c == 'M') return validateNIFKLM(rest);
  if (c == 'X' || c == 'Y' || c == 'Z') return validateNIE(rest);
  return validateCIF(rest);
}

ValidationResult VatBritain(std::string_view s) {
  if (s.size() != 11 && s.size() != 14) return VR::Invalid;
  int64_t sum = 0;
  for (size_t i = 0; i < 7; ++i) sum += DigitAt(s, 2 + i) * static_cast<int>(8 - i);
  // The last two of the nine digits are the check value. 1234567 sums to 112, so 82 passes
  // directly and 27 passes with the extra 55. Three more digits in the long form are not examined.
  sum += Number(s.substr(9, 2));
  return passIf(sum % 97 == 0 || (sum + 55) % 97 == 0);
}

ValidationResult VatSweden(std::string_view s) {
  // Ten digits under the Luhn check are followed by a fixed 01.
  if (s.size() != 14 || s.substr(12) != "01") return VR::Invalid;
  return passIf(luhnValid(s.substr(2, 10)));
}

ValidationResult VatNetherlands(std::string_view s) {
  if (s.size() != 14 || s[11] != 'B') return VR::Invalid;
  // The two characters after the B are not examined.
  return noneIf(AllDigits(s.substr(2, 9)));
}

ValidationResult VatGermany(std::string_view s) {
  if (s.size() != 11 || s[2] == '0') return VR::Invalid;
  // Unlike the other countries here, a wrong check digit gives Neutral, not Invalid.
  return Mod1110(s.substr(2, 8)) == DigitAt(s, 10) ? VR::Valid : VR::Neutral;
}

ValidationResult VatFrance(std::string_view s) {
  if (s.size() != 13 || !AllDigits(s.substr(4))) return VR::Invalid;
  std::string_view siren = s.substr(4);
  if (IsDigit(s[2]) && IsDigit(s[3])) {
    // For 123456789 the remainder is 39, and (12 + 117) % 97 makes the key 32.
    return passIf(Number(s.substr(2, 2)) == (12 + 3 * (Number(siren) % 97)) % 97);
  }
  // A key with a letter is not computed; only the nine digits after it are tested.
  return noneIf(luhnValid(siren));
}

ValidationResult VatBelgium(std::string_view s) {
  if (s.size() != 12) return VR::Invalid;
  // For 12345678 the remainder is 3, so the last two digits must be 94.
  return passIf(Number(s.substr(10, 2)) == 97 - Number(s.substr(2, 8)) % 97);
}

}  // namespace

ValidationResult validateEUVAT(std::string_view text) {
  const std::string u = upperAlnum(text);
  const std::string_view s = u;
  if (s.size() <= 9) return VR::Invalid;
  // ATU and CHE go first because their third letter would fail the digit test below.
  if (s.starts_with("ATU")) return VatAustria(s);
  if (s.starts_with("CHE")) return VatSwitzerland(s);
  const std::string_view prefix = s.substr(0, 2);
  const std::string_view rest = s.substr(2);
  if (prefix == "ES") return VatSpain(s);
  if (prefix == "IT") return validatePIVA(rest);
  if (prefix == "PT") return validateNIF(rest);
  // The British, German and Belgian checks do arithmetic on characters without testing them and
  // rely on this line. France and the Netherlands are exempt because their numbers may hold
  // letters, and they test their own digits.
  if (prefix != "FR" && prefix != "NL" && !AllDigits(rest)) return VR::Invalid;
  if (prefix == "GB" || prefix == "XI") return VatBritain(s);
  if (prefix == "SE") return VatSweden(s);
  if (prefix == "NL") return VatNetherlands(s);
  if (prefix == "DE") return VatGermany(s);
  if (prefix == "FR") return VatFrance(s);
  if (prefix == "BE") return VatBelgium(s);
  return VR::Invalid;
}

}  // namespace velisk::lite
