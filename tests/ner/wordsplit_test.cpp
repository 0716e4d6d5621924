/*
 * Compares SplitWords and Vocab::Features with the Python script tools/ner/wordsplit.py, then pins
 * byte offsets on small inputs. For the comparison the texts go through a temporary file to the
 * script's standard input, and its output must equal what CppDump prints for the same texts. A
 * text must not contain a newline, since newlines separate the texts in that file.
 */
#include "ner/wordsplit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/utf8.h"
#include "ner/features.h"

namespace velisk::ner {
namespace {

// Texts in the shapes and scripts the model meets; one a line.
const char* const kTexts[] = {
    "Sehr geehrte Frau Müller-Lüdenscheidt,",
    "O'Brien & Søren Kierkegaard (1813–1855) — «Enten‑Eller» …",
    "[10:42] JT: see https://example.org/orders?id=88412093.",
    "ÀÉÎÕÜ çñß ǅǈ ΣΑΣ Ωμέγα Дмитрий İstanbul",
    "Aufgaben: JT – Budget; R.V. – Prüfung",
    "Überaus\tlange\u00a0Wörter wie Donaudampfschifffahrtsgesellschaftskapitän",
    "São Paulo, 12.03.1980 €5 ½ 😀 x²",
    "",
};

// "start end hash shape chars…" per word, code point offsets, as the
// Python reference prints them.
std::string CppDump(const Vocab& v, const std::string& text) {
  std::ostringstream out;
  for (const Word& w : SplitWords(text)) {
    // Words carry byte offsets, so the code points before the word are counted: in "São Paulo" the
    // second word starts at byte 5 but code point 4.
    const size_t a = base::utf8::Length(std::string_view(text).substr(0, w.start));
    const size_t b = a + w.cps.size();
    const WordFeatures f = v.Features(w.cps);
    out << a << ' ' << b << ' ' << f.hash << ' ' << f.shape;
    for (int64_t c : f.chars) out << ' ' << c;
    out << '\n';
  }
  // A blank line closes each text, even one without words, which keeps the two outputs aligned.
  out << '\n';
  return out.str();
}

TEST(WordSplit, SameWordsAndFeaturesAsTheTrainingTool) {
  auto vocab = LoadVocab(VELISK_NER_MODEL);
  ASSERT_TRUE(vocab) << vocab.error().message();
  const auto input =
      std::filesystem::temp_directory_path() / ("ner-texts-" + std::to_string(::getpid()));
  std::string want;
  {
    // The inner scope closes the file, and so flushes it, before the script reads it.
    std::ofstream f(input, std::ios::binary);
    for (size_t i = 0; i < std::size(kTexts); ++i) f << (i ? "\n" : "") << kTexts[i];
  }
  for (const char* t : kTexts) want += CppDump(*vocab, t);
  const std::string cmd = "python3 " VELISK_SOURCE_DIR "/tools/ner/wordsplit.py " VELISK_NER_MODEL
                          " < " +
                          input.string();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  char buf[4096];
  // Reads to the end of the output before pclose, so the script can't be cut off while still
  // writing.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  std::filesystem::remove(input);
  EXPECT_EQ(got, want);
}

TEST(WordSplit, OffsetsAreBytesAndInvalidBytesAreOneCharacterEach) {
  struct Case {
    std::string text;
    std::vector<std::pair<size_t, size_t>> words;
  };
  // Ranges are half open. An em dash takes three bytes, which puts the x of "—x—" at 3 to 4. The
  // second literal is split because b is a hex digit and would otherwise join the \xff escape.
  const Case cases[] = {
      {"Ana  López.", {{0, 3}, {5, 11}, {11, 12}}},
      {"a\xff"
       "b c",
       {{0, 3}, {4, 5}}},
      {"\xc3", {{0, 1}}},
      {"—x—", {{0, 3}, {3, 4}, {4, 7}}},
      {" \t\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<size_t, size_t>> got;
    for (const Word& w : SplitWords(c.text)) got.emplace_back(w.start, w.end);
    EXPECT_EQ(got, c.words) << c.text;
  }
}

}  // namespace
}  // namespace velisk::ner
