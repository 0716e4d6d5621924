#include "lite/recognizers/phone.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include "lite/core/label.h"
#include "lite/core/start_bytes.h"
#include "lite/recognizers/dates.h"
#include "lite/recognizers/digit_pattern.h"
#include "lite/recognizers/recognizers.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"
#include "lite/validators/validators.h"
#include "lite/validators/za_id.h"

// The library's compiled-in metadata, a PhoneMetadataCollection in
// protocol-buffer form: what it reads at start. The generated header that
// declares these is not installed.
namespace i18n::phonenumbers {
int metadata_size();
const void* metadata_get();
}  // namespace i18n::phonenumbers

namespace velisk::lite {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;
using re2::StringPiece;

// The regions of each locale ("" where it has fewer).
struct LocaleRegions {
  std::string_view locale;
  std::array<std::string_view, 2> regions;
};
constexpr std::array<LocaleRegions, 16> kLocaleRegions = {{
    {"es", {"ES", ""}},
    {"eu", {"ES", ""}},
    {"ca", {"ES", ""}},
    {"gl", {"ES", ""}},
    {"fr", {"FR", ""}},
    {"it", {"IT", ""}},
    {"sv", {"SE", ""}},
    {"de", {"DE", ""}},
    {"en", {"US", "GB"}},
    {"af", {"ZA", ""}},
    {"es_MX", {"MX", ""}},
    {"pt_BR", {"BR", ""}},
    {"pt_PT", {"PT", ""}},
    {"en_GB", {"GB", ""}},
    {"en_US", {"US", ""}},
    {"en_ZA", {"ZA", ""}},
}};

// The regions of kLocaleRegions, each once, in their order there; a
// region's number is its place in the list.
struct TableRegions {
  std::array<std::string_view, 2 * kLocaleRegions.size()> codes{};
  size_t size = 0;
};
constexpr TableRegions kTableRegions = [] {
  TableRegions t;
  for (const auto& [locale, regions] : kLocaleRegions) {
    for (std::string_view r : regions) {
      const auto end = t.codes.begin() + t.size;
      if (!r.empty() && std::find(t.codes.begin(), end, r) == end) t.codes[t.size++] = r;
    }
  }
  return t;
}();

// The most regions localeRegions gives: those of kLocaleRegions, each once.
constexpr size_t kMostRegions = kTableRegions.size;

// The number of a region of kLocaleRegions (not a constant for another).
constexpr uint8_t tableRegion(std::string_view code) {
  const auto end = kTableRegions.codes.begin() + kTableRegions.size;
  const auto at = std::find(kTableRegions.codes.begin(), end, code);
  if (at == end) throw "no region of the locale table";
  return static_cast<uint8_t>(at - kTableRegions.codes.begin());
}

constexpr uint8_t kUS = tableRegion("US"), kGB = tableRegion("GB"), kZA = tableRegion("ZA");

// A locale's length and bytes as one number, compared at once; 0 for one of
// more than seven bytes, which no locale of the table has.
constexpr uint64_t localeKey(std::string_view locale) {
  if (locale.size() > 7) return 0;
  uint64_t key = locale.size();
  for (char c : locale) key = key << 8 | static_cast<unsigned char>(c);
  return key;
}

// kLocaleRegions by the locales' keys and the regions' numbers; kNoRegion
// where a locale has fewer.
constexpr uint8_t kNoRegion = 0xff;
struct LocaleNumbers {
  uint64_t key;
  std::array<uint8_t, 2> regions;
};
constexpr auto kLocaleNumbers = [] {
  std::array<LocaleNumbers, kLocaleRegions.size()> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].key = localeKey(kLocaleRegions[i].locale);
    for (size_t k = 0; k < out[i].regions.size(); ++k) {
      const std::string_view r = kLocaleRegions[i].regions[k];
      out[i].regions[k] = r.empty() ? kNoRegion : tableRegion(r);
    }
  }
  return out;
}();

// kLocaleNumbers by their keys' hashes, each in the first free slot from
// its own: the entry's index, or -1 for a free slot.
constexpr size_t kLocaleSlots = 64;
constexpr size_t localeSlot(uint64_t key) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 58);
}
constexpr auto kLocaleIndex = [] {
  std::array<int8_t, kLocaleSlots> index{};
  index.fill(-1);
  for (size_t i = 0; i < kLocaleNumbers.size(); ++i) {
    size_t s = localeSlot(kLocaleNumbers[i].key);
    while (index[s] >= 0) s = (s + 1) % kLocaleSlots;
    index[s] = static_cast<int8_t>(i);
  }
  return index;
}();

// The regions localeRegions gives, by their numbers.
struct RegionNumbers {
  std::array<uint8_t, kMostRegions> at{};
  size_t size = 0;
  uint32_t added = 0;  // bit r: region r is in at
  void Add(uint8_t r) {
    if ((added >> r & 1) == 0) at[size++] = r, added |= uint32_t{1} << r;
  }
};
static_assert(kMostRegions <= 32);

RegionNumbers localeRegionNumbers(std::span<const std::string> locales) {
  RegionNumbers out;
  for (const std::string& locale : locales) {
    const uint64_t key = localeKey(locale);
    for (size_t s = localeSlot(key); kLocaleIndex[s] >= 0; s = (s + 1) % kLocaleSlots) {
      const auto& [tableKey, regions] = kLocaleNumbers[static_cast<size_t>(kLocaleIndex[s])];
      if (tableKey != key) continue;
      for (uint8_t r : regions) {
        if (r != kNoRegion) out.Add(r);
      }
      break;
    }
  }
  out.Add(kUS);
  out.Add(kGB);
  return out;
}

const auto kPhoneContext =
    std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
        "phone", "tel", "tél", "telefono", "teléfono", "telefone", "telefon", "mobile", "móvil",
        "movil", "cell", "fax", "whatsapp", "llamar", "contact", "selfoon", "telefoon", "faks"});

// The type and source of the findings, each looked up in the label table
// once rather than at every finding.
struct PhoneLabels {
  Label type{"PHONE"}, source{"phone"};
};

const PhoneLabels& phoneLabels() {
  static const PhoneLabels labels;
  return labels;
}

const RE2& legalBeforeRe() {
  static const RE2 re(
      R"((?i)(?:\b(?:reglamento|regulation|r[eè]glement|regolamento|regulamento|verordnung|)"
      R"(directiva|directive|direttiva|diretiva|richtlinie|ley(?:\s+org[aá]nica)?|)"
      R"(lei(?:\s+org[aâ]nica)?|loi(?:\s+organique)?|legge|gesetz|decreto(?:[\s-]+(?:ley|lei|legge))?|)"
      R"(decree|d[eé]cret|ordonnance|art[ií]culos?|articles?|articolo|artigo|artikel|arts?\.)|)"
      R"(\((?:ue|ce|cee|eu|ec|eec)\))\s*(?:\((?:ue|ce|cee|eu|ec|eec)\)\s*)?)"
      R"((?:(?:n\.?\s?[º°o]|nr|n[úu]m|no)\.?\s*)?$)");
  return re;
}

const RE2& zaNationalRe() {
  static const RE2 re(R"(^(?:\(0\d{2}\)|0\d{2})[ \-.]?\d{3}[ \-.]\d{4}$)");
  return re;
}

const RE2& yearNumberNumberRe() {
  static const RE2 re(R"(^(?:18|19|20)\d{2} ?/ ?\d{6} ?/ ?\d{2}$)");
  return re;
}

const RE2& numberOfYearRe() {
  static const RE2 re(R"(^(\d+)/((?:19|20)\d\d)$)");
  return re;
}

// A currency after an amount, perhaps after "de": what moneyAfterRe ends with.
constexpr std::string_view kCurrencyAfter =
    R"((?:de\s+)?(?:€|\$|£|eur\b|euros?\b|usd\b|gbp\b|chf\b|sek\b|zar\b|)"
    R"(rand\b|kr\b|d[oó]lares\b|dollars?\b|pounds?\b|libras\b|reais\b|francs?\b|francos\b|)"
    R"(kronor\b|coronas\b))";

const RE2& moneyAfterRe() {
  static const RE2 re(R"((?i)^(?:,\d{1,2})?\s*)" + std::string(kCurrencyAfter));
  return re;
}

