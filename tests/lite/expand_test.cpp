#include "lite/expand.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>

#include "base/context.h"
#include "base/utf8.h"
#include "lite/engine.h"
#include "lite/text/runes.h"
#include "name_model_fake.h"

namespace velisk::lite {
namespace {

using V = std::vector<std::string>;

TEST(SplitNameUnits, GivenAndSurnameUnits) {
  struct Case {
    std::string name;
    bool iberian;
    V given, surnames;
  } cases[] = {
      {"Juan Pérez García", true, {"Juan"}, {"Pérez", "García"}},
      {"Juan Pérez García", false, {"Juan", "Pérez"}, {"García"}},
      {"Ana López", true, {"Ana"}, {"López"}},
      {"Sr. Juan López", false, {"Juan"}, {"López"}},
      {"Sr Juan López", false, {"Juan"}, {"López"}},
      {"Maria de la Torre", false, {"Maria", "de la"}, {"Torre"}},
      {"Pieter van Dijk", false, {"Pieter"}, {"van Dijk"}},
      // The longest title and particle, and a title that lowers from more bytes.
      {"MONSIEUR Jean Dupont", false, {"Jean"}, {"Dupont"}},
      {"Ana DELLA Rovere", false, {"Ana"}, {"DELLA Rovere"}},
      {"MONSİEUR Jean Dupont", false, {"Jean"}, {"Dupont"}},
      {"Madonna", false, {"Madonna"}, {}},
      {"Dr. Watson", false, {"Watson"}, {}},
      {"Dr.", false, {}, {}},
      // A particle at the end stands alone; one at the front joins the next
      // word; words joined keep one blank whatever white space parted them.
      {"Ana López de", false, {"Ana", "López"}, {"de"}},
      {"de Souza", true, {"de Souza"}, {}},
      {"Dr. de Souza Lima", true, {"de Souza"}, {"Lima"}},
      {"Maria  de\u00a0la\tTorre", false, {"Maria", "de la"}, {"Torre"}},
      {"\u3000Sr.\u2003Juan\u00a0López\u0085", false, {"Juan"}, {"López"}},
      {"", true, {}, {}},
  };
  for (const auto& c : cases) {
    nameUnits u = splitNameUnits(c.name, c.iberian);
    EXPECT_EQ(u.given, c.given) << c.name;
    EXPECT_EQ(u.surnames, c.surnames) << c.name;
  }
}

// Names are split byte by byte: every ASCII byte, the control bytes that
// are no white space among them, each white space outside ASCII, broken and
// overlong sequences, and every code point must part words as
// runes::Fields does.
TEST(SplitNameUnits, WordsAsFieldsSplitsThem) {
  auto words = [](std::string_view name) {
    std::vector<std::string_view> out;
    forEachNameWord(name, [&](std::string_view w) { out.push_back(w); });
    return out;
  };
  const char* const pieces[] = {
      "Ana",
      " ",
      "x",
      "\u00a0",
      "\u0085",
      "\u1680",
      "\u2000",
      "\u200a",
      "\u200b",
      "\u2028",
      "\u202f",
      "\u205f",
      "\u3000",
      "\u3001",
      "\u00e9",
      "\xc2",
      "\xe2\x80",
      "\xe3\x80",
      "\xe1\x9a",
      "\xc0\xa0",
      "\xe0\x80\xa0",
      "\x80\xa0",
      "\xf0\x9f\x98\x80",
  };
  std::mt19937 rng(29);
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    for (size_t k = rng() % 12; k > 0; --k) {
      if (round % 2 == 0) {
        name.push_back(rng() % 4 == 0 ? static_cast<char>(rng() % 0x80) : "Ana x"[rng() % 5]);
      } else {
        name += rng() % 4 == 0 ? std::string(1, static_cast<char>(rng() % 0x100))
                               : std::string(pieces[rng() % std::size(pieces)]);
      }
    }
    ASSERT_EQ(words(name), runes::Fields(name)) << round;
  }
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 97) {
    const std::string name = "a" + base::utf8::Encode(cp) + "b";
    ASSERT_EQ(words(name), runes::Fields(name)) << static_cast<uint32_t>(cp);
  }
}

