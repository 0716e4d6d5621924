#include "lite/lexicon/tiny_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/utf8.h"
#include "lite/lexicon/langid.h"
#include "lite/lexicon/tiny.h"

namespace velisk::lite {
namespace {

// The key form, the title form and the upper-case test answer as the full Unicode mappings
// do, on the short cuts for ASCII and Latin-1 letters and beyond them.
TEST(TinyText, KeysAndCapitalsAsTheFullMappings) {
  std::vector<std::string> texts = {"",
                                    "Ana",
                                    "GARCÍA",
                                    "Ñandú",
                                    "ÀÉÎÕÜÝÞß×÷ÿ",
                                    "Straße",
                                    "a\u0301",
                                    "A\u0301VILA",
                                    "\u00c5ngstr\u00f6m",
                                    "\u212bngstr\u00f6m",
                                    "\xc4\xb0stanbul",
                                    "\xc3",
                                    "a\xc3",
                                    "\xc3\xc3\xa9",
                                    "\xc3(",
                                    "\xff",
                                    "\xc2\xb5",
                                    "ǅ",
                                    "ŉ",
                                    "Ωmega",
                                    "İi",
                                    "MAÑANA",
                                    "x\u00c0\u0300"};
  // Every code point up to U+024F alone, after a letter and before a mark.
  for (char32_t c = 1; c < 0x250; ++c) {
    const std::string one = base::utf8::Encode(c);
    texts.push_back(one);
    texts.push_back("b" + one + "Z");
    texts.push_back(one + "\u0301");
  }
  // Random strings over ASCII, Latin-1 bytes, marks and stray bytes.
  std::mt19937 rng(19);
  const std::vector<std::string> parts = {
      "a",        "Q",        "'",    ".",        "\xc3\x80", "\xc3\x97", "\xc3\x9e",
      "\xc3\x9f", "\xc3\xbf", "\xc3", "\xcc\x81", "\xc5\x81", "\x80"};
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    for (int n = static_cast<int>(rng() % 6); n >= 0; --n) t += parts[rng() % parts.size()];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    EXPECT_EQ(nfcLower(t), toLower(nfc(t))) << t;
    EXPECT_EQ(nfcTitle(t), nfc(titleCase(t))) << t;
    EXPECT_EQ(upperUnchanged(t), toUpper(t) == t) << t;
  }
}

// Words as a walk that decodes every code point finds them: a letter, then
// code points that continue a word (cont), then the caller's own ending.
std::vector<std::pair<size_t, size_t>> decodedWords(std::string_view text, bool (*cont)(char32_t)) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < text.size();) {
    auto r = base::utf8::Decode(text, i);
    if (!isLetter(r.cp)) {
      i += r.len;
      continue;
    }
    const size_t start = i;
    for (i += r.len; i < text.size();) {
      auto n = base::utf8::Decode(text, i);
      if (!cont(n.cp)) break;
      i += n.len;
    }
    out.emplace_back(start, i);
  }
  return out;
}