const RE2& currencyBeforeRe() {
  static const RE2 re(R"((?i)(?:€|\$|£|\beur|\busd|\bgbp|\bchf|\bsek|\bzar)\s*$)");
  return re;
}

// What a reading by hand answers: where it would have to tell what a byte
// past ASCII is (a sign, a letter that folds to an ASCII one), the
// expression is asked.
enum class ByHand { No, Yes, Ask };

// Whether the character past ASCII at s[at] may stand for the ASCII letter
// in a case-insensitive expression: RE2 folds only the Kelvin sign to k and
// the long s to s; ó and Ó also stand for the o of "d[oó]lares". Out of
// line: the walks over ASCII that meet one are kept short.
[[gnu::noinline]] bool mayStandFor(std::string_view s, size_t at, char letter) {
  const std::string_view rest = s.substr(at);
  switch (letter) {
    case 'k':
      return rest.starts_with("\u212A");
    case 's':
      return rest.starts_with("\u017F");
    case 'o':
      return rest.starts_with("ó") || rest.starts_with("Ó");
    default:
      return false;
  }
}

// Whether the ASCII letters at s[i] are word, in either case; Ask where a
// character past ASCII that may stand for one of them is met.
ByHand lettersAt(std::string_view s, size_t i, std::string_view word) {
  for (size_t k = 0; k < word.size(); ++k) {
    if (i + k >= s.size()) return ByHand::No;
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (c >= 0x80) [[unlikely]] {
      return mayStandFor(s, i + k, word[k]) ? ByHand::Ask : ByHand::No;
    }
    if (kAsciiLowerBytes[c] != static_cast<unsigned char>(word[k])) return ByHand::No;
  }
  return ByHand::Yes;
}

// The ASCII spellings of the words of kCurrencyAfter, each of which ends
// at \b, grouped by their first letters.
constexpr std::string_view kCurrencyWords[] = {
    "chf",    "coronas", "dolares", "dollar", "dollars", "eur",    "euro",   "euros",
    "franc",  "francs",  "francos", "gbp",    "kr",      "kronor", "libras", "pound",
    "pounds", "rand",    "reais",   "sek",    "usd",     "zar"};

// For each byte, lowered, the words of kCurrencyWords it opens: [first, last).
constexpr auto kCurrencyOpens = [] {
  std::array<std::pair<uint8_t, uint8_t>, 256> opens{};
  for (size_t w = std::size(kCurrencyWords); w-- > 0;) {
    auto& [first, last] = opens[static_cast<unsigned char>(kCurrencyWords[w][0])];
    if (last == 0) last = static_cast<uint8_t>(w + 1);
    first = static_cast<uint8_t>(w);
  }
  return opens;
}();

// moneyAfterRe read by hand: after an optional comma and one or two
// digits, blanks and an optional "de" and blanks, "$" or a currency word.
ByHand moneyAfter(std::string_view after) {
  ByHand answer = ByHand::No;
  const auto note = [&](ByHand a) {
    if (a == ByHand::Yes || answer == ByHand::No) answer = a;
  };
  const auto blanksOver = [&](size_t i) {
    while (i < after.size() && isReSpace(after[i])) ++i;
    return i;
  };
  // A currency at i.
  const auto currencyAt = [&](size_t i) {
    if (i == after.size()) return;
    const auto c = static_cast<unsigned char>(after[i]);
    if (c == '$') return note(ByHand::Yes);
    if (c >= 0x80) [[unlikely]] {
      const std::string_view rest = after.substr(i);
      if (rest.starts_with("€") || rest.starts_with("£")) return note(ByHand::Yes);
      // Of the words only "kr", "kronor" and "sek" may open past ASCII.
      return note(mayStandFor(after, i, 'k') || mayStandFor(after, i, 's') ? ByHand::Ask
                                                                           : ByHand::No);
    }
    const auto [first, last] = kCurrencyOpens[kAsciiLowerBytes[c]];
    for (size_t w = first; w < last; ++w) {
      const std::string_view word = kCurrencyWords[w];
      const ByHand a = lettersAt(after, i, word);
      const size_t end = i + word.size();
      note(a == ByHand::Yes && end < after.size() && isReWord(after[end]) ? ByHand::No : a);
    }
  };
  size_t starts[3] = {0, 0, 0};
  size_t n = 1;
  if (after.size() >= 2 && after[0] == ',' && isDigit(after[1])) {
    starts[n++] = 2;
    if (after.size() >= 3 && isDigit(after[2])) starts[n++] = 3;
  }
  for (size_t k = 0; k < n && answer != ByHand::Yes; ++k) {
    const size_t i = blanksOver(starts[k]);
    currencyAt(i);
    const ByHand de = lettersAt(after, i, "de");
    if (de == ByHand::Ask) note(de);
    if (de == ByHand::Yes && i + 2 < after.size() && isReSpace(after[i + 2])) {
      currencyAt(blanksOver(i + 2));
    }
  }
  return answer;
}

// The codes of currencyBeforeRe.
constexpr std::string_view kCurrencyCodes[] = {"eur", "usd", "gbp", "chf", "sek", "zar"};

// currencyBeforeRe read by hand: before the blanks the text ends with "$"
// or a currency code after \b.
ByHand currencyBefore(std::string_view before) {
  size_t k = before.size();
  while (k > 0 && isReSpace(before[k - 1])) --k;
  if (k == 0) return ByHand::No;
  const auto last = static_cast<unsigned char>(before[k - 1]);
  if (last == '$') return ByHand::Yes;
  // The bytes a code may take: past ASCII, € and £, or a code spelt with the
  // long s or the Kelvin sign, which the expression is left to read.
  const size_t from = k > 9 ? k - 9 : 0;
  if (const std::string_view code(before.data() + from, k - from); !isAscii(code)) {
    const std::string_view rest(before.data(), k);
    if (rest.ends_with("€") || rest.ends_with("£")) return ByHand::Yes;
    if (code.find("\u017F") != std::string_view::npos ||
        code.find("\u212A") != std::string_view::npos) {
      return ByHand::Ask;
    }
    if (last >= 0x80) return ByHand::No;
  }
  if (k < 3) return ByHand::No;
  ByHand answer = ByHand::No;
  for (std::string_view code : kCurrencyCodes) {
    if (static_cast<unsigned char>(code.back()) != kAsciiLowerBytes[last]) continue;
    const ByHand a = lettersAt(before, k - 3, code);
    if (a == ByHand::Ask) answer = a;
    if (a == ByHand::Yes && (k == 3 || !isReWord(before[k - 4]))) return a;
  }
  return answer;
}

// \bR\s?$: the text ends with a word "R", perhaps before one blank.
bool randBefore(std::string_view before) {
  size_t k = before.size();
  if (k > 0 && isReSpace(before[k - 1])) --k;
  return k > 0 && before[k - 1] == 'R' && (k == 1 || !isReWord(before[k - 2]));
}

// The words of legalBeforeRe, each after \b; a capital stands for its
// letter or a letter past ASCII ("r[eè]glement"), a blank for \s+ and a
// dash for [\s-]+.
constexpr std::string_view kLegalWords[] = {
    "reglamento",   "regulation", "rEglement",    "regolamento", "regulamento",   "verordnung",
    "directiva",    "directive",  "direttiva",    "diretiva",    "richtlinie",    "ley",
    "ley orgAnica", "lei",        "lei orgAnica", "loi",         "loi organique", "legge",
    "gesetz",       "decreto",    "decreto-ley",  "decreto-lei", "decreto-legge", "decree",
    "dEcret",       "ordonnance", "artIculo",     "artIculos",   "article",       "articles",
    "articolo",     "artigo",     "artikel",      "art.",        "arts."};

// The brackets of legalBeforeRe, as the words above.
constexpr std::string_view kLegalBrackets[] = {"(ue)", "(ce)", "(cee)", "(eu)", "(ec)", "(eec)"};

// For each byte, the words of kLegalWords that end with it, as bits.
constexpr auto kLegalWordEnds = [] {
  std::array<uint64_t, 256> ends{};
  for (size_t w = 0; w < std::size(kLegalWords); ++w) {
    ends[static_cast<unsigned char>(kLegalWords[w].back())] |= uint64_t{1} << w;
  }
  return ends;
}();

