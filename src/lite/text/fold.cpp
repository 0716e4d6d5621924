#include "lite/text/fold.h"
#include "lite/text/ascii.h"
#include "lite/text/normalizer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/utf8.h"

namespace velisk::lite {
namespace {

// Folds one piece that holds non-ASCII bytes into out, each code point
// lower-cased when lower is set; false on a conversion error.
bool FoldPiece(std::string_view piece, bool lower, std::string& out) {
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
  if (!lower) {
    composed.toUTF8String(out);
    return true;
  }
  for (int32_t i = 0; i < composed.length();) {
    const UChar32 c = composed.char32At(i);
    base::utf8::Append(out, static_cast<char32_t>(u_tolower(c)));
    i += U16_LENGTH(c);
  }
  return true;
}

// Splits text into stretches of cheap characters, which fold one at a time,
// and pieces that must go through ICU. cheap_len(i) is the byte length of
// the cheap character at text[i], 0 for any other byte; there must be a
// normalisation boundary before every cheap character. A piece keeps the
// cheap character before it (the base of its marks) and single cheap
// characters between non-cheap ones. on_cheap(from, to) and on_piece(from,
// to) get the stretches in order; false from on_piece stops with false.
template <class CheapLen, class OnCheap, class OnPiece>
bool SplitForIcu(std::string_view text, CheapLen cheap_len, OnCheap on_cheap, OnPiece on_piece) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t j = i, last = i;
    for (size_t len; j < n && (len = cheap_len(j)) > 0; j += len) last = j;
    if (j == n) {
      on_cheap(i, n);
      break;
    }
    const size_t start = j > i ? last : j;  // keep the base letter with its marks
    on_cheap(i, start);
    size_t end = j;
    while (end < n) {
      const size_t len = cheap_len(end);
      if (len == 0) {
        ++end;
      } else if (end + len < n && cheap_len(end + len) == 0) {
        end += len;
      } else {
        break;
      }
    }
    if (!on_piece(start, end)) return false;
    i = end;
  }
  return true;
}

}  // namespace

std::string foldAccents(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  // Two ASCII bytes in a row are a normalisation boundary, so only the
  // stretches around non-ASCII bytes go through ICU.
  std::string out;
  out.reserve(text.size());
  const auto ascii_len = [&](size_t i) -> size_t {
    return static_cast<unsigned char>(text[i]) < 0x80 ? 1 : 0;
  };
  const auto copy = [&](size_t from, size_t to) { out.append(text.substr(from, to - from)); };
  const auto piece = [&](size_t from, size_t to) {
    return FoldPiece(text.substr(from, to - from), false, out);
  };
  if (!SplitForIcu(text, ascii_len, copy, piece)) return std::string(text);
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

// U+0080 to U+00FF at cp - 0x80, then U+2000 to U+20BF at cp - 0x2000 + 128.
using FoldTable = std::array<foldedChar, 128 + 192>;
FoldTable BuildFoldTable() {
  FoldTable t{};
  std::string utf8, folded;
  for (size_t i = 0; i < t.size(); ++i) {
    const char32_t cp =
        i < 128 ? static_cast<char32_t>(0x80 + i) : static_cast<char32_t>(0x2000 + i - 128);
    utf8.clear();
    base::utf8::Append(utf8, cp);
    FoldLowerNonAscii(utf8, folded);
    // A fold longer than its character has no entry: the table folds in
    // place, in no more bytes than it reads.
    if (folded.empty() || folded.size() > utf8.size()) continue;
    t[i].len = static_cast<uint8_t>(folded.size());
    t[i].space = u_isUWhiteSpace(static_cast<UChar32>(cp));
    std::copy(folded.begin(), folded.end(), t[i].fold);
  }
  return t;
}

// The table, built on first use; inlined into the loops that read it.
[[gnu::always_inline]] inline const FoldTable& FoldedChars() {
  static const FoldTable table = BuildFoldTable();
  return table;
}

// foldedAt with the table at hand.
[[gnu::always_inline]] inline const foldedChar* EntryAt(const FoldTable& table,
                                                        std::string_view text, size_t i,
                                                        size_t len) {
  if (i + len > text.size()) return nullptr;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const foldedChar* c = nullptr;
  if (len == 2 && (byte(i) == 0xC2 || byte(i) == 0xC3) && (byte(i + 1) & 0xC0) == 0x80) {
    c = &table[(byte(i) & 1u) << 6 | (byte(i + 1) & 0x3Fu)];
  } else if (len == 3 && byte(i) == 0xE2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x82 &&
             (byte(i + 2) & 0xC0) == 0x80) {
    c = &table[128 + ((byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu))];
  }
  return c != nullptr && c->len > 0 ? c : nullptr;
}

}  // namespace

void foldLowerInto(std::string_view text, std::string& out) {
  out.clear();
  const size_t n = text.size();
  if (foldLowerByTable(text, 0, n, out)) return;
  // ASCII and the characters with an entry fold one at a time (each has a
  // normalisation boundary before it); the rest goes through ICU.
  out.clear();
  const auto cheap_len = [&](size_t i) -> size_t {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    const size_t len = c < 0xE0 ? 2 : 3;
    return i + len <= n && foldedAt(text, i, len) != nullptr ? len : 0;
  };
  const auto by_table = [&](size_t from, size_t to) { foldLowerByTable(text, from, to, out); };
  const auto piece = [&](size_t from, size_t to) {
    return FoldPiece(text.substr(from, to - from), true, out);
  };
  // A piece that is not valid UTF-8 sends the whole text down the plain path,
  // which keeps the accents of invalid text and lower-cases it.
  if (!SplitForIcu(text, cheap_len, by_table, piece)) FoldLowerNonAscii(text, out);
}

const foldedChar* foldedAt(std::string_view text, size_t i, size_t len) {
  return EntryAt(FoldedChars(), text, i, len);
}

bool foldLowerByTable(std::string_view text, size_t from, size_t to, std::string& out) {
  // No fold is longer than its character, so the folds fit in the bytes
  // read; they are written in place and trimmed to what was written.
  bool read = true;
  const size_t old = out.size();
  out.resize_and_overwrite(old + (to - from), [&](char* begin, size_t) {
    char* w = begin + old;
    for (size_t i = from; i < to;) {
      // Eight ASCII bytes at a time: a capital is a byte from 'A' to 'Z',
      // lowered by its 0x20 bit.
      for (uint64_t block; to - i >= 8; i += 8, w += 8) {
        std::memcpy(&block, text.data() + i, 8);
        if ((block & (kEachByte * 0x80)) != 0) break;
        const uint64_t from_a = block + kEachByte * (0x80 - 'A');
        const uint64_t past_z = block + kEachByte * (0x80 - 'Z' - 1);
        block |= (from_a & ~past_z & (kEachByte * 0x80)) >> 2;
        std::memcpy(w, &block, 8);
      }
      if (i == to) break;
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        *w++ = static_cast<char>(kAsciiLowerBytes[c]);
        ++i;
        continue;
      }
      const size_t len = c < 0xE0 ? 2 : 3;
      const foldedChar* f = i + len <= to ? EntryAt(FoldedChars(), text, i, len) : nullptr;
      if (f == nullptr) {
        read = false;
        break;
      }
      w = std::copy_n(f->fold, f->len, w);
      i += len;
    }
    return static_cast<size_t>(w - begin);
  });
  return read;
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