TEST(WordIndex, WholeWordOccurrences) {
  struct Case {
    std::string text, needle;
    std::vector<int64_t> want;
  } cases[] = {
      {"Ana and ANA, but not Anabel or María-Ana", "Ana", {0, 8, 38}},
      {"o'brien met O'Brien and XO'Brien", "O'Brien", {0, 12}},
      {"'t Hooft and 't Hooft", "'t Hooft", {0, 13}},  // no leading word: a scan
      {"x't Hooft", "'t Hooft", {}},
      // Lower-casing İ changes its width: the search keeps the case.
      {"İlker ilker İLKER", "İlker", {0}},
      {"Café Cafés café", "Café", {0, 13}},
      // Non-ASCII first bytes, and a phrase whose rest differs only in case.
      {"Ángel ÁNGEL ángel Ángela", "Ángel", {0, 7, 14}},
      {"Ana LÓPEZ, ana lópez, Ana Lópezz", "Ana López", {0, 12}},
      {"", "Ana", {}},
      {"Ana", "", {}},
  };
  for (const auto& c : cases) {
    wordIndex index(c.text);
    EXPECT_EQ(index.occurrences(c.needle), c.want) << c.text << " / " << c.needle;
    // An index made for the needle, and one made for other needles, which
    // has to index the whole text again when asked for this one.
    wordIndex made(c.text, {c.needle, "Bob"});
    const std::span<const int64_t> given = made.occurrencesOf(0);
    EXPECT_EQ(std::vector<int64_t>(given.begin(), given.end()), c.want)
        << c.text << " / " << c.needle;
    EXPECT_EQ(made.occurrences(c.needle), c.want) << c.text << " / " << c.needle;
    wordIndex other(c.text, {"Bob"});
    EXPECT_TRUE(other.occurrences("Bob").empty());
    EXPECT_EQ(other.occurrences(c.needle), c.want) << c.text << " / " << c.needle;
  }
  EXPECT_EQ(sameWidthLower("ÀB İ Ω"), "àb İ ω");
  EXPECT_EQ(sameWidthLower("\xff"
                           "A"),
            "\xff"
            "a");
}

// The index splits the text into words and lowers each word: that finds the
// words of the lowered text only if lowering keeps every word boundary.
TEST(WordIndex, LoweringKeepsWordCodePoints) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string s = base::utf8::Encode(cp);
    const std::string lower = sameWidthLower(s);
    ASSERT_EQ(lower.size(), s.size());
    // The simple lower case where it keeps the width (two-byte ones by table).
    const std::string simple =
        base::utf8::Encode(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    ASSERT_EQ(lower, simple.size() == s.size() ? simple : s)
        << std::hex << static_cast<uint32_t>(cp);
    const char32_t to = base::utf8::Decode(lower, 0).cp;
    ASSERT_EQ(isWordRune(to), isWordRune(cp)) << std::hex << static_cast<uint32_t>(cp);
  }
}

// indexKeys as a word index of the keys found; a key given twice must have
// the same starts each time.
wordStarts keyedIndex(std::string_view text, bool lower, const std::vector<std::string>& keys) {
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  const keyStarts found = indexKeys(text, lower, views);
  wordStarts out;
  for (size_t j = 0; j < keys.size(); ++j) {
    const std::span<const int64_t> starts = found.of(j);
    const std::vector<int64_t> got(starts.begin(), starts.end());
    if (auto it = out.find(keys[j]); it != out.end()) {
      EXPECT_EQ(it->second, got) << keys[j];
    } else if (!got.empty()) {
      out.emplace(keys[j], got);
    }
  }
  return out;
}