// The bytes legalBeforeRe may end with before its last blanks, in either
// case: the last of a word, a bracket, a number sign or a dot, or a byte
// past ASCII.
constexpr auto kLegalLastBytes = [] {
  std::array<bool, 256> last{};
  for (size_t c = 0x80; c < last.size(); ++c) last[c] = true;
  for (char c : std::string_view(").orm")) last[static_cast<unsigned char>(c)] = true;
  for (std::string_view w : kLegalWords) last[static_cast<unsigned char>(w.back())] = true;
  for (size_t c = 'A'; c <= 'Z'; ++c) last[c] = last[c] || last[c + 32];
  return last;
}();

// legalBeforeRe read by hand, from the text's end back. Every part of the
// expression ends with a byte that is no blank, so of the places before a
// run of blanks only the run's start is kept; the places the word may end
// at are bits of a set. Ask where a byte past ASCII may stand for a letter.
class LegalBefore {
 public:
  explicit LegalBefore(std::string_view s) : s_(s) {}

  ByHand Answer() {
    if (s_.size() >= 64) return ByHand::Ask;
    const size_t end = blanksBefore(s_.size());
    if (end == 0 || !kLegalLastBytes[static_cast<unsigned char>(s_[end - 1])]) return ByHand::No;
    // Before the blanks at the end, perhaps a number sign and a dot, then
    // perhaps a bracket, each after blanks.
    uint64_t ends = uint64_t{1} << end;
    ends |= signsBefore(ends);
    ends |= bracketsBefore(ends);
    for (; ends != 0; ends &= ends - 1) {
      const auto p = static_cast<size_t>(std::countr_zero(ends));
      if (bracketOpens(p) != kNone || wordEndsAt(p)) return ByHand::Yes;
    }
    return ask_ ? ByHand::Ask : ByHand::No;
  }

 private:
  static constexpr size_t kNone = std::string_view::npos;

  size_t blanksBefore(size_t p) const {
    while (p > 0 && isReSpace(s_[p - 1])) --p;
    return p;
  }

  // Whether the byte before p is the unit u of a word of kLegalWords.
  bool unitBefore(size_t p, char u) {
    if (p == 0) return false;
    const auto c = static_cast<unsigned char>(s_[p - 1]);
    const auto want = kAsciiLowerBytes[static_cast<unsigned char>(u)];
    if (c >= 0x80) [[unlikely]] {
      // Only the Kelvin sign and the long s fold to ASCII letters.
      if (u != want || want == 'k' || want == 's') ask_ = true;
      return false;
    }
    return kAsciiLowerBytes[c] == want;
  }

  // Where word opens when it ends at p; kNone when it does not end there.
  size_t opens(size_t p, std::string_view word) {
    for (size_t k = word.size(); k-- > 0;) {
      const char u = word[k];
      if (u == ' ' || u == '-') {
        const auto gap = [&](char c) { return isReSpace(c) || (u == '-' && c == '-'); };
        if (p == 0 || !gap(s_[p - 1])) return kNone;
        while (p > 0 && gap(s_[p - 1])) --p;
      } else if (unitBefore(p, u)) {
        --p;
      } else {
        return kNone;
      }
    }
    return p;
  }

  // (?:n\.?\s?[º°o]|nr|n[úu]m|no)\.?, ending at places of ends: the places
  // before it and the blanks before it.
  uint64_t signsBefore(uint64_t ends) {
    uint64_t out = 0;
    const auto add = [&](size_t at) {
      if (at != kNone) out |= uint64_t{1} << blanksBefore(at);
    };
    for (; ends != 0; ends &= ends - 1) {
      const auto end = static_cast<size_t>(std::countr_zero(ends));
      for (size_t p : {end, end > 0 && s_[end - 1] == '.' ? end - 1 : kNone}) {
        if (p == kNone) continue;
        add(opens(p, "nr"));
        add(opens(p, "nUm"));
        if (!unitBefore(p, 'O')) continue;
        for (size_t q : {p - 1, p > 1 && isReSpace(s_[p - 2]) ? p - 2 : kNone}) {
          if (q == kNone) continue;
          add(opens(q, "n"));
          if (q > 0 && s_[q - 1] == '.') add(opens(q - 1, "n"));
        }
      }
    }
    return out;
  }

  // Where a bracket of kLegalBrackets opens that ends at p; kNone for none.
  size_t bracketOpens(size_t p) {
    if (p == 0 || s_[p - 1] != ')') return kNone;
    for (std::string_view b : kLegalBrackets) {
      if (const size_t at = opens(p, b); at != kNone) return at;
    }
    return kNone;
  }

  uint64_t bracketsBefore(uint64_t ends) {
    uint64_t out = 0;
    for (; ends != 0; ends &= ends - 1) {
      const size_t at = bracketOpens(static_cast<size_t>(std::countr_zero(ends)));
      if (at != kNone) out |= uint64_t{1} << blanksBefore(at);
    }
    return out;
  }

  // Whether a word of kLegalWords ends at p after \b.
  bool wordEndsAt(size_t p) {
    if (p == 0) return false;
    const auto last = static_cast<unsigned char>(s_[p - 1]);
    if (last >= 0x80) [[unlikely]] {  // perhaps the long s of "articleſ"
      ask_ = true;
      return false;
    }
    for (uint64_t w = kLegalWordEnds[kAsciiLowerBytes[last]]; w != 0; w &= w - 1) {
      const size_t at = opens(p, kLegalWords[std::countr_zero(w)]);
      if (at != kNone && (at == 0 || !isReWord(s_[at - 1]))) return true;
    }
    return false;
  }

  std::string_view s_;
  bool ask_ = false;
};

// ^\d{1,3}(?:\.\d{3})+$: groups of three digits after a dot, at least one,
// after one to three digits.
bool dotThousands(std::string_view s) {
  const size_t dot = s.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 3 || !allDigits(s.substr(0, dot))) {
    return false;
  }
  for (size_t i = dot; i < s.size(); i += 4) {
    if (i + 4 > s.size() || s[i] != '.' || !allDigits(s.substr(i + 1, 3))) return false;
  }
  return true;
}

const RE2& decimalCommaAfterRe() {
  static const RE2 re(R"(^,\d{2}(?:\D|$))");
  return re;
}

// decimalCommaAfterRe: a comma and two digits, then the text's end or a
// character other than a digit. A byte past ASCII there is left to the
// expression, which takes only a whole character of UTF-8 as one.
bool decimalCommaAfter(std::string_view after) {
  if (after.size() < 3 || after[0] != ',' || !isDigit(after[1]) || !isDigit(after[2])) {
    return false;
  }
  if (after.size() == 3) return true;
  const auto c = static_cast<unsigned char>(after[3]);
  if (c < 0x80) return !isDigit(after[3]);
  return RE2::PartialMatch(StringPiece(after.data(), after.size()), decimalCommaAfterRe());
}

