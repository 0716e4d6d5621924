#include "lite/text/fold.h"
#include "lite/text/ascii.h"
#include "lite/text/normalizer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace velisk::lite {
namespace {

// Folds one piece that holds non-ASCII bytes; false on a conversion error.
bool FoldPiece(std::string_view piece, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, piece.data(), static_cast<int32_t>(piece.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  icu::UnicodeString src;
  UChar* buf = src.getBuffer(len16);
  u_strFromUTF8(buf, len16, nullptr, piece.data(), static_cast<int32_t>(piece.size()), &status);
  src.releaseBuffer(len16);
  if (U_FAILURE(status)) return false;

  const icu::Normalizer2* nfd = NFDNormalizer();
  const icu::Normalizer2* nfc = NFCNormalizer();
  if (nfd == nullptr || nfc == nullptr) return false;
  icu::UnicodeString decomposed = nfd->normalize(src, status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    i += U16_LENGTH(c);
  }
  icu::UnicodeString composed = nfc->normalize(stripped, status);
  if (U_FAILURE(status)) return false;
  composed.toUTF8String(out);
  return true;
}

}  // namespace

std::string foldAccents(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  // Two ASCII bytes in a row are a normalisation boundary, so only the
  // stretches around non-ASCII bytes (with the base letter before them) go
  // through ICU.
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) ++j;
    if (j == text.size()) {
      out.append(text.substr(i));
      break;
    }
    size_t start = j > i ? j - 1 : j;  // keep the base letter with its marks
    out.append(text.substr(i, start - i));
    size_t end = j;
    while (end < text.size()) {
      if (static_cast<unsigned char>(text[end]) >= 0x80) {
        ++end;
      } else if (end + 1 < text.size() && static_cast<unsigned char>(text[end + 1]) >= 0x80) {
        end += 2;
      } else {
        break;
      }
    }
    if (!FoldPiece(text.substr(start, end - start), out)) return std::string(text);
    i = end;
  }
  return out;
}

std::string foldLower(std::string_view text) {
  std::string out;
  foldLowerInto(text, out);
  return out;
}

namespace {

// foldLower of a text holding non-ASCII bytes, through ICU.
void FoldLowerNonAscii(std::string_view text, std::string& out) {
  std::string folded = foldAccents(text);
  out.clear();
  out.reserve(folded.size());
  std::string_view s = folded;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    base::utf8::Rune r = base::utf8::Decode(s, i);
    if (r.cp == base::utf8::kReplacement && r.len == 1) {
      out.push_back(s[i]);  // invalid byte stays as it is
    } else {
      base::utf8::Append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
    }
    i += r.len;
  }
}

// The fold of each of U+0080 to U+00FF alone, by its UTF-8 (C2 80 to C3
// BF): none of them combines with what stands beside it, and none is a
// mark, so a text made of them and ASCII folds one character at a time.
struct Latin1Fold {
  char bytes[2];
  uint8_t len;
};

const std::array<Latin1Fold, 128>& Latin1Folds() {
  static const std::array<Latin1Fold, 128> table = [] {
    std::array<Latin1Fold, 128> t{};
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
      const char c[2] = {static_cast<char>(0xC2 + (i >> 6)), static_cast<char>(0x80 + (i & 63))};
      FoldLowerNonAscii(std::string_view(c, 2), out);
      t[i].len = static_cast<uint8_t>(out.size());  // 1 or 2 bytes
      std::copy(out.begin(), out.end(), t[i].bytes);
    }
    return t;
  }();
  return table;
}

// foldLower(text) into out when every character of text is ASCII or in
// U+0080 to U+00FF; false, out unspecified, when one is not.
bool FoldLowerLatin1(std::string_view text, std::string& out) {
  const std::array<Latin1Fold, 128>& folds = Latin1Folds();
  out.clear();
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      continue;
    }
    if ((c != 0xC2 && c != 0xC3) || i + 1 == n) return false;
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if ((next & 0xC0) != 0x80) return false;
    const Latin1Fold& f = folds[((c - 0xC2) << 6) | (next & 63)];
    out.append(f.bytes, f.len);
    ++i;
  }
  return true;
}

}  // namespace

void foldLowerInto(std::string_view text, std::string& out) {
  if (isAscii(text)) {
    out.assign(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return;
  }
  if (!FoldLowerLatin1(text, out)) FoldLowerNonAscii(text, out);
}

namespace {

bool LetterOrDigit(char32_t cp) {
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

}  // namespace

bool atWordBoundary(std::string_view text, int64_t start, int64_t end) {
  const int64_t n = static_cast<int64_t>(text.size());
  if (start > 0 && start <= n && isWordByte(static_cast<unsigned char>(text[start - 1]))) {
    return false;
  }
  if (end >= 0 && end < n && isWordByte(static_cast<unsigned char>(text[end]))) return false;
  return true;
}

bool wholeWords(std::string_view text, int64_t start, int64_t end) {
  const int64_t n = static_cast<int64_t>(text.size());
  if (start > 0 && start <= n) {
    base::utf8::Rune r = base::utf8::DecodeLast(text, static_cast<size_t>(start));
    if (LetterOrDigit(r.cp)) return false;
  }
  if (end >= 0 && end < n) {
    base::utf8::Rune r = base::utf8::Decode(text, static_cast<size_t>(end));
    if (LetterOrDigit(r.cp)) return false;
  }
  return true;
}

}  // namespace velisk::lite