// The word index against a walk that decodes every code point, on random
// texts of ASCII, two-byte characters (letters, marks, signs), longer ones
// and broken UTF-8. Every other text is longer and mostly ASCII, so that
// words stand within and across the 64-byte stretches the walk reads at once.
TEST(WordIndex, RandomTextsSplitLikeADecodingWalk) {
  const std::vector<std::string> pieces = {
      "a",
      "Z",
      "A",
      "7",
      " ",
      "-",
      "'",
      "\n",
      "\xc3\xa9",
      "\xc3\x89",
      "\xc3\x97",
      "\xc2\xb7",
      "\xc2\xaa",
      "\xc2\xa0",  // é É × · ª nbsp
      "\xcc\x81",
      "\xd7\x90",
      "\xd9\x80",
      "\xdf\xbf",
      "\xc2\x80",  // mark, Hebrew, ...
      "\xe2\x80\x99",
      "\xe2\x82\xac",
      "\xe4\xb8\xad",
      "\xf0\x9f\x98\x80",  // ’ € 中 emoji
      "\xc0\x80",
      "\xc1\xbf",
      "\xc3",
      "\x80",
      "\xff",
      "\xe2\x82",  // broken
  };
  std::mt19937 rng(53);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const bool ascii = round % 2 == 1;  // the first eight pieces are ASCII
    const int len = static_cast<int>(rng() % (ascii ? 300 : 30));
    for (int k = 0; k < len; ++k)
      text += pieces[ascii && rng() % 16 != 0 ? rng() % 8 : rng() % pieces.size()];
    wordStarts want;
    for (size_t i = 0; i < text.size();) {
      const size_t start = i;
      base::utf8::Rune r = base::utf8::Decode(text, i);
      while (i < text.size() && isWordRune(r.cp)) {
        i += r.len;
        r = base::utf8::Decode(text, i);
      }
      if (i > start) {
        want[text.substr(start, i - start)].push_back(static_cast<int64_t>(start));
      } else {
        i += r.len;
      }
    }
    ASSERT_EQ(indexWords(text, false), want) << text;
    // Lowered, in full and for some keys: every other word, and words
    // that are not in the text.
    wordStarts lowered;
    std::set<std::string> keys = {"zz",
                                  "\xc3\xa9"
                                  "a"};
    bool pick = false;
    for (const auto& [w, starts] : want) {
      std::vector<int64_t>& to = lowered[sameWidthLower(w)];
      to.insert(to.end(), starts.begin(), starts.end());
      if ((pick = !pick)) keys.insert(sameWidthLower(w));
    }
    for (auto& [w, starts] : lowered) std::sort(starts.begin(), starts.end());
    ASSERT_EQ(indexWords(text, true), lowered) << text;
    // Keys given in any order, one of them twice. Up to 64 keys that start
    // with ASCII are searched for one by one, with a bit per key in tables
    // of 16, 32 or 64 bits as their count needs; others (one here starts
    // with é) or more go through the walk over every word.
    auto keyed = [&](const std::vector<std::string>& given, const wordStarts& from) {
      wordStarts want = from;
      std::erase_if(want, [&](const auto& entry) {
        return std::ranges::find(given, entry.first) == given.end();
      });
      return want;
    };
    std::vector<std::string> given(keys.rbegin(), keys.rend());
    given.push_back(*keys.begin());
    ASSERT_EQ(keyedIndex(text, true, given), keyed(given, lowered)) << text;
    std::erase_if(given,
                  [](const std::string& k) { return static_cast<unsigned char>(k[0]) >= 0x80; });
    ASSERT_EQ(keyedIndex(text, true, given), keyed(given, lowered)) << text;
    for (int k = 0; k < 20; ++k) given.push_back("zz" + std::to_string(k));
    ASSERT_EQ(keyedIndex(text, true, given), keyed(given, lowered)) << text;
    for (int k = 20; k < 80; ++k) given.push_back("zz" + std::to_string(k));
    ASSERT_EQ(keyedIndex(text, true, given), keyed(given, lowered)) << text;
    // Unlowered, the keys are the words as written: every other one, an
    // empty key and one given twice.
    std::vector<std::string> written = {"", "zz"};
    for (const auto& [w, starts] : want) {
      if ((pick = !pick)) written.push_back(w);
    }
    written.push_back(written.back());
    ASSERT_EQ(keyedIndex(text, false, written), keyed(written, want)) << text;
  }
}

