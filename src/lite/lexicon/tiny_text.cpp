/*
 * Brings UTF-8 text to the forms used as keys and answers case and script questions about code
 * points. The conversions try a byte pass over ASCII or Latin-1 text first and hand the rest to
 * ICU, so both paths must agree on what a given text becomes. ICU case mapping runs with the root
 * locale, which keeps keys independent of the machine's language settings.
 */
#include "lite/lexicon/tiny_text.h"
#include "lite/text/normalizer.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <array>

#include "base/utf8.h"

namespace velisk::lite {
namespace {

std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool asciiOnly(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string nfc(std::string_view s) {
  if (asciiOnly(s)) return std::string(s);
  const icu::Normalizer2* n = NFCNormalizer();
  // Validity is checked before the conversion, since fromUTF8 would put U+FFFD in place of
  // ill-formed bytes and the text would not come back unchanged.
  if (n == nullptr || !base::utf8::Valid(s)) return std::string(s);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  UErrorCode err = U_ZERO_ERROR;
  if (n->isNormalized(u, err) && U_SUCCESS(err)) return std::string(s);
  // ICU calls do nothing when handed a failed status, so one left by isNormalized has to be
  // cleared.
  err = U_ZERO_ERROR;
  icu::UnicodeString out = n->normalize(u, err);
  return U_SUCCESS(err) ? toUtf8(out) : std::string(s);
}

std::string toLower(std::string_view s) {
  if (asciiOnly(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string toUpper(std::string_view s) {
  if (asciiOnly(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

bool appendLatin1Lower(std::string_view s, std::string& out) {
  const size_t from = out.size();
  bool latin1 = true;
  // The buffer keeps the old bytes of out, the new ones go after them, and the returned count
  // becomes the length; returning from cuts a failed attempt off again. s must not point into out,
  // as growing may move its buffer.
  out.resize_and_overwrite(from + s.size(), [&](char* to, size_t) {
    latin1 = latin1LowerTo(s, to + from);
    return latin1 ? from + s.size() : from;
  });
  return latin1;
}

namespace {

// The key of s when it holds only ASCII and the Latin-1 letters of U+00C0 to
// U+00FF; false for any other text.
bool latin1Lower(std::string_view s, std::string& out) {
  out.clear();
  return appendLatin1Lower(s, out);
}

// latin1Lower with the first letter raised again, unless it is ß or ÿ,
// whose capitals lie beyond Latin-1: U+00E0 to U+00FE but U+00F7 by 0x20.
bool latin1Title(std::string_view s, std::string& out) {
  if (!latin1Lower(s, out)) return false;
  if (out.empty()) return true;
  const auto c = static_cast<unsigned char>(out[0]);
  if (c < 0x80) {
    if (c >= 'a' && c <= 'z') out[0] = static_cast<char>(c - 'a' + 'A');
    return true;
  }
  // A first byte beyond ASCII is 0xC3 here, and latin1LowerTo accepts it only together with its
  // second byte, so out[1] exists.
  const auto d = static_cast<unsigned char>(out[1]);
  if (d == 0x9F || d == 0xBF) return false;
  // For é the second byte 0xA9 becomes 0x89, which gives É; 0xB7 is the division sign, which has
  // no case.
  if (d >= 0xA0 && d != 0xB7) out[1] = static_cast<char>(d - 0x20);
  return true;
}

}  // namespace

// "E" followed by U+0301 fails the byte pass, is composed to É and then lower-cased to é, the same
// key that a composed É gets from the byte pass.
std::string nfcLower(std::string_view s) {
  std::string out;
  if (latin1Lower(s, out)) return out;
  return toLower(nfc(s));
}

std::string nfcTitle(std::string_view s) {
  std::string out;
  if (latin1Title(s, out)) return out;
  return nfc(titleCase(s));
}

// Cuts after the first code point, not the first byte, so "éCOLE" gives "École".
std::string titleCase(std::string_view s) {
  if (s.empty()) return {};
  auto r = base::utf8::Decode(s, 0);
  return toUpper(s.substr(0, r.len)) + toLower(s.substr(r.len));
}

bool letterBeyondAscii(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool markBeyondAscii(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool upperBeyondAscii(char32_t c) {
  auto t = u_charType(static_cast<UChar32>(c));
  return t == U_UPPERCASE_LETTER || t == U_TITLECASE_LETTER;
}

bool lowerBeyondAscii(char32_t c) {
  return u_charType(static_cast<UChar32>(c)) == U_LOWERCASE_LETTER;
}

// One code point in, one out: "ß" stays as it is rather than becoming "ss".
char32_t foldCase(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

int scriptOf(char32_t c) {
  UErrorCode err = U_ZERO_ERROR;
  UScriptCode sc = uscript_getScript(static_cast<UChar32>(c), &err);
  return U_SUCCESS(err) ? static_cast<int>(sc) : static_cast<int>(USCRIPT_INVALID_CODE);
}

bool latinBeyondAscii(char32_t c) { return scriptOf(c) == USCRIPT_LATIN; }

bool caselessScript(int script) {
  static constexpr std::array<int, 21> kScripts = {
      USCRIPT_HAN,     USCRIPT_HANGUL,     USCRIPT_HIRAGANA, USCRIPT_KATAKANA,  USCRIPT_ARABIC,
      USCRIPT_HEBREW,  USCRIPT_DEVANAGARI, USCRIPT_BENGALI,  USCRIPT_GURMUKHI,  USCRIPT_GUJARATI,
      USCRIPT_TAMIL,   USCRIPT_TELUGU,     USCRIPT_KANNADA,  USCRIPT_MALAYALAM, USCRIPT_SINHALA,
      USCRIPT_THAI,    USCRIPT_LAO,        USCRIPT_KHMER,    USCRIPT_MYANMAR,   USCRIPT_ETHIOPIC,
      USCRIPT_GEORGIAN};
  for (int s : kScripts)
    if (s == script) return true;
  return false;
}

// These four are in the list of caselessScript too, so a script that passes here also passes
// there.
bool cjkScript(int script) {
  return script == USCRIPT_HAN || script == USCRIPT_HANGUL || script == USCRIPT_HIRAGANA ||
         script == USCRIPT_KATAKANA;
}

bool startsUpper(std::string_view s) {
  if (s.empty()) return false;
  const auto c = static_cast<unsigned char>(s[0]);
  return c < 0x80 ? isUpperCp(c) : isUpperCp(base::utf8::Decode(s, 0).cp);
}

bool upperUnchanged(std::string_view s) {
  // An ASCII lower-case letter always changes; a text without one and
  // beyond ASCII needs the full mapping.
  bool ascii = true;
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return false;
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  // "É1" maps to itself and gives true, while "ß" becomes "SS" and gives false. Pure ASCII that
  // got this far, the empty text included, needs no ICU call.
  return ascii || toUpper(s) == s;
}

}  // namespace velisk::lite
