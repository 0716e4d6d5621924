/*
 * Answers questions about characters from ICU's property tables, and maps, normalises and splits
 * UTF-8 strings with them. The string functions step by the length of each decoded rune, so an
 * invalid byte is passed over rather than ending the walk. The case mappings share mapEach, and
 * both normalisation forms share normalize, which hands back its input when it cannot do the work.
 * The normaliser instances are fetched on first use and then kept.
 */
#include "anonymize/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "base/utf8.h"

namespace velisk::anonymize {
namespace {

int8_t category(char32_t c) { return u_charType(static_cast<UChar32>(c)); }

// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves lower case alone. Higher bits
// survive, so no code point outside ASCII can land in the range.
bool asciiLetter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The result can differ in byte length: upper-casing the two-byte ı gives the one-byte I. Offsets
// into s therefore do not hold in the result.
template <class Map>
std::string mapEach(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    // Mapping the decoded U+FFFD instead would write three bytes in place of one and lose the
    // original byte.
    if (r.len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      out.push_back(s[i]);  // invalid byte
    } else {
      base::utf8::Append(out, map(r.cp));
    }
    i += r.len;
  }
  return out;
}

std::string normalize(const icu::Normalizer2* n, std::string_view s, bool* ok) {
  if (ok != nullptr) *ok = true;
  if (n == nullptr || !base::utf8::Valid(s)) {
    if (ok != nullptr) *ok = false;
    return std::string(s);
  }
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  UErrorCode err = U_ZERO_ERROR;
  n->normalizeUTF8(0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr,
                   err);
  // out may be partly written at this point, so the untouched input is returned instead.
  if (U_FAILURE(err)) {
    if (ok != nullptr) *ok = false;
    return std::string(s);
  }
  return out;
}

// An ICU normaliser instance, or nullptr when ICU cannot give it.
template <const icu::Normalizer2* (*Get)(UErrorCode&)>
const icu::Normalizer2* instance() {
  // Initialised once, even when several threads arrive together. A failure is remembered as well:
  // nullptr stays for the life of the process. ICU owns the instance, so it must not be deleted.
  static const icu::Normalizer2* n = [] {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* p = Get(err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  return n;
}

}  // namespace

WordClass wordClass(char32_t c) {
  if (c < 0x80) {
    if (asciiLetter(c)) return WordClass::kLetter;
    if (c >= '0' && c <= '9') return WordClass::kDigit;
    return WordClass::kOther;
  }
  if (isLetter(c)) return WordClass::kLetter;
  if (category(c) == U_DECIMAL_DIGIT_NUMBER) return WordClass::kDigit;
  return WordClass::kOther;
}

bool spacelessScript(char32_t c) {
  if (c < 0x0E00) return false;  // below Thai nothing is spaceless
  UErrorCode err = U_ZERO_ERROR;
  switch (uscript_getScript(static_cast<UChar32>(c), &err)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR:
      // A failed lookup counts as not spaceless.
      return U_SUCCESS(err);
    default:
      return false;
  }
}

bool hasSpacelessChar(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // ASCII bytes are skipped without decoding or a script lookup.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    base::utf8::Rune r = base::utf8::Decode(s, i);
    if (spacelessScript(r.cp)) return true;
    i += r.len;
  }
  return false;
}

bool isLetter(char32_t c) {
  if (c < 0x80) return asciiLetter(c);
  // The mask covers the five letter categories Lu, Ll, Lt, Lm and Lo in one test.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}
bool isUpper(char32_t c) {
  // Title case letters such as ǅ (Lt) are neither upper nor lower case here, though isLetter
  // accepts them.
  return c < 0x80 ? (c >= 'A' && c <= 'Z') : category(c) == U_UPPERCASE_LETTER;
}
bool isLower(char32_t c) {
  return c < 0x80 ? (c >= 'a' && c <= 'z') : category(c) == U_LOWERCASE_LETTER;
}
bool isDecimalDigit(char32_t c) {
  return c < 0x80 ? (c >= '0' && c <= '9') : category(c) == U_DECIMAL_DIGIT_NUMBER;
}
// U+0300 is the first nonspacing mark, so Latin text is answered without a table lookup; U+00AD
// plays the same part for format characters below.
bool isNonspacingMark(char32_t c) { return c >= 0x300 && category(c) == U_NON_SPACING_MARK; }
bool isFormatChar(char32_t c) { return c >= 0xAD && category(c) == U_FORMAT_CHAR; }
bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

char32_t simpleUpper(char32_t c) {
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}
char32_t simpleLower(char32_t c) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string upperSimple(std::string_view s) { return mapEach(s, simpleUpper); }
std::string lowerSimple(std::string_view s) { return mapEach(s, simpleLower); }

std::string nfc(std::string_view s, bool* ok) {
  return normalize(instance<icu::Normalizer2::getNFCInstance>(), s, ok);
}
std::string nfkd(std::string_view s, bool* ok) {
  return normalize(instance<icu::Normalizer2::getNFKDInstance>(), s, ok);
}

bool isNFC(std::string_view s) {
  const icu::Normalizer2* n = instance<icu::Normalizer2::getNFCInstance>();
  // False also means "could not tell", so it must not be read as proof that normalising would
  // change s.
  if (n == nullptr || !base::utf8::Valid(s)) return false;
  UErrorCode err = U_ZERO_ERROR;
  bool yes = n->isNormalizedUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), err);
  return U_SUCCESS(err) && yes;
}

std::string_view trimSpace(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    base::utf8::Rune r = base::utf8::Decode(s, a);
    if (!isWhiteSpace(r.cp)) break;  // an invalid byte decodes as U+FFFD, no space
    a += r.len;
  }
  size_t b = s.size();
  // Stopping at a keeps the length from going negative: a string of white space only gives an
  // empty view. The result points into s and lives no longer than it.
  while (b > a) {
    base::utf8::Rune r = base::utf8::DecodeLast(s, b);
    if (!isWhiteSpace(r.cp)) break;
    b -= r.len;
  }
  return s.substr(a, b - a);
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  // npos means that no field is open. The pieces are views into s, so its buffer must outlive
  // them.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    bool space = isWhiteSpace(r.cp);
    if (space && start != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += r.len;
  }
  // A field that runs to the end has no white space after it to close it.
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string normWS(std::string_view s) {
  std::string out;
  for (std::string_view f : fields(s)) {
    // Fields are never empty, so out is empty only before the first one: "\t a  b " becomes "a b"
    // with no blank at either end.
    if (!out.empty()) out.push_back(' ');
    out.append(f);
  }
  return out;
}

}  // namespace velisk::anonymize