// Keys searched for together are found at every bit of the byte tables,
// around each table width and past the widest, where the walk takes over:
// each key stands in the text once, capitalized, some with a capital
// beyond ASCII, and once more inside a longer word, where it is no word.
TEST(WordIndex, KeysSearchedTogetherAreFoundAtEveryBit) {
  for (size_t count : {16, 17, 32, 33, 64, 65}) {
    std::vector<std::string> keys;
    std::string text;
    wordStarts want;
    for (size_t j = 0; j < count; ++j) {
      const char first = static_cast<char>('a' + j % 26);
      std::string key = std::string(1, first) + "o" + std::to_string(j);
      std::string written =
          std::string(1, static_cast<char>(first - 'a' + 'A')) + "o" + std::to_string(j);
      if (j % 3 == 0) {
        key += "\xc3\xa9";
        written += "\xc3\x89";
      }
      want[key].push_back(static_cast<int64_t>(text.size()));
      text += written + ", x" + written + " ";
      keys.push_back(std::move(key));
    }
    EXPECT_EQ(keyedIndex(text, true, keys), want) << count;
  }
}

// Phrases found through the index of their leading words against a scan of
// the lowered text, on random texts of words that differ in case and in
// their bytes outside ASCII, around the eighth byte after the leading word
// too, and that run up to the end of the text.
TEST(WordIndex, PhrasesAgreeWithAScanOfTheLoweredText) {
  const std::vector<std::string> words = {
      "ana",      "Ana", "ANA",        "l\xc3\xb3pez", "L\xc3\x93PEZ",    "L\xc3\xb3pez",
      "lopez",    "ab",  "abcdefghij", "ABCDEFGHIJ",   "abcdefg\xc3\xa9", "abcdefgh\xc3\xa9",
      "\xc3\xa9", "Zoe", "zo\xc3\xab", "Z\xc3\x8b",    "\xc4\xb0lker",    "ilker",
  };
  const std::vector<std::string> gaps = {" ", " ", "  ", "-", ". ", "\n", "\xc2\xa0", "'"};
  std::mt19937 rng(71);
  const auto word = [&] { return words[rng() % words.size()]; };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = static_cast<int>(rng() % 40); k > 0; --k)
      text += word() + gaps[rng() % gaps.size()];
    if (rng() % 2 == 0) text += word();  // a phrase may end the text
    std::vector<std::string> needles;
    for (int k = 0; k < 6; ++k) {
      std::string needle = word();
      for (int more = 1 + static_cast<int>(rng() % 3); more > 0; --more)
        needle += gaps[rng() % gaps.size()] + word();
      needles.push_back(needle);
    }
    const std::vector<std::string_view> views(needles.begin(), needles.end());
    wordIndex index(text, views);
    const std::string lowered = sameWidthLower(text);
    for (size_t i = 0; i < needles.size(); ++i) {
      const std::string low = runes::Lower(needles[i]);
      const std::vector<int64_t> want = low.size() == needles[i].size()
                                            ? wordOccurrencesScan(text, lowered, low)
                                            : wordOccurrencesScan(text, text, needles[i]);
      const std::span<const int64_t> got = index.occurrencesOf(i);
      ASSERT_EQ(std::vector<int64_t>(got.begin(), got.end()), want) << text << " / " << needles[i];
    }
  }
}

