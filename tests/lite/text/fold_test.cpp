#include "lite/text/fold.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <random>
#include <vector>

#include "base/utf8.h"

namespace velisk::lite {
namespace {

TEST(Fold, AccentsAndCase) {
  EXPECT_EQ(foldAccents("\xc3\x89l \xc3\x91" "and\xc3\xba"), "El Nandu");  // Él Ñandú
  EXPECT_EQ(foldLower("\xc3\x89l \xc3\x91" "and\xc3\xba"), "el nandu");
  EXPECT_EQ(foldAccents("Stra\xc3\x9f" "e"), "Stra\xc3\x9f" "e");          // sharp s stays
  EXPECT_EQ(foldLower("GR\xc3\x9c\xc3\x9f" "EN"), "gru\xc3\x9f" "en");     // GRÜßEN
  EXPECT_EQ(foldAccents("plain ASCII text"), "plain ASCII text");
  // A combining mark after an ASCII letter goes with it.
  EXPECT_EQ(foldAccents("Jose\xcc\x81 y Mari\xcc\x81" "a"), "Jose y Maria");
  // Simple per-code-point lower-casing: the dotted capital I keeps one code point.
  EXPECT_EQ(foldLower("\xc4\xb0"), "i");
}

TEST(Fold, IntoAReusedBufferReplacesWhatItHeld) {
  // Longer, shorter, non-ASCII then ASCII, and invalid bytes, one buffer.
  std::string out = "left over from before";
  for (std::string_view in : {"A much longer TEXT than the buffer held so far",
                              "\xc3\x89L \xc3\x91U\xc3\xba", "Ab", "caf\xc3\xa9 \xff end", ""}) {
    foldLowerInto(in, out);
    EXPECT_EQ(out, foldLower(in)) << in;
  }
}

// foldLower as it is defined, on the whole text at once: NFD, every
// non-spacing mark removed, NFC (the text unchanged when it is not valid
// UTF-8), then the simple lower case of each code point.
std::string ReferenceFoldLower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::string folded(text);
  icu::UnicodeString src = icu::UnicodeString::fromUTF8(text);
  if (base::utf8::Valid(text)) {
    icu::UnicodeString nfd = icu::Normalizer2::getNFDInstance(status)->normalize(src, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < nfd.length();) {
      const UChar32 c = nfd.char32At(i);
      if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
      i += U16_LENGTH(c);
    }
    folded.clear();
    icu::Normalizer2::getNFCInstance(status)->normalize(stripped, status).toUTF8String(folded);
  }
  EXPECT_TRUE(U_SUCCESS(status));
  std::string out;
  for (size_t i = 0; i < folded.size();) {
    const base::utf8::Rune r = base::utf8::Decode(folded, i);
    if (r.cp == base::utf8::kReplacement && r.len == 1) {
      out.push_back(folded[i]);
    } else {
      base::utf8::Append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
    }
    i += r.len;
  }
  return out;
}

// Texts mostly of ASCII, U+0080..U+00FF and U+2000..U+20BF (folded one
// character at a time), some mixed with combining marks, other scripts or
// broken UTF-8 (folded through ICU), against the definition on the whole text.
TEST(Fold, RandomTextsFoldAsDefined) {
  std::vector<std::string> by_table;
  for (char32_t cp = 0x80; cp <= 0xFF; ++cp) by_table.push_back(base::utf8::Encode(cp));
  for (char32_t cp = 0x2000; cp <= 0x20BF; ++cp) by_table.push_back(base::utf8::Encode(cp));
  const std::vector<std::string> others = {
      "\xcc\x81",          // combining acute, after whatever came before
      "\xcc\x88",          // combining diaeresis
      "\xcc\xb8",          // combining long solidus, composes with '=' or '<'
      "\xcd\x85",          // combining ypogegrammeni, reordered among marks
      "\xe2\x83\x90",      // combining harpoon, just past the folded table
      "\xc4\xb0",          // dotted capital I
      "\xc5\x81",          // L with stroke
      "\xe1\xba\x9e",      // capital sharp s
      "\xce\xa3",          // Greek capital sigma
      "\xcf\x82",          // Greek final sigma
      "\xd0\x96",          // Cyrillic capital zhe
      "\xe2\x84\xaa",      // Kelvin sign
      "\xe2\x84\xab",      // Angstrom sign: A with ring
      "\xe1\x84\x80",      // Hangul leading and vowel jamo: they compose
      "\xe1\x85\xa1",      //   but are not marks
      "\xe0\xad\x87",      // Oriya vowel signs E and AA: they compose too
      "\xe0\xac\xbe",      //
      "\xf0\x9f\x98\x80",  // a four-byte character
  };
  const std::vector<std::string> broken = {
      "\xc3",      // a cut character
      "\xff",      // a byte that starts nothing
      "\x80",      // a lone continuation byte
      "\xe2\x82",  // a cut three-byte character
  };
  const std::string ascii = "aAzZeEnN09 _-.,=<\n\t";
  std::mt19937 rng(41);
  std::string out;
  for (int round = 0; round < 8000; ++round) {
    // Two thirds by the table alone, the rest mixed, some of it broken.
    const bool pure = round % 3 != 0;
    const bool bad = round % 9 == 0;
    std::string text;
    const int len = static_cast<int>(rng() % (pure ? 24 : 64));
    for (int k = 0; k < len; ++k) {
      const unsigned pick = rng() % 10;
      if (pick < 5) {
        text.push_back(ascii[rng() % ascii.size()]);
      } else if (pick < 8 || pure) {
        text += by_table[rng() % by_table.size()];
      } else if (bad && rng() % 4 == 0) {
        text += broken[rng() % broken.size()];
      } else {
        text += others[rng() % others.size()];
      }
    }
    foldLowerInto(text, out);
    ASSERT_EQ(out, ReferenceFoldLower(text)) << text;
  }
  for (const std::string& c : by_table) EXPECT_EQ(foldLower(c), ReferenceFoldLower(c)) << c;
}

// Long ASCII runs fold several bytes at a time: every ASCII byte, at every
// offset of such a run, next to characters folded by table or not at all.
TEST(Fold, LongAsciiRunsLowerEveryCapitalAndNothingElse) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  std::string lowered = all;
  for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  std::string out;
  for (size_t shift = 0; shift < 9; ++shift) {
    const std::string pad(shift, 'Q'), pad_lowered(shift, 'q');
    const std::string text = pad + all + "\xc3\x89" + all + pad;  // É between the runs
    foldLowerInto(text, out);
    EXPECT_EQ(out, pad_lowered + lowered + "e" + lowered + pad_lowered) << shift;
    // From an offset, appended to what out holds, stopping at a character
    // that has no entry: out keeps the run before it.
    const std::string stops = all + "\xce\xa3" + all;  // Σ
    out = "kept";
    EXPECT_FALSE(foldLowerByTable(stops, shift, stops.size(), out)) << shift;
    EXPECT_EQ(out, "kept" + lowered.substr(shift)) << shift;
    out.clear();
    EXPECT_TRUE(foldLowerByTable(stops, shift, all.size(), out)) << shift;
    EXPECT_EQ(out, lowered.substr(shift)) << shift;
  }
}

