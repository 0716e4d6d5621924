#include "lite/core/context_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace velisk::lite {
namespace {

// A word of up to 128 bytes is kept whole and the walk goes on; a longer one
// keeps its last 128 bytes, cut before a character that would pass them,
// and ends the walk.
TEST(ContextWindow, LongWordsKeepTheirLast128Bytes) {
  const std::string w126(126, 'w'), w127(127, 'w'), w128(128, 'w');
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a " + w127, "a " + w127},
      {"a " + w128, "a " + w128},
      {"a x" + w128, w128},
      {"a xy" + w128, w128},
      {"a \xc3\xa9" + w126, "a \xc3\xa9" + w126},  // a two-byte letter, 128 bytes in all
      {"a \xc3\xa9" + w127, w127},                 // the letter would pass 128 bytes
      {"a b\xc3\xa9" + w126, "\xc3\xa9" + w126},
  };
  for (const Case& c : cases) EXPECT_EQ(lastFields(c.text, 5), c.want) << c.text.size();
}

// lastFields by plain splitting: the runs of code points other than white
// space, taken from the last while they end past the walk's floor, a word
// longer than 128 bytes cut to its last whole characters and ending them.
std::string splitLastFields(const std::string& text, int n) {
  struct Word {
    size_t from, to;
  };
  std::vector<size_t> starts;  // of the code points of the current word
  std::vector<Word> words;
  std::vector<std::vector<size_t>> wordStarts;
  for (size_t i = 0; i < text.size();) {
    const base::utf8::Rune r = base::utf8::Decode(text, i);
    const bool space = r.cp == ' ' || r.cp == '\t' || r.cp == '\n' || r.cp == '\r' ||
                       r.cp == 0x85 || r.cp == 0xA0 || r.cp == 0x1680 || r.cp == 0x2003 ||
                       r.cp == 0x3000;
    if (!space) {
      if (starts.empty()) words.push_back({i, 0});
      starts.push_back(i);
      words.back().to = i + r.len;
    } else if (!starts.empty()) {
      wordStarts.push_back(std::move(starts));
      starts.clear();
    }
    i += r.len;
  }
  if (!starts.empty()) wordStarts.push_back(std::move(starts));
  const size_t floor = text.size() > 4096 ? text.size() - 4096 : 0;
  std::vector<std::string> kept;
  for (size_t k = words.size(); k-- > 0 && static_cast<int>(kept.size()) < n;) {
    Word w = words[k];
    if (w.to <= floor) break;
    const bool cut = w.to - w.from > 128;
    if (cut) {
      for (size_t s : wordStarts[k]) {
        if (s >= w.to - 128) {
          w.from = s;
          break;
        }
      }
    }
    kept.push_back(text.substr(w.from, w.to - w.from));
    if (cut) break;
  }
  std::string out;
  for (size_t k = kept.size(); k-- > 0;) {
    if (!out.empty()) out.push_back(' ');
    out += kept[k];
  }
  return out;
}

// The walk reads runs of ASCII word bytes apart from other characters, and
// short fields of the last 64 bytes from masks: it must split mixed text,
// long words and text past the floor as plain splitting does. Two texts in
// three have no long words, and one in three no bytes that may start white
// space outside ASCII, so that the masks can often take their fields.
TEST(ContextWindow, LastFieldsAgreeWithPlainSplitting) {
  const std::vector<std::string> pieces = {"a",
                                           "Bc",
                                           "7",
                                           " ",
                                           " ",
                                           "\t",
                                           "\n",
                                           "\r",
                                           "\xc3\xa9",
                                           "\xc3",  // é, broken
                                           "\xc2\xa0",
                                           "\xc2\x85",
                                           "\xe1\x9a\x80",
                                           "\xe2\x80\x83",
                                           "\xe3\x80\x80",  // white space
                                           "\xc2\xb7",
                                           "\xe2\x80\x99",  // · ’
                                           std::string(60, 'x'),
                                           std::string(127, 'y')};
  std::mt19937 rng(7);
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const size_t len = round % 10 == 0 ? 4500 : rng() % 400;
    const size_t kinds = round % 3 == 0 ? pieces.size() : round % 3 == 1 ? pieces.size() - 2 : 10;
    while (text.size() < len) text += pieces[rng() % kinds];
    for (int n : {1, 5, 9}) EXPECT_EQ(lastFields(text, n), splitLastFields(text, n)) << round;
  }
}