// The overlap and coverage tests against a look at every span, on lists
// in order and out of it, few and many (which search by stretches of the
// text), whose spans overlap, nest and crowd into one stretch.
TEST(InputSpans, AgreeWithALookAtEverySpan) {
  std::mt19937 rng(83);
  for (int round = 0; round < 400; ++round) {
    const int64_t textBytes = 1 + static_cast<int64_t>(rng() % 5000);
    const size_t count = round % 4 == 0 ? rng() % 20 : 200 + rng() % 400;
    const int64_t crowd = static_cast<int64_t>(rng() % textBytes);
    std::vector<Finding> findings(count);
    for (Finding& f : findings) {
      f.Start = rng() % 8 == 0 ? crowd + static_cast<int64_t>(rng() % 64)
                               : static_cast<int64_t>(rng() % textBytes);
      f.End = std::min(textBytes, f.Start + 1 + static_cast<int64_t>(rng() % 40));
    }
    if (round % 2 == 0) {
      std::sort(findings.begin(), findings.end(),
                [](const Finding& a, const Finding& b) { return a.Start < b.Start; });
    }
    const inputSpans spans(findings, static_cast<size_t>(textBytes));
    for (int q = 0; q < 200; ++q) {
      const int64_t s = static_cast<int64_t>(rng() % (textBytes + 70)) - 3;
      const int64_t e = s + static_cast<int64_t>(rng() % 50);
      const bool overlaps =
          std::ranges::any_of(findings, [&](const Finding& f) { return f.Start < e && f.End > s; });
      const bool covers = std::ranges::any_of(
          findings, [&](const Finding& f) { return f.Start <= s && f.End >= e; });
      ASSERT_EQ(spans.overlaps(s, e), overlaps) << round << " " << s << " " << e;
      ASSERT_EQ(spans.covers(s, e), covers) << round << " " << s << " " << e;
    }
  }
}

// An input finding: the first occurrence of text, or the last with last.
struct In {
  std::string text;
  bool last = false;
  std::string type = "NAME";
};

std::vector<Finding> Inputs(const std::string& text, const std::vector<In>& ins) {
  std::vector<Finding> out;
  for (const In& in : ins) {
    Finding f;
    f.Type = in.type;
    f.Start = static_cast<int64_t>(in.last ? text.rfind(in.text) : text.find(in.text));
    f.End = f.Start + static_cast<int64_t>(in.text.size());
    f.Text = in.text;
    f.Score = 0.8;
    out.push_back(f);
  }
  return out;
}

// "text@start|score|cluster" of every finding.
V Expand(const std::string& text, const std::vector<In>& ins,
         const std::vector<std::string>& locales, const nameModelView* model) {
  V out;
  for (const Finding& f : expandSurfaceFormsWith(text, Inputs(text, ins), locales, model)) {
    EXPECT_EQ(f.Text, text.substr(f.Start, f.End - f.Start));
    out.push_back(f.Text + "@" + std::to_string(f.Start) + "|" +
                  std::to_string(f.Score).substr(0, 3) + "|" + std::to_string(f.Cluster));
  }
  return out;
}

TEST(WordIndex, ShortWordsAtTheEndReadNoByteAfterTheText) {
  // Each text in a block of its own size, so that a read past its end is
  // one past the block (seen by the address sanitizer and memcheck). A
  // word of 63 bytes fills the first 64-byte block; the gaps put the last
  // word at every place of the block after it.
  const std::string first = std::string(63, 'k') + " ";
  for (size_t gap = 0; gap < 72; ++gap) {
    for (const std::string_view tail : {"a", "ab", "Ab7", "abcdefg", "abcdefgh"}) {
      for (const std::string_view end : {"", " ", ".\n"}) {
        const std::string text =
            first + std::string(gap, ' ') + std::string(tail) + std::string(end);
        const auto block = std::make_unique<char[]>(text.size());
        std::memcpy(block.get(), text.data(), text.size());
        const std::string_view view(block.get(), text.size());
        std::string lowered(tail);
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::vector<std::string> keys = {lowered};
        for (int k = 0; k < 20; ++k) keys.push_back("zz" + std::to_string(k));
        const wordStarts found = keyedIndex(view, true, keys);
        ASSERT_TRUE(found.contains(lowered)) << gap << " " << tail;
        EXPECT_EQ(found.at(lowered),
                  std::vector<int64_t>{static_cast<int64_t>(first.size() + gap)});
      }
    }
  }
}