bool found(const RE2& re, std::string_view s) {
  return RE2::PartialMatch(StringPiece(s.data(), s.size()), re);
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimAsciiSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

struct Counters {
  std::atomic<uint64_t> candidates{0}, parse{0}, valid{0}, possible{0};
};

Counters& counters() {
  static Counters c;
  return c;
}

// The phone-number library's parse, possibility and validity tests for
// digits, read from the library's own compiled-in metadata: the library
// matches its patterns with ICU, at thousands of instructions a question,
// and its singleton takes tens of millions to build. The patterns hold no
// back-references or look-arounds, so DigitPattern finds the same whole
// matches and ends of prefixes, and RE2 the same groups (leftmost first, as
// a backtracking matcher), in a fraction of that. Each step below is the
// library function it names.

// The fields of a protocol-buffer message, one by one, as the library's
// metadata holds them (its generated reader would need the protocol-buffer
// runtime, which this program does not link).
class WireFields {
 public:
  explicit WireFields(std::string_view message) : rest_(message) {}

  struct Field {
    uint32_t number = 0;
    uint32_t type = 0;       // 0: varint, 2: length-delimited, else skipped
    uint64_t value = 0;      // a varint's value
    std::string_view bytes;  // a length-delimited field's bytes
  };
  // The next field; false at the end of the message or at a malformed field.
  bool Next(Field* field) {
    uint64_t key = 0;
    if (!Varint(&key)) return false;
    field->number = static_cast<uint32_t>(key >> 3);
    field->type = static_cast<uint32_t>(key & 7);
    switch (field->type) {
      case 0:
        return Varint(&field->value);
      case 1:
        return skip(8);
      case 2: {
        uint64_t size = 0;
        if (!Varint(&size) || size > rest_.size()) return false;
        field->bytes = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return true;
      }
      case 5:
        return skip(4);
      default:
        return false;
    }
  }

  // Reads a varint from the front of the rest; false when it is cut short.
  bool Varint(uint64_t* value) {
    *value = 0;
    for (int shift = 0; shift < 64 && !rest_.empty(); shift += 7) {
      const auto byte = static_cast<uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      *value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

 private:
  bool skip(size_t n) {
    if (rest_.size() < n) return false;
    rest_.remove_prefix(n);
    return true;
  }

  std::string_view rest_;
};

// A value made on first use by any thread, make(slot) emplacing it into an
// empty std::optional<T>; later uses read it with one atomic load (where
// std::call_once calls into the thread library each time).
template <class T>
class Once {
 public:
  template <class Make>
  const T& Get(Make&& make) const {
    if (const T* ready = ready_.load(std::memory_order_acquire)) return *ready;
    std::call_once(once_, [&] {
      make(value_);
      ready_.store(&*value_, std::memory_order_release);
    });
    return *value_;
  }

 private:
  mutable std::once_flag once_;
  mutable std::optional<T> value_;
  mutable std::atomic<const T*> ready_{nullptr};
};

// A text as DigitPattern reads it, kept for the next question on the same
// bytes (at most DigitPattern::kLongest of them).
class ReadText {
 public:
  const DigitPattern::Text& Of(std::string_view text) {
    if (!read_ || text != std::string_view(of_.data(), size_)) {
      read_.emplace(text);
      size_ = std::min(text.size(), of_.size());
      std::copy_n(text.begin(), size_, of_.begin());
    }
    return *read_;
  }

 private:
  std::array<char, DigitPattern::kLongest> of_;
  size_t size_ = 0;
  std::optional<DigitPattern::Text> read_;
};

// One of the library's patterns: a pattern of digits alone is compared as it
// stands, one that DigitPattern reads is matched by it (read when first
// asked), and the rest by RE2 (compiled when first asked), as are the
// questions DigitPattern cannot answer: the groups of a match, and the end of
// a prefix when a match may end at several places.
class LazyPattern {
 public:
  // groups: whether matches read the pattern's groups.
  void Set(std::string_view pattern, bool groups = false) {
    pattern_ = pattern;
    groups_ = groups;
    literal_ = !pattern.empty() && allDigits(pattern);
  }
  std::string_view pattern() const { return pattern_; }

  // The number of groups; -1 when RE2 does not take the pattern.
  int Groups() const {
    if (literal_) return 0;
    const RE2& re = compiled();
    return re.ok() ? re.NumberOfCapturingGroups() : -1;
  }

  // Whether the pattern matches the whole text (ANCHOR_BOTH, the library's
  // FullMatch) or a prefix of it (ANCHOR_START, its Consume); groups[0] gets
  // the match and the n - 1 after it the pattern's groups. nullopt when RE2
  // does not take the pattern.
  // read holds the text as DigitPattern reads it, kept from one question on
  // the same text to the next.
  std::optional<bool> Match(std::string_view text, RE2::Anchor anchor, StringPiece* groups, int n,
                            ReadText& read) const {
    if (literal_) {
      const bool match = anchor == RE2::ANCHOR_BOTH ? text == pattern_ : text.starts_with(pattern_);
      if (match && n > 0) groups[0] = StringPiece(text.data(), pattern_.size());
      return match;
    }
    if (const DigitPattern* digits = digitPattern();
        digits != nullptr && n <= 1 && text.size() <= DigitPattern::kLongest) {
      const uint32_t ends = digits->Ends(read.Of(text));
      if (anchor == RE2::ANCHOR_BOTH) {
        const bool match = (ends >> text.size() & 1) != 0;
        if (match && n > 0) groups[0] = StringPiece(text.data(), text.size());
        return match;
      }
      if (ends == 0 || n == 0) return ends != 0;
      if (std::has_single_bit(ends)) {  // the one end any matcher finds
        groups[0] = StringPiece(text.data(), static_cast<size_t>(std::countr_zero(ends)));
        return true;
      }
    }
    const RE2& re = compiled();
    if (!re.ok()) return std::nullopt;
    return re.Match(StringPiece(text.data(), text.size()), 0, text.size(), anchor, groups, n);
  }

 private:
  const DigitPattern* digitPattern() const {
    if (groups_) return nullptr;
    const std::optional<DigitPattern>& digits =
        digits_.Get([&](auto& slot) { slot.emplace(DigitPattern::Parse(pattern_)); });
    return digits ? &*digits : nullptr;
  }

  const RE2& compiled() const {
    return re_.Get([&](auto& slot) {
      RE2::Options options;
      options.set_never_capture(!groups_);
      options.set_log_errors(false);
      slot.emplace(StringPiece(pattern_.data(), pattern_.size()), options);
    });
  }

  std::string_view pattern_;  // in the library's metadata, which lives as long as the process
  bool groups_ = false;
  bool literal_ = false;
  Once<std::optional<DigitPattern>> digits_;
  Once<RE2> re_;
};

// The questions of one scoring to the patterns. Should RE2 refuse a pattern
// (it takes every one the library ships), the scoring is left to the library.
class Questions {
 public:
  [[gnu::always_inline]] bool Match(const LazyPattern& pattern, std::string_view text,
                                    RE2::Anchor anchor, StringPiece* groups = nullptr, int n = 0) {
    const std::optional<bool> match = pattern.Match(text, anchor, groups, n, read_);
    if (!match) refused_ = true;
    return match.value_or(false);
  }
  int Groups(const LazyPattern& pattern) {
    const int groups = pattern.Groups();
    if (groups < 0) refused_ = true;
    return groups;
  }
  void Refuse() { refused_ = true; }
  bool refused() const { return refused_; }

 private:
  bool refused_ = false;
  ReadText read_;
};

using Possibility = PhoneNumberUtil::ValidationResult;

// A PhoneNumberDesc: the pattern of one type of number and its lengths.
class NumberDesc {
 public:
  void Read(std::string_view message) {
    using Desc = i18n::phonenumbers::PhoneNumberDesc;
    WireFields fields(message);
    for (WireFields::Field f; fields.Next(&f);) {
      if (f.number == Desc::kNationalNumberPatternFieldNumber && f.type == 2) {
        pattern_.Set(f.bytes);
      } else if (f.number == Desc::kPossibleLengthFieldNumber) {
        readInts(f, &lengths_);
      } else if (f.number == Desc::kPossibleLengthLocalOnlyFieldNumber) {
        readInts(f, &localOnly_);
      }
    }
  }

  std::string_view pattern() const { return pattern_.pattern(); }

  // MatchNationalNumber: a whole match of the pattern, never of an empty one.
  bool PatternMatches(Questions& q, std::string_view number) const {
    return !pattern_.pattern().empty() && q.Match(pattern_, number, RE2::ANCHOR_BOTH);
  }

  // IsNumberMatchingDesc: one of the lengths listed (any, when none is) and
  // a whole match of the pattern.
  bool Matches(Questions& q, std::string_view nsn) const {
    const int length = static_cast<int>(nsn.size());
    if (!lengths_.empty() &&
        std::find(lengths_.begin(), lengths_.end(), length) == lengths_.end()) {
      return false;
    }
    return PatternMatches(q, nsn);
  }

  // TestNumberLength, of the general description: the lengths listed are in
  // order, and -1 alone means no number.
  Possibility Length(Questions& q, size_t size) const {
    if (lengths_.empty()) {  // the library reads past the end
      q.Refuse();
      return PhoneNumberUtil::INVALID_LENGTH;
    }
    const int length = static_cast<int>(size);
    if (lengths_.front() == -1) return PhoneNumberUtil::INVALID_LENGTH;
    if (std::find(localOnly_.begin(), localOnly_.end(), length) != localOnly_.end()) {
      return PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY;
    }
    if (lengths_.front() == length) return PhoneNumberUtil::IS_POSSIBLE;
    if (lengths_.front() > length) return PhoneNumberUtil::TOO_SHORT;
    if (lengths_.back() < length) return PhoneNumberUtil::TOO_LONG;
    return std::find(lengths_.begin() + 1, lengths_.end(), length) != lengths_.end()
               ? PhoneNumberUtil::IS_POSSIBLE
               : PhoneNumberUtil::INVALID_LENGTH;
  }

 private:
  // A repeated int32, packed or not.
  static void readInts(const WireFields::Field& f, std::vector<int>* out) {
    if (f.type == 0) out->push_back(static_cast<int>(static_cast<int32_t>(f.value)));
    if (f.type != 2) return;
    WireFields packed(f.bytes);
    for (uint64_t v = 0; packed.Varint(&v);)
      out->push_back(static_cast<int>(static_cast<int32_t>(v)));
  }

  LazyPattern pattern_;
  std::vector<int> lengths_, localOnly_;
};

// The groups of a national prefix that a transform rule may name.
constexpr int kMostPrefixGroups = 9;

// A region's PhoneMetadata (or a non-geographic entity's), as far as the
// steps below read it.
class RegionRules {
 public:
  explicit RegionRules(std::string_view message) {
    using Metadata = i18n::phonenumbers::PhoneMetadata;
    // The types GetNumberTypeHelper tests after the general description, the
    // common ones first: validity asks only whether one of them matches.
    constexpr std::array<int, 10> kTypes = {
        Metadata::kFixedLineFieldNumber,  Metadata::kMobileFieldNumber,
        Metadata::kTollFreeFieldNumber,   Metadata::kPremiumRateFieldNumber,
        Metadata::kSharedCostFieldNumber, Metadata::kPersonalNumberFieldNumber,
        Metadata::kVoipFieldNumber,       Metadata::kPagerFieldNumber,
        Metadata::kUanFieldNumber,        Metadata::kVoicemailFieldNumber};
    WireFields fields(message);
    for (WireFields::Field f; fields.Next(&f);) {
      const int number = static_cast<int>(f.number);
      if (f.type == 0) {
        if (number == Metadata::kCountryCodeFieldNumber) country_ = static_cast<int>(f.value);
        if (number == Metadata::kSameMobileAndFixedLinePatternFieldNumber) {
          sameMobileAndFixed_ = f.value != 0;
        }
      } else if (f.type != 2) {
        continue;
      } else if (number == Metadata::kLeadingDigitsFieldNumber) {
        hasLeadingDigits_ = true;
        leadingDigits_.Set(f.bytes);
      } else if (number == Metadata::kInternationalPrefixFieldNumber) {
        internationalPrefix_.Set(f.bytes);
      } else if (number == Metadata::kNationalPrefixForParsingFieldNumber) {
        nationalPrefix_.Set(f.bytes, true);
      } else if (number == Metadata::kNationalPrefixTransformRuleFieldNumber) {
        transformRule_ = f.bytes;
      } else if (number == Metadata::kGeneralDescFieldNumber) {
        general_.Read(f.bytes);
      } else if (const auto* at = std::find(kTypes.begin(), kTypes.end(), number);
                 at != kTypes.end()) {
        types_[static_cast<size_t>(at - kTypes.begin())].Read(f.bytes);
      }
    }
    countryDigits_ = std::to_string(country_);
  }

  // f(pattern) for each number pattern, the leading digits and the
  // international prefix.
  template <class F>
  void ForEachPattern(F&& f) const {
    f(general_.pattern());
    for (const NumberDesc& type : types_) f(type.pattern());
    f(leadingDigits_.pattern());
    f(internationalPrefix_.pattern());
  }

  int country() const { return country_; }
  // The calling code as written ("34").
  std::string_view countryDigits() const { return countryDigits_; }

  // TestNumberLength of a national number of that size.
  Possibility Length(Questions& q, size_t size) const { return general_.Length(q, size); }

  // Whether the number matches the general pattern, whatever its length.
  bool General(Questions& q, std::string_view number) const {
    return general_.PatternMatches(q, number);
  }

  // GetNumberTypeHelper finds a type for the national significant number:
  // it is valid for the region.
  bool KnowsType(Questions& q, std::string_view nsn) const {
    if (!general_.Matches(q, nsn)) return false;
    for (size_t i = 0; i < types_.size(); ++i) {
      // The library reads the mobile pattern only when it differs from the
      // fixed line's.
      if (i == kMobile && sameMobileAndFixed_) continue;
      if (types_[i].Matches(q, nsn)) return true;
    }
    return false;
  }

  // nullopt unless GetRegionCodeForNumberFromRegionList picks this region
  // for the number: its leading digits open it, or, without leading digits,
  // it knows its type. Else whether the number is valid for it, which a
  // region claimed by its type is without asking again.
  std::optional<bool> ValidIfClaimed(Questions& q, std::string_view nsn) const {
    if (!hasLeadingDigits_) return KnowsType(q, nsn) ? std::optional(true) : std::nullopt;
    if (!q.Match(leadingDigits_, nsn, RE2::ANCHOR_START)) return std::nullopt;
    return KnowsType(q, nsn);
  }

  // ParsePrefixAsIdd: the number after the region's international prefix,
  // unless a 0 follows it; nullopt when it does not open with one.
  std::optional<std::string_view> AfterInternationalPrefix(Questions& q,
                                                           std::string_view number) const {
    StringPiece match;
    if (!q.Match(internationalPrefix_, number, RE2::ANCHOR_START, &match, 1)) return std::nullopt;
    const std::string_view rest = number.substr(match.size());
    if (!rest.empty() && rest.front() == '0') return std::nullopt;
    return rest;
  }

  // MaybeStripNationalPrefixAndCarrierCode: drops the national prefix for
  // parsing that opens the number (or puts the transform rule in its place)
  // unless the number matched the general pattern and would then no longer.
  void StripNationalPrefix(Questions& q, std::string* number) const {
    if (number->empty() || nationalPrefix_.pattern().empty()) return;
    const int groups = q.Groups(nationalPrefix_);
    if (groups < 0 || groups > kMostPrefixGroups) {
      q.Refuse();
      return;
    }
    std::array<StringPiece, kMostPrefixGroups + 1> m;
    if (!q.Match(nationalPrefix_, *number, RE2::ANCHOR_START, m.data(), groups + 1)) return;
    const bool viable = General(q, *number);
    // The library takes the second group for the part to transform, or the
    // first when there is one only.
    const StringPiece captured = groups >= 2 ? m[2] : groups == 1 ? m[1] : StringPiece();
    std::string stripped;
    if (!transformRule_.empty() && !captured.empty() &&
        !transform(q, m.data(), groups, &stripped)) {
      return;
    }
    stripped.append(*number, m[0].size());
    if (viable && !General(q, stripped)) return;
    *number = std::move(stripped);
  }

 private:
  static constexpr size_t kMobile = 1;  // in types_

  // The transform rule with each "$n" replaced by group n, as ICU's
  // replaceFirst reads it (the longest run of digits that names a group);
  // anything but digits and group names is left to the library.
  bool transform(Questions& q, const StringPiece* m, int groups, std::string* out) const {
    const std::string_view rule = transformRule_;
    for (size_t i = 0; i < rule.size();) {
      if (isDigit(rule[i])) {
        out->push_back(rule[i++]);
        continue;
      }
      int group = 0;
      size_t j = i + 1;
      while (rule[i] == '$' && j < rule.size() && isDigit(rule[j]) &&
             group * 10 + (rule[j] - '0') <= groups) {
        group = group * 10 + (rule[j++] - '0');
      }
      if (j == i + 1) {
        q.Refuse();
        return false;
      }
      out->append(m[group].data(), m[group].size());
      i = j;
    }
    return true;
  }

  int country_ = 0;
  std::string countryDigits_;
  bool hasLeadingDigits_ = false;
  bool sameMobileAndFixed_ = false;
  LazyPattern leadingDigits_, internationalPrefix_, nationalPrefix_;
  std::string_view transformRule_;
  NumberDesc general_;
  std::array<NumberDesc, 10> types_;
};

// A region's PhoneMetadata message, its code and calling code read at once
// and the rest when first asked (most regions are never asked).
class RegionEntry {
 public:
  explicit RegionEntry(std::string_view message) : message_(message) {
    using Metadata = i18n::phonenumbers::PhoneMetadata;
    WireFields fields(message);
    for (WireFields::Field f; fields.Next(&f);) {
      const int number = static_cast<int>(f.number);
      if (number == Metadata::kIdFieldNumber && f.type == 2) id_ = f.bytes;
      if (number == Metadata::kCountryCodeFieldNumber && f.type == 0) {
        country_ = static_cast<int>(f.value);
      }
      if (number == Metadata::kMainCountryForCodeFieldNumber && f.type == 0) main_ = f.value != 0;
    }
  }

  std::string_view id() const { return id_; }
  int country() const { return country_; }
  bool main() const { return main_; }

  const RegionRules& rules() const {
    return rules_.Get([&](auto& slot) { slot.emplace(message_); });
  }

 private:
  std::string_view message_, id_;
  int country_ = 0;
  bool main_ = false;
  Once<RegionRules> rules_;
};

// The library's compiled-in metadata, by region and by calling code, as its
// constructor files it.
class LibraryRules {
 public:
  static const LibraryRules& Get() {
    static const LibraryRules rules;
    return rules;
  }

  // The geographic region of that code ("US"); null when the library has none.
  const RegionEntry* Region(std::string_view id) const {
    const auto at =
        std::lower_bound(byId_.begin(), byId_.end(), id,
                         [](const RegionEntry* r, std::string_view v) { return r->id() < v; });
    return at != byId_.end() && (*at)->id() == id ? *at : nullptr;
  }
  // Region, of the region of kLocaleRegions with that number.
  const RegionEntry* TableRegion(uint8_t number) const { return tableRegions_[number]; }

  // The regions of the calling code, its main region first, then the others
  // in the metadata's order; empty for a code the library does not know.
  std::span<const RegionEntry* const> Code(int country) const {
    if (country <= 0 || static_cast<size_t>(country) >= codes_.size()) return {};
    return codes_[static_cast<size_t>(country)];
  }
  // The code's main region (the code is known).
  const RegionRules& Main(int country) const { return Code(country).front()->rules(); }

  template <class F>
  void ForEachRegion(F&& f) const {
    for (const RegionEntry& region : regions_) f(region.rules());
  }

  // IsValidNumber: valid for the region the library picks for the number,
  // the only one of its code or else the first that claims it.
  bool Valid(Questions& q, int country, std::string_view nsn) const {
    const auto regions = Code(country);
    if (regions.size() == 1) return regions.front()->rules().KnowsType(q, nsn);
    for (const RegionEntry* region : regions) {
      if (const std::optional<bool> valid = region->rules().ValidIfClaimed(q, nsn)) return *valid;
    }
    return false;
  }

 private:
  LibraryRules() {
    const std::string_view metadata(static_cast<const char*>(i18n::phonenumbers::metadata_get()),
                                    static_cast<size_t>(i18n::phonenumbers::metadata_size()));
    WireFields collection(metadata);
    for (WireFields::Field entry; collection.Next(&entry);) {
      if (entry.number != i18n::phonenumbers::PhoneMetadataCollection::kMetadataFieldNumber ||
          entry.type != 2) {
        continue;
      }
      const RegionEntry& region = regions_.emplace_back(entry.bytes);
      if (region.id() == "ZZ" || region.country() <= 0) continue;
      const auto code = static_cast<size_t>(region.country());
      if (code >= codes_.size()) codes_.resize(code + 1);
      auto& list = codes_[code];
      list.insert(region.main() ? list.begin() : list.end(), &region);
      if (region.id() != "001") byId_.push_back(&region);
    }
    std::sort(byId_.begin(), byId_.end(),
              [](const RegionEntry* a, const RegionEntry* b) { return a->id() < b->id(); });
    for (size_t i = 0; i < kTableRegions.size; ++i)
      tableRegions_[i] = Region(kTableRegions.codes[i]);
  }

  std::deque<RegionEntry> regions_;  // a deque adds in place: an entry holds a once-flag
  std::vector<std::vector<const RegionEntry*>> codes_;  // by calling code
  std::vector<const RegionEntry*> byId_;                // geographic regions, by code
  std::array<const RegionEntry*, kMostRegions> tableRegions_{};
};

constexpr size_t kMinNationalLength = 2, kMaxNationalLength = 17, kLongestCountryCode = 3;

// ExtractCountryCode: the shortest opening of the number that is a known
// calling code, dropped from it; 0 when there is none, as after a 0.
int extractCountryCode(const LibraryRules& rules, std::string* number) {
  if (number->empty() || number->front() == '0') return 0;
  int code = 0;
  for (size_t i = 1; i <= kLongestCountryCode && i <= number->size(); ++i) {
    code = code * 10 + ((*number)[i - 1] - '0');
    if (!rules.Code(code).empty()) {
      number->erase(0, i);
      return code;
    }
  }
  return 0;
}

enum class Extracted { ok, tooShortAfterIdd, invalidCountryCode };

// MaybeExtractCountryCode for digits, after a "+" (plus) or not: the calling
// code after the "+" or the region's international prefix, or the region's
// own code when the number reads better without it; 0 when none opens it.
Extracted maybeExtractCountryCode(Questions& q, const LibraryRules& rules,
                                  const RegionRules& region, bool plus, std::string* number,
                                  int* country) {
  *country = 0;
  bool international = plus;
  if (!plus) {
    if (const auto rest = region.AfterInternationalPrefix(q, *number)) {
      number->erase(0, number->size() - rest->size());
      international = true;
    }
  }
  if (international) {
    if (number->size() <= kMinNationalLength) return Extracted::tooShortAfterIdd;
    *country = extractCountryCode(rules, number);
    return *country != 0 ? Extracted::ok : Extracted::invalidCountryCode;
  }
  const std::string_view code = region.countryDigits();
  if (number->starts_with(code)) {
    std::string rest = number->substr(code.size());
    region.StripNationalPrefix(q, &rest);
    if ((!region.General(q, *number) && region.General(q, rest)) ||
        region.Length(q, number->size()) == PhoneNumberUtil::TOO_LONG) {
      *number = std::move(rest);
      *country = region.country();
    }
  }
  return Extracted::ok;
}

// ParseHelper for digits after an optional "+": the calling code and the
// national significant number (leading zeros and all) the library's parse
// gives; false where it fails, with nsn left as it was read so far.
bool readDigits(Questions& q, const LibraryRules& rules, std::string_view input,
                const RegionEntry* entry, int* country, std::string* nsn) {
  if (entry == nullptr) {
    q.Refuse();
    return false;
  }
  const RegionRules* region = &entry->rules();
  const bool plus = input.starts_with('+');
  const std::string_view digits = plus ? input.substr(1) : input;
  std::string& number = *nsn;
  number = digits;
  const Extracted extracted = maybeExtractCountryCode(q, rules, *region, plus, &number, country);
  if (extracted != Extracted::ok) {
    // After a "+" and no known code, the digits are read once more as
    // written without it.
    if (extracted != Extracted::invalidCountryCode || !plus) return false;
    number = digits;
    maybeExtractCountryCode(q, rules, *region, false, &number, country);
    if (*country == 0) return false;
  }
  // The rules of the code's main region read what follows a calling code.
  const RegionRules* rulesFor = region;
  if (*country != 0) {
    rulesFor = &rules.Main(*country);
  } else {
    *country = region->country();
  }
  if (number.size() < kMinNationalLength) return false;
  // A national prefix goes only when what is left has a length of the region.
  std::string rest = number;
  rulesFor->StripNationalPrefix(q, &rest);
  const Possibility length = rulesFor->Length(q, rest.size());
  if (length != PhoneNumberUtil::TOO_SHORT && length != PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY &&
      length != PhoneNumberUtil::INVALID_LENGTH) {
    number = std::move(rest);
  }
  return number.size() >= kMinNationalLength && number.size() <= kMaxNationalLength;
}

// The longest input read from the metadata: digits beyond the longest
// national number, a calling code and an international prefix.
constexpr size_t kLongestDigits = 24;

// A region to read numbers for: its code and its metadata (null where the
// library has none, or where only the library is asked).
struct ScoredRegion {
  std::string_view code;
  const RegionEntry* entry = nullptr;
};

// phoneLibraryScore from the metadata; nullopt for an input that is not
// digits after an optional "+", or when RE2 refuses a pattern.
std::optional<double> metadataScore(const std::string& input,
                                    std::span<const ScoredRegion> regions) {
  const bool international = !input.empty() && input.front() == '+';
  const std::string_view digits = std::string_view(input).substr(international ? 1 : 0);
  // The library takes no fewer digits after a "+", and no fewer than the
  // shortest national number without.
  if (digits.size() < 3 || digits.size() > kLongestDigits || !allDigits(digits)) {
    return std::nullopt;
  }
  const LibraryRules& rules = LibraryRules::Get();
  Questions q;
  uint64_t possible = 0, valid = 0;
  double best = 0;
  std::string nsn;
  for (const ScoredRegion& region : regions) {
    int country = 0;
    if (!readDigits(q, rules, input, region.entry, &country, &nsn)) {
      if (international) break;
      continue;
    }
    // IsPossibleNumberWithReason: the lengths of the code's main region.
    ++possible;
    const Possibility reason = rules.Main(country).Length(q, nsn.size());
    if (reason == PhoneNumberUtil::IS_POSSIBLE) {
      ++valid;
      if (rules.Valid(q, country, nsn)) {
        best = 0.55;  // no region can do better
        break;
      }
      best = 0.4;
    } else if (reason == PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY) {
      best = 0.4;
    }
    if (international) break;
  }
  if (q.refused()) return std::nullopt;
  Counters& n = counters();
  n.possible.fetch_add(possible, std::memory_order_relaxed);
  n.valid.fetch_add(valid, std::memory_order_relaxed);
  return best;
}

// The score of phoneLibraryScore; plain asks the library's own parse,
// possibility and validity tests, without the metadata.
double libraryScore(const std::string& input, std::span<const ScoredRegion> regions, bool plain) {
  Counters& n = counters();
  n.candidates.fetch_add(1, std::memory_order_relaxed);
  if (!plain) {
    if (const std::optional<double> score = metadataScore(input, regions)) return *score;
  }
  // The library's singleton look-up costs thousands of instructions a call.
  static const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  // A number in international form reads the same for every default region.
  const bool international = !input.empty() && input.front() == '+';
  double best = 0;
  for (const ScoredRegion& region : regions) {
    PhoneNumber number;
    n.parse.fetch_add(1, std::memory_order_relaxed);
    if (util.Parse(input, std::string(region.code), &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
      if (international) break;
      continue;
    }
    // The library documents the length check as more lenient than validity,
    // and a number possible only for local dialling as never valid: only an
    // IS_POSSIBLE number needs the slower validity test.
    n.possible.fetch_add(1, std::memory_order_relaxed);
    const auto reason = util.IsPossibleNumberWithReason(number);
    if (reason == PhoneNumberUtil::IS_POSSIBLE) {
      n.valid.fetch_add(1, std::memory_order_relaxed);
      if (util.IsValidNumber(number)) return 0.55;  // no region can do better
      best = 0.4;
    } else if (reason == PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY) {
      best = 0.4;
    }
    if (international) break;
  }
  return best;
}

}  // namespace

double phoneLibraryScore(const std::string& input, std::span<const std::string> regions) {
  std::vector<ScoredRegion> scored;
  for (const std::string& r : regions) scored.push_back({r, LibraryRules::Get().Region(r)});
  return libraryScore(input, scored, false);
}

double phoneLibraryScorePlain(const std::string& input, std::span<const std::string> regions) {
  const std::vector<ScoredRegion> scored(regions.begin(), regions.end());
  return libraryScore(input, scored, true);
}

std::vector<std::string> phoneLibraryPatterns() {
  std::vector<std::string> out;
  LibraryRules::Get().ForEachRegion([&](const RegionRules& region) {
    region.ForEachPattern([&](std::string_view pattern) {
      if (!pattern.empty()) out.emplace_back(pattern);
    });
  });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<PhoneExample> phoneLibraryExamples() {
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  std::vector<PhoneExample> out;
  const auto add = [&](const std::string& region, const PhoneNumber& example) {
    PhoneExample& e = out.emplace_back();
    e.region = region;
    util.Format(example, PhoneNumberUtil::E164, &e.international);
    util.Format(example, PhoneNumberUtil::NATIONAL, &e.national);
    std::erase_if(e.national, [](char c) { return !isDigit(c); });
  };
  std::set<std::string> regions;
  util.GetSupportedRegions(&regions);
  for (const std::string& region : regions) {
    std::set<PhoneNumberUtil::PhoneNumberType> types;
    util.GetSupportedTypesForRegion(region, &types);
    for (const auto type : types) {
      PhoneNumber example;
      if (util.GetExampleNumberForType(region, type, &example)) add(region, example);
    }
  }
  std::set<int> networks;
  util.GetSupportedGlobalNetworkCallingCodes(&networks);
  for (const int code : networks) {
    PhoneNumber example;
    if (util.GetExampleNumberForNonGeoEntity(code, &example)) add("001", example);
  }
  return out;
}

namespace {

// How phoneLibraryInput reads a byte: kept (a digit or "+"), a tab, or else
// dropped.
constexpr uint8_t kKept = 1, kTab = 2;
constexpr auto kInputBytes = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : std::string_view("0123456789+")) t[c] = kKept;
  t['\t'] = kTab;
  return t;
}();

}  // namespace

std::string phoneLibraryInput(std::string_view candidate) {
  // The kept bytes of the head are gathered first and the string is made at
  // its size: most inputs fit its own buffer.
  std::array<char, 32> kept;
  const std::string_view head = candidate.substr(0, kept.size()),
                         rest = candidate.substr(head.size());
  size_t n = 0;
  uint8_t seen = 0;
  for (char c : head) {
    const uint8_t b = kInputBytes[static_cast<unsigned char>(c)];
    kept[n] = c;
    n += b & kKept;
    seen |= b;
  }
  if ((seen & kTab) != 0 || rest.find('\t') != std::string_view::npos) {
    return std::string(candidate);
  }
  std::string out(kept.data(), n);
  if (!rest.empty()) out += phoneLibraryInput(rest);
  return out;
}

PhoneLibraryQuestions phoneLibraryQuestions() {
  const Counters& n = counters();
  return {n.candidates.load(), n.parse.load(), n.valid.load(), n.possible.load()};
}

std::vector<std::string> localeRegions(std::span<const std::string> locales) {
  const RegionNumbers numbers = localeRegionNumbers(locales);
  std::vector<std::string> out;
  out.reserve(numbers.size);
  for (size_t i = 0; i < numbers.size; ++i) out.emplace_back(kTableRegions.codes[numbers.at[i]]);
  return out;
}

bool NumberOfYear(std::string_view value, const base::Clock& clock) {
  const std::string_view v = trimAsciiSpace(value);
  StringPiece number, year;
  if (!RE2::FullMatch(StringPiece(v.data(), v.size()), numberOfYearRe(), &number, &year)) {
    return false;
  }
  if (number.size() >= 2 && number[0] == '0' && number[1] != '0') return false;
  const int y =
      (year[0] - '0') * 1000 + (year[1] - '0') * 100 + (year[2] - '0') * 10 + (year[3] - '0');
  return y <= LocalYear(clock) + 1;
}

bool NumberOfYear(std::string_view value) { return NumberOfYear(value, base::SystemClock()); }

bool zaIDShaped(std::string_view value) {
  std::array<char, 13> digits;
  if (value.size() < digits.size()) return false;
  size_t n = 0;
  for (char c : value) {
    if (c >= '0' && c <= '9') {
      if (n == digits.size()) return false;
      digits[n++] = c;
    } else if (c != ' ' && c != '-') {
      return false;
    }
  }
  return n == digits.size() && zaIDValid(std::string_view(digits.data(), n));
}

bool legalReferenceBefore(std::string_view before) {
  const ByHand answer = LegalBefore(before).Answer();
  return answer == ByHand::Yes || (answer == ByHand::Ask && found(legalBeforeRe(), before));
}

bool amountAround(std::string_view text, size_t start, size_t end) {
  const std::string_view after = text.substr(end, 24);
  const size_t from = start >= 8 ? start - 8 : 0;
  const std::string_view before = text.substr(from, start - from);
  const ByHand money = moneyAfter(after);
  if (money == ByHand::Yes || (money == ByHand::Ask && found(moneyAfterRe(), after))) return true;
  const ByHand currency = currencyBefore(before);
  if (currency == ByHand::Yes || (currency == ByHand::Ask && found(currencyBeforeRe(), before)) ||
      randBefore(before)) {
    return true;
  }
  // Both shapes below need a comma right after the candidate.
  return after.starts_with(',') && dotThousands(text.substr(start, end - start)) &&
         decimalCommaAfter(after);
}

namespace {

// How notAPhone's walk over the fields reads a byte: one that ends a field
// (" \t()"), a date separator, one that may be or open a letter (an ASCII
// letter, any byte past ASCII), or another.
enum class FieldByte : uint8_t { Other, End, Separator, Letter };

constexpr auto kFieldBytes = [] {
  std::array<FieldByte, 256> t{};
  for (unsigned char c : std::string_view(" \t()")) t[c] = FieldByte::End;
  for (unsigned char c : std::string_view("/.-")) t[c] = FieldByte::Separator;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = FieldByte::Letter;
  for (size_t c = 0x80; c < t.size(); ++c) t[c] = FieldByte::Letter;
  return t;
}();

}  // namespace

bool notAPhone(std::string_view text, size_t start, size_t end, const base::Clock& clock) {
  const std::string_view candidate = text.substr(start, end - start);
  for (size_t i = 0; i < candidate.size();) {
    size_t fieldEnd = i;
    int separators = 0;
    bool letter = false;
    for (; fieldEnd < candidate.size(); ++fieldEnd) {
      const FieldByte b = kFieldBytes[static_cast<unsigned char>(candidate[fieldEnd])];
      if (b == FieldByte::End) break;
      separators += b == FieldByte::Separator;
      letter = letter || b == FieldByte::Letter;
    }
    const std::string_view field = candidate.substr(i, fieldEnd - i);
    // Without a letter only the numeric date shapes apply, and each has
    // exactly two separators and at most ten bytes.
    const bool mayBeDate = letter || (separators == 2 && field.size() <= 10);
    if (!field.empty() && mayBeDate && IsDate(field, clock)) return true;
    i = fieldEnd + 1;
  }
  // A number of a year and the year/number/number shape both hold a slash.
  if (candidate.find('/') != std::string_view::npos &&
      (NumberOfYear(candidate, clock) || found(yearNumberNumberRe(), candidate))) {
    return true;
  }
  if (zaIDShaped(candidate)) return true;
  return amountAround(text, start, end);
}

namespace {

// The bytes of [\d \t().\-/], by table: the candidate scan asks it of every
// byte after a digit.
constexpr auto kCandidateBytes = [] {
  std::array<bool, 256> in{};
  for (unsigned char c : std::string_view("0123456789 \t().-/")) in[c] = true;
  return in;
}();

bool candidateByte(char c) { return kCandidateBytes[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<TextRange> nextPhoneCandidate(std::string_view text, size_t pos) {
  const size_t n = text.size();
  for (size_t from = pos; from < n;) {
    // The first digit p at or after from, and the earliest start at or after
    // from that reaches it: an optional "+", then an optional "(". No start
    // before p reaches a later digit.
    const size_t p = digitAtOrAfter(text, from);
    if (p == n) break;
    size_t s = p;
    if (s > from && text[s - 1] == '(') --s;
    if (s > from && text[s - 1] == '+') --s;
    // The run of candidate bytes after p, and the last digit in it with at
    // least five bytes between p and itself: the greedy repetition backs off
    // to it.
    size_t q = p + 1;
    while (q < n && candidateByte(text[q])) ++q;
    size_t end = q;
    while (end > p + 6 && !isDigit(text[end - 1])) --end;
    if (end > p + 6) return TextRange{s, end};
    // Every start before q reaches the same q, so none of them matches.
    from = q;
  }
  return std::nullopt;
}

namespace {

// The regions Recognize reads a text's numbers with: those of its locales,
// then ZA if they lack it, as a South-African national shape is also read
// for ZA. Their metadata is looked up for the first number read.
class TextRegions {
 public:
  explicit TextRegions(std::span<const std::string> locales)
      : numbers_(localeRegionNumbers(locales)), own_(numbers_.size) {
    numbers_.Add(kZA);
  }

  bool hasZA() const { return numbers_.size == own_; }

  // The locales' regions, then ZA with withZA.
  std::span<const ScoredRegion> Get(bool withZA) {
    if (!looked_) {
      for (size_t i = 0; i < numbers_.size; ++i) {
        const uint8_t r = numbers_.at[i];
        regions_[i] = {kTableRegions.codes[r], LibraryRules::Get().TableRegion(r)};
      }
      looked_ = true;
    }
    return std::span<const ScoredRegion>(regions_.data(), withZA ? numbers_.size : own_);
  }

 private:
  RegionNumbers numbers_;
  size_t own_;
  bool looked_ = false;
  std::array<ScoredRegion, kMostRegions> regions_;
};

}  // namespace

// The legal-reference expression, asked only where the reading by hand
// meets a byte past ASCII, is compiled with the recognizer, not in a text.
PhoneRecognizer::PhoneRecognizer(const base::Clock& clock) : clock_(&clock) { legalBeforeRe(); }

std::vector<Finding> PhoneRecognizer::Recognize(const Scan& scan) const {
  const std::string_view text = scan.text();
  std::vector<Finding> out;
  TextRegions regions(scan.locales());
  const bool hasZA = regions.hasZA();
  // The library's answer depends only on its input and the regions, so a
  // number written several times in the text, in any layout, is parsed once.
  std::unordered_map<std::string, double> scores[2];  // [0]: regions, [1]: withZA
  // Phones are kept as spans first and made findings at their final count.
  struct Hit {
    size_t start, end;
    double score;
  };
  std::vector<Hit> hits;
  size_t pos = 0;
  while (const std::optional<TextRange> c = nextPhoneCandidate(text, pos)) {
    const size_t start = c->start, end = c->end;
    pos = end;
    const std::string_view cand = text.substr(start, end - start);
    const auto digits =
        std::count_if(cand.begin(), cand.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits < 7 || digits > 15 ||
        !wholeWords(text, static_cast<int64_t>(start), static_cast<int64_t>(end))) {
      continue;
    }
    const size_t from = start >= 48 ? start - 48 : 0;
    const std::string_view before = text.substr(from, start - from);
    if (legalReferenceBefore(before)) continue;
    if (notAPhone(text, start, end, *clock_)) continue;

    // The South-African national shape opens with "0" or "(0".
    const bool za =
        !hasZA && (cand.starts_with('0') || cand.starts_with("(0")) && found(zaNationalRe(), cand);
    auto [cached, fresh] = scores[za].try_emplace(phoneLibraryInput(cand), 0.0);
    if (fresh) cached->second = libraryScore(cached->first, regions.Get(za), false);
    if (cached->second != 0) hits.push_back({start, end, cached->second});
  }
  out.reserve(hits.size());
  const PhoneLabels& labels = phoneLabels();
  for (const Hit& h : hits) {
    Finding f;
    f.Type = labels.type;
    f.Start = static_cast<int64_t>(h.start);
    f.End = static_cast<int64_t>(h.end);
    f.Text = text.substr(h.start, h.end - h.start);
    f.Score = h.score;
    f.Source = labels.source;
    f.triggers = kPhoneContext;
    out.push_back(std::move(f));
  }
  return out;
}

RecognizerPtr newPhoneRecognizer() { return std::make_unique<PhoneRecognizer>(); }

}  // namespace velisk::lite