// The name model's tokens, the language guess's words and the Latin share
// read ASCII bytes without decoding them: they must find what a decoding
// walk finds, around marks, apostrophes, hyphens and stray bytes.
TEST(TinyText, WordsAsADecodingWalk) {
  std::mt19937 rng(7);
  const std::vector<std::string> parts = {
      "a",      "Z",    "q",      " ",      ".",      "'",      "-",
      "3",      "\n",   "\u2019", "\u00e9", "\u00c9", "\u0301", "\u0416",
      "\u4e2d", "\xc3", "\x80",   "\xff",   "\u00d7", "_",      "\u00a0"};
  for (int i = 0; i < 4000; ++i) {
    std::string t;
    for (int n = static_cast<int>(rng() % 12); n >= 0; --n) t += parts[rng() % parts.size()];
    std::vector<std::pair<int64_t, int64_t>> tokens;
    for (auto [s, e] : decodedWords(t, [](char32_t c) {
           return isLetter(c) || isMark(c) || c == '\'' || c == U'\u2019';
         })) {
      if (e < t.size() && t[e] == '.') ++e;
      tokens.emplace_back(s, e);
    }
    EXPECT_EQ(tinyTokens(t), tokens) << t;

    std::vector<std::string> words;
    for (auto [s, e] : decodedWords(t, [](char32_t c) {
           return isLetter(c) || isMark(c) || c == '\'' || c == U'\u2019' || c == '-';
         })) {
      std::string_view w = std::string_view(t).substr(s, e - s);
      while (w.ends_with('-') || w.ends_with('\'') || w.ends_with("\u2019"))
        w.remove_suffix(w.ends_with('-') || w.ends_with('\'') ? 1 : 3);
      if (!w.empty()) words.push_back(nfcLower(w));
    }
    EXPECT_EQ(langWords(t), words) << t;

    size_t letters = 0, latin = 0;
    for (size_t k = 0; k < t.size();) {
      auto r = base::utf8::Decode(t, k);
      letters += isLetter(r.cp);
      latin += isLetter(r.cp) && isLatin(r.cp);
      k += r.len;
    }
    EXPECT_EQ(latinShare(t),
              letters == 0 ? 1.0 : static_cast<double>(latin) / static_cast<double>(letters))
        << t;
  }
}

// Pieces of text for random lines of tokens: short pieces and long runs of
// ASCII letters and apostrophes in either case, marks, letters beyond ASCII
// and a lone byte that starts no character.
const std::vector<std::string>& tokenParts() {
  static const std::vector<std::string> parts = {
      "a",      "Z",        "AB",          "q",        " ",        " ",      ".",       "'",
      "3",      "\u2019",   "\u00e9",      "\u00c9",   "\u0301",   "\u0416", "\u0436",  "\u00df",
      "\u01c5", "\u4e2d",   "\xc3",        "\u00d7",   "\u00a0",   "D'",     "l\u2019", "I",
      "\u1e9e", "abcdefgh", "ABCDEFGHIJK", "xy'zwvut", "MNOPqrst", "z'"};
  return parts;
}

// Tokens as tinyTokenRe reads them, one code point at a time: a letter,
// then letters, marks and apostrophes, then at most one period.
std::vector<std::pair<int64_t, int64_t>> tokensByCodePoint(std::string_view t) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (size_t i = 0; i < t.size();) {
    const auto r = base::utf8::Decode(t, i);
    if (!isLetter(r.cp)) {
      i += r.len;
      continue;
    }
    const size_t start = i;
    i += r.len;
    while (i < t.size()) {
      const auto n = base::utf8::Decode(t, i);
      if (!(isLetter(n.cp) || isMark(n.cp) || n.cp == '\'' || n.cp == U'\u2019')) break;
      i += n.len;
    }
    if (i < t.size() && t[i] == '.') ++i;
    out.emplace_back(static_cast<int64_t>(start), static_cast<int64_t>(i));
  }
  return out;
}

// A line's facts as the tests of each token as written make them.
tinyLine lineOfWrittenTokens(std::string_view text, size_t from, size_t to,
                             const std::vector<std::pair<int64_t, int64_t>>& all) {
  int tokens = 0, allCaps = 0, capsAfterFirst = 0;
  for (auto [s, e] : all) {
    std::string_view tok = text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
    if (tok.size() >= 2 && tokenLength(tok) >= 2 && upperUnchanged(tok)) ++allCaps;
    if (tokens > 0 && startsUpper(tok)) ++capsAfterFirst;
    ++tokens;
  }
  return tinyLineOfCounts(from, to, tokens, allCaps, capsAfterFirst);
}