TEST(ExpandSurfaceForms, OtherWrittenForms) {
  FakeNameModel model;
  model.caseForms["López"] = {true, false};
  model.common.insert("Rosa");
  model.skipped.insert("Lunes");
  const std::vector<std::string> es = {"es"};
  struct Case {
    std::string text;
    std::vector<In> ins;
    V want;
  } cases[] = {
      // Surname in capitals where the model allows, possessives taken in.
      {"Ana López vino. López's car, López’s dog, LÓPEZ y lópez.",
       {{"Ana López"}},
       {"Ana López@0|0.8|1", "López's@17|0.5|1", "López’s@31|0.5|1", "LÓPEZ@47|0.5|1"}},
      // The whole name in capitals is a phrase finding; its units only as
      // written because the model allows no other case.
      {"Juan Pérez firma. JUAN PÉREZ. Pérez.",
       {{"Juan Pérez"}},
       {"Juan Pérez@0|0.8|1", "JUAN PÉREZ@19|0.7|1", "Pérez@32|0.5|1"}},
      // The same surname with another given name is another person.
      {"Ana López y Juan López.",
       {{"Ana López"}, {"Juan López"}},
       {"Ana López@0|0.8|1", "Juan López@13|0.8|2"}},
      {"Ana López y A. López.",
       {{"Ana López"}, {"A. López"}},
       {"Ana López@0|0.8|1", "A. López@13|0.8|2"}},
      {"Ana López y Ana López.",
       {{"Ana López"}, {"Ana López", true}},
       {"Ana López@0|0.8|1", "Ana López@13|0.8|1"}},
      // A surname alone joins the cluster of its full name.
      {"Ana López y López.",
       {{"Ana López"}, {"López", true}},
       {"Ana López@0|0.8|1", "López@13|0.8|2"}},
      // Short units (under three code points, whatever their bytes),
      // particles, stop words, skipped and common units are never searched
      // alone.
      {"Li Wu came. Li and Wu.", {{"Li Wu"}}, {"Li Wu@0|0.8|1"}},
      {"Lí Wú came. Lí and Wú.", {{"Lí Wú"}}, {"Lí Wú@0|0.8|1"}},
      {"Zoë Wú came. Zoë.", {{"Zoë Wú"}}, {"Zoë Wú@0|0.8|1", "Zoë@15|0.5|1"}},
      {"Rosa de la Fuente. Rosa, de la, Fuente, Lunes.",
       {{"Rosa de la Fuente"}},
       {"Rosa de la Fuente@0|0.8|1", "Fuente@32|0.5|1"}},
      {"Lunes Martín. Lunes.", {{"Lunes Martín"}}, {"Lunes Martín@0|0.8|1"}},
      // A stop word as written, and one that folds to it from more bytes.
      {"Uno Pérez firma. Uno, UNO, Pérez.",
       {{"Uno Pérez"}},
       {"Uno Pérez@0|0.8|1", "Pérez@28|0.5|1"}},
      {"Uno\u0301 Pérez firma. Uno\u0301, Pérez.",
       {{"Uno\u0301 Pérez"}},
       {"Uno\u0301 Pérez@0|0.8|1", "Pérez@27|0.5|1"}},
      // A unit occurrence inside another finding is not added; a phrase is
      // skipped only when a finding covers it.
      {"Ana López. López Motors.",
       {{"Ana López"}, {"López Motors", false, "ORG"}},
       {"Ana López@0|0.8|1", "López Motors@12|0.8|0"}},
      {"Ana López. Mrs ANA LÓPEZ.",
       {{"Ana López"}, {"Mrs ANA", false, "ORG"}},
       {"Ana López@0|0.8|1", "Mrs ANA@12|0.8|0", "ANA LÓPEZ@16|0.7|1", "LÓPEZ@20|0.5|1"}},
      {"Ana López. [ANA LÓPEZ]",
       {{"Ana López"}, {"[ANA LÓPEZ]", false, "ORG"}},
       {"Ana López@0|0.8|1", "[ANA LÓPEZ]@12|0.8|0"}},
      // Nothing else to find: only the cluster changes.
      {"Madonna sang.", {{"Madonna"}}, {"Madonna@0|0.8|1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.text, c.ins, es, &model), c.want) << c.text;
}

TEST(ExpandSurfaceForms, IberianLocalesDecideSurnames) {
  const std::string text = "Juan Pérez García. García. Pérez.";
  // Two surnames under Spanish: both searched. Under English Pérez is a
  // given unit and searched too; the clusters agree either way.
  EXPECT_EQ(Expand(text, {{"Juan Pérez García"}}, {"es"}, nullptr),
            (V{"Juan Pérez García@0|0.8|1", "Pérez@30|0.5|1", "García@21|0.5|1"}));
  EXPECT_EQ(Expand(text, {{"Juan Pérez García"}}, {"en"}, nullptr),
            (V{"Juan Pérez García@0|0.8|1", "Pérez@30|0.5|1", "García@21|0.5|1"}));
  // A later Juan Pérez shares the cluster only where Pérez is a surname of
  // the first name.
  EXPECT_EQ(Expand("Juan Pérez García; Juan Pérez", {{"Juan Pérez García"}, {"Juan Pérez", true}},
                   {"es"}, nullptr),
            (V{"Juan Pérez García@0|0.8|1", "Juan Pérez@21|0.8|1"}));
  EXPECT_EQ(Expand("Juan Pérez García; Juan Pérez", {{"Juan Pérez García"}, {"Juan Pérez", true}},
                   {"en"}, nullptr),
            (V{"Juan Pérez García@0|0.8|1", "Juan Pérez@21|0.8|2"}));
}

// A long text names more people than the tables first make room for, each
// twice in full: every surname alone later joins its own person.
TEST(ExpandSurfaceForms, ManyPeopleInOneText) {
  auto word = [](const char* head, size_t i) {
    return std::string(head) + static_cast<char>('a' + i / 26 % 26) +
           static_cast<char>('a' + i % 26) + static_cast<char>('a' + i / 676);
  };
  constexpr size_t kPeople = 1500;
  std::string text;
  std::vector<In> ins;
  for (size_t i = 0; i < kPeople; ++i) {
    const std::string name = word("Ye", i) + " " + word("Zor", i);
    text += name + " signs. " + name + " again. ";
    ins.push_back({name});
    ins.push_back({name, true});
  }
  std::vector<size_t> surnameAt(kPeople);
  for (size_t i = 0; i < kPeople; ++i) {
    surnameAt[i] = text.size();
    text += word("Zor", i) + ". ";
  }
  const V got = Expand(text, ins, {"en"}, nullptr);
  const std::set<std::string> found(got.begin(), got.end());
  for (size_t i = 0; i < kPeople; ++i) {
    const std::string cluster = std::to_string(i + 1);
    EXPECT_TRUE(
        found.contains(word("Zor", i) + "@" + std::to_string(surnameAt[i]) + "|0.5|" + cluster))
        << i;
  }
  EXPECT_EQ(got.size(), 2 * kPeople + kPeople);
}

TEST(ExpandSurfaceForms, ThroughTheEngine) {
  auto engine = Engine::New("/nonexistent");
  ASSERT_TRUE(engine.has_value());
  Config config;
  config.Locales = {"en"};
  const std::string text = "Dear Mr Hargreaves,\nWe wrote to Hargreaves and to HARGREAVES' bank.";
  auto found = (*engine)->Detect(base::Background(), text, config);
  ASSERT_TRUE(found.has_value());
  V got;
  int64_t cluster = -1;
  for (const Finding& f : *found) {
    if (f.Type != "NAME") continue;
    got.push_back(f.Text);
    if (cluster < 0) cluster = f.Cluster;
    EXPECT_EQ(f.Cluster, cluster) << f.Text;
  }
  EXPECT_EQ(got, (V{"Mr Hargreaves", "Hargreaves"}));
  EXPECT_GT(cluster, 0);
}

}  // namespace
}  // namespace velisk::lite