// Characters with an entry fold alone beside text that goes through ICU,
// which holds when nothing before them can change their normalisation.
TEST(Fold, TableCharactersStartANormalisationPiece) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (char32_t cp = 0x80; cp <= 0x20BF; cp = cp == 0xFF ? 0x2000 : cp + 1) {
    const std::string c = base::utf8::Encode(cp);
    if (foldedAt(c, 0, c.size()) == nullptr) continue;
    EXPECT_TRUE(nfd->hasBoundaryBefore(static_cast<UChar32>(cp)))
        << std::hex << static_cast<uint32_t>(cp);
    const std::string folded = foldAccents(c);
    const char32_t first = base::utf8::Decode(folded, 0).cp;
    EXPECT_TRUE(nfc->hasBoundaryBefore(static_cast<UChar32>(first)))
        << std::hex << static_cast<uint32_t>(cp);
  }
}

TEST(Fold, InvalidUTF8ComesBackUnchanged) {
  const std::string bad = "caf\xc3\xa9 \xff\xfe end";
  EXPECT_EQ(foldAccents(bad), bad);
  const std::string nul("a\0b", 3);
  EXPECT_EQ(foldLower(nul), nul);
  // A character cut by the end of a view is not read past it.
  const std::string_view cut("x\xE2\x82\xAC", 3);
  EXPECT_EQ(foldLower(cut), cut);
}

TEST(Fold, WordBoundaries) {
  struct Row {
    const char* text;
    int64_t start, end;
    bool bytes, runes;
  } rows[] = {
      {"\xc3\xa9"
       "abc",
       2, 5, false, false},                   // after an accented letter
      {"_abc", 1, 4, false, true},            // after an underscore
      {"-abc", 1, 4, true, true},             // after a hyphen, at the end
      {"abc", 0, 3, true, true},              // the whole text
      {"abcd", 0, 3, false, false},           // followed by a letter
      {"ab1", 0, 2, false, false},            // followed by a digit
      {"ab\xe2\x82\xac", 0, 2, false, true},  // followed by a euro sign
  };
  for (const Row& r : rows) {
    EXPECT_EQ(atWordBoundary(r.text, r.start, r.end), r.bytes) << r.text;
    EXPECT_EQ(wholeWords(r.text, r.start, r.end), r.runes) << r.text;
  }
}

}  // namespace
}  // namespace velisk::lite