// The token walk finds the tokens a walk by code points finds, and its
// facts are the tests of each token as written, so a line's facts from them
// are those of its written tokens, over short pieces and long runs of ASCII
// letters and apostrophes in either case.
TEST(TinyText, TokenFactsAsTheTokensTests) {
  std::mt19937 rng(11);
  const std::vector<std::string>& parts = tokenParts();
  int caps = 0, plains = 0, lines[3] = {};
  for (int i = 0; i < 4000; ++i) {
    std::string t;
    for (int n = static_cast<int>(rng() % 16); n >= 0; --n) t += parts[rng() % parts.size()];
    const std::vector<std::pair<int64_t, int64_t>> tokens = tinyTokens(t);
    std::vector<tinyToken> facts;
    appendTinyTokens(t, 0, t.size(), facts);
    ASSERT_EQ(tokens, tokensByCodePoint(t)) << t;
    ASSERT_EQ(facts.size(), tokens.size()) << t;
    for (size_t k = 0; k < tokens.size(); ++k) {
      EXPECT_EQ(std::pair(facts[k].start, facts[k].end), tokens[k]) << t;
      const std::string_view tok =
          std::string_view(t).substr(tokens[k].first, tokens[k].second - tokens[k].first);
      EXPECT_EQ(facts[k].letters, tokenLength(tok)) << t;
      EXPECT_EQ(facts[k].upper, startsUpper(tok)) << t;
      const bool allCaps = tok.size() >= 2 && tokenLength(tok) >= 2 && upperUnchanged(tok);
      EXPECT_EQ(facts[k].caps, allCaps) << t;
      // The recognizer reads the fact for the word less its period too.
      if (tok.ends_with('.') && tokenLength(tok) >= 3) {
        EXPECT_EQ(facts[k].caps, upperUnchanged(tok.substr(0, tok.size() - 1))) << t;
      }
      caps += allCaps;
      const bool plain = tok[0] >= 'a' && tok[0] <= 'z' && std::ranges::all_of(tok, [](char c) {
                           return static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z');
                         });
      EXPECT_EQ(facts[k].plain, plain) << t;
      plains += plain;
    }
    const tinyLine want = lineOfWrittenTokens(t, 0, t.size(), tokens),
                   got = tinyLineOf(0, t.size(), facts);
    EXPECT_EQ(std::tuple(got.start, got.end, got.caps, got.lowercase, got.heading),
              std::tuple(want.start, want.end, want.caps, want.lowercase, want.heading))
        << t;
    lines[0] += want.caps;
    lines[1] += want.lowercase;
    lines[2] += want.heading;
  }
  // Every kind of line and token the facts decide is met.
  EXPECT_GT(caps, 500);
  EXPECT_GT(plains, 200);
  for (int n : lines) EXPECT_GT(n, 50);
}

// A walk of text[from, to) finds the tokens and facts of a walk of the text
// cut at to, whatever byte follows there: a line feed, a blank, a period, a
// letter or the rest of a character.
TEST(TinyText, TokenWalkEndsWhereAsked) {
  std::mt19937 rng(12);
  std::vector<std::string> parts = tokenParts();
  parts.insert(parts.end(), {"\n", "\n", "\n"});
  const auto factsOf = [](const std::vector<tinyToken>& tokens) {
    std::vector<std::tuple<int64_t, int64_t, uint32_t, bool, bool, bool>> out;
    for (const tinyToken& f : tokens)
      out.emplace_back(f.start, f.end, f.letters, f.upper, f.caps, f.plain);
    return out;
  };
  for (int i = 0; i < 4000; ++i) {
    std::string t;
    for (int n = static_cast<int>(rng() % 16); n >= 0; --n) t += parts[rng() % parts.size()];
    const size_t to = rng() % (t.size() + 1), from = rng() % (to + 1);
    std::vector<tinyToken> got, want;
    appendTinyTokens(t, from, to, got);
    appendTinyTokens(std::string_view(t).substr(0, to), from, to, want);
    ASSERT_EQ(factsOf(got), factsOf(want)) << t << " [" << from << ", " << to << ")";
  }
}

}  // namespace
}  // namespace velisk::lite