// Within 64 bytes of the text's start the masks read the bytes before it as
// blanks: at every position of short texts they must find the words the
// walk finds, fewer than asked for or none where the text holds no more,
// and mark their white space and their bytes past ASCII.
TEST(ContextWindow, MaskedWordsAtTheStartAgreeWithTheWalk) {
  const std::vector<std::string> pieces = {"a",       "Bc",           " ",  "  ",
                                           "\t",      "\n",           "\r", "\xc3\xa9",
                                           "\xc3",    "\xc2\xa0",     "\xe2\x80\x83",
                                           "\xc2\xb7", std::string(20, 'x')};
  const auto isSpace = [](char32_t cp) {
    return cp == ' ' || (cp >= '\t' && cp <= '\r') || cp == 0x85 || cp == 0xA0 || cp == 0x2003;
  };
  std::mt19937 rng(3);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const size_t len = rng() % 90;
    while (text.size() < len) text += pieces[rng() % pieces.size()];
    for (size_t pos = 0; pos <= text.size(); ++pos) {
      const std::optional<windowWords> got = lastWordsByMask(text, pos, 0, 5);
      if (pos < 64) {
        ASSERT_TRUE(got) << round << " at " << pos;
      }
      if (!got) continue;
      const std::string_view before = std::string_view(text).substr(0, pos);
      size_t from = pos, to = pos;
      forEachWordBefore(
          before, pos, 0, 5,
          [&](size_t at) {
            const base::utf8::Rune r = base::utf8::DecodeLast(before, at);
            return windowChar{r.len, isSpace(r.cp)};
          },
          [&](size_t f, size_t t) {
            if (from == pos) to = t;
            from = f;
          });
      // A character past ASCII that is white space is left to the walk.
      bool wide_space = false;
      uint64_t blank = 0, wide = 0;
      for (size_t i = got->from; i < got->to; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
          wide |= uint64_t{1} << (i - got->from);
          wide_space = wide_space || isSpace(base::utf8::Decode(text, i).cp);
        } else if (isSpace(c)) {
          blank |= uint64_t{1} << (i - got->from);
        }
      }
      if (wide_space) continue;
      EXPECT_EQ(got->from, from) << round << " at " << pos;
      EXPECT_EQ(got->to, to) << round << " at " << pos;
      EXPECT_EQ(got->blank, blank) << round << " at " << pos;
      EXPECT_EQ(got->wide, wide) << round << " at " << pos;
    }
  }
}

// Line starts carried from one position to the next, across lines longer
// than the look-back and positions that go back, against the window's own
// search for them.
TEST(ContextWindow, CarriedLineStartsAgreeWithTheSearch) {
  const std::vector<std::string> pieces = {"ab ", "\n", "\n\n", "word", std::string(1500, 'z')};
  std::mt19937 rng(5);
  std::string got;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const size_t len = rng() % 12000;
    while (text.size() < len) text += pieces[rng() % pieces.size()];
    windowLineStarts lines(text);
    size_t pos = 0;
    for (int k = 0; k < 60; ++k) {
      pos = rng() % 10 == 0 ? rng() % (text.size() + 1)
                            : std::min(text.size(), pos + rng() % (rng() % 2 ? 40 : 5000));
      contextWindowInto(text, static_cast<int64_t>(pos), lines.at(pos), got);
      ASSERT_EQ(got, contextWindow(text, static_cast<int64_t>(pos))) << round << " at " << pos;
    }
  }
}

}  // namespace
}  // namespace velisk::lite
