#include "lite/core/start_bytes.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "lite/core/pattern.h"
#include "lite/core/pattern_gate.h"
#include "lite/engine.h"
#include "lite/recognizers/registry.h"

namespace velisk::lite {
namespace {

// The ASCII bytes of a set, and whether it takes the bytes from 0x80 up
// (all of them or none: a finer answer would be wrong).
std::string Describe(const StartBytes& b) {
  std::string out;
  for (int c = 0; c < 0x80; ++c)
    if (b[c]) out += static_cast<char>(c);
  bool high = b[0x80];
  for (int c = 0x81; c < 256; ++c) EXPECT_EQ(b[c], high) << c;
  return high ? out + "+high" : out;
}

std::string Except(std::string_view left_out, bool high = true) {
  std::string out;
  for (int c = 0; c < 0x80; ++c)
    if (left_out.find(static_cast<char>(c)) == std::string_view::npos) out += static_cast<char>(c);
  return high ? out + "+high" : out;
}

TEST(StartBytes, ReadsTheFirstBytesOfTheSource) {
  const std::string digits = "0123456789";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  struct Case {
    std::string re;
    std::string want;  // Describe's form; "none" for nullopt
  };
  const std::vector<Case> cases = {
      {R"(\b\d{8}[ -]?[A-Z]\b)", digits},
      {R"(\b(?:\d{2})?\d{6}[-+]\d{4}\b)", digits},
      {R"(\b[XYZxyz]\d{7})", "XYZxyz"},
      {R"([ABC]?\d)", digits + "ABC"},
      {R"(x*y|z{0,3}w)", "wxyz"},
      {R"(x{2,}y)", "x"},
      {R"(a{,3})", "a"},  // a literal brace: RE2 reads it so too
      {R"([]a]b)", "]a"},
      {R"([\d\-]x)", "-" + digits},
      {R"(\.com|\x41)", ".A"},
      {R"((?P<n>\d)x)", digits},
      {R"((?i)k)", "Kk+high"},  // k folds to the Kelvin sign too
      {R"((?i:a)|b)", "Aab+high"},
      {R"((?i)[^a]x)", Except("aA")},
      // Folding takes the letters' other case, and no byte next to them.
      {R"((?i)[Za])", "AZaz+high"},
      {R"((?i)[@\[`{])", "@[`{"},
      {R"([A-Za-zÑñ&]{3,4})", "&" + upper + lower + "+high"},
      {"\\x{00A0}a", "+high"},
      {R"(\p{L}+)", Except("")},
      {R"([^:\n]x)", Except(":\n")},
      {R"((?:(?m:^)|[^:\n])(::\d))", Except("\n")},
      {R"(.x)", Except("\n")},
      {R"((?s).x)", Except("")},
      {R"(\S+)", Except("\t\n\f\r ")},
      // The ASCII part of a Unicode class is not known: its negation takes
      // every byte.
      {R"([^\p{L}]me\.)", Except("")},
      {R"([^a\PN]x)", Except("")},
      // The Kelvin sign and the long s fold to ASCII letters.
      {R"((?i)\x{212A}m\b)", "Kk+high"},
      {"(?i)\u017F", "Ss+high"},
      {R"((?i)[\x{100}-\x{2200}])", "KSks+high"},
      {R"((?i)[^\W])", Except("")},
      // A match may be empty, or the source holds what is not read here.
      {R"(\d*)", "none"},
      {R"(\b)", "none"},
      {R"(a|b?)", "none"},
      {R"((?:x|)y?)", "none"},
      {R"(\Qa\E)", "none"},
      {R"([[:alpha:]]x)", "none"},
      {R"(\Cx)", "none"},
      {R"(a)b)", "none"},
      {R"(a(?i)?b)", "none"},  // RE2 quantifies the a, so b alone matches
  };
  for (const Case& c : cases) {
    std::optional<StartBytes> got = startBytes(c.re);
    EXPECT_EQ(got ? Describe(*got) : "none", c.want) << c.re;
  }
}

TEST(StartBytes, NextStartStopsAtAStartByteOrTheEnd) {
  const StartBytes digits = *startBytes(R"(\d)");
  EXPECT_EQ(nextStart("ab1c2", 0, 5, digits), 2u);
  EXPECT_EQ(nextStart("ab1c2", 2, 5, digits), 2u);
  EXPECT_EQ(nextStart("ab1c2", 3, 5, digits), 4u);
  EXPECT_EQ(nextStart("ab1c2", 0, 2, digits), 2u);
  EXPECT_EQ(nextStart("abc", 0, 3, digits), 3u);
}

// Random expressions over the syntax the reader knows, with the forms whose
// first bytes are easy to get wrong (negated Unicode classes, letters that
// fold into ASCII from above it, quantified flags), and texts of the bytes
// they may match.
class RandomSource {
 public:
  explicit RandomSource(uint32_t seed) : rng_(seed) {}

  std::string Expression(int depth = 2) {
    std::string out = Pick(3) == 0 ? "(?i)" + Sequence(depth) : Sequence(depth);
    while (Pick(4) == 0) out += "|" + Sequence(depth);
    return out;
  }

  std::string Text() {
    static const std::vector<std::string> pieces = {"a",
                                                    "b",
                                                    "k",
                                                    "K",
                                                    "s",
                                                    "S",
                                                    "z",
                                                    "0",
                                                    "7",
                                                    "_",
                                                    " ",
                                                    "-",
                                                    ".",
                                                    "\n",
                                                    "\t",
                                                    "'",
                                                    ",",
                                                    "]",
                                                    "(",
                                                    "\\",
                                                    "\xc3\xa9",
                                                    "\xc3\x89",
                                                    "\xe2\x84\xaa",
                                                    "\xc5\xbf",
                                                    "\xc3\x9f",
                                                    "\xe2\x82\xac",
                                                    "\xff",
                                                    "\x80"};
    std::string out;
    for (size_t n = Pick(16); n > 0; --n) out += pieces[Pick(pieces.size())];
    return out;
  }

  size_t Pick(size_t n) { return rng_() % n; }

 private:
  std::string Sequence(int depth) {
    std::string out;
    for (size_t n = Pick(4) + 1; n > 0; --n) out += Atom(depth) + Quantifier();
    return out;
  }

  std::string Atom(int depth) {
    static const std::vector<std::string> atoms = {
        "a",        "k",         "s",        "K",
        "S",        "0",         "_",        " ",
        "-",        "\\.",       "\\-",      "\\n",
        "\\x41",    "\\x{6B}",   "\xc3\xa9", "\xe2\x84\xaa",
        "\xc5\xbf", "\\x{212A}", "\\x{17F}", "\\x{E9}",
        "\\d",      "\\D",       "\\w",      "\\W",
        "\\s",      "\\S",       "\\pL",     "\\p{L}",
        "\\P{L}",   "\\pN",      ".",        "\\b",
        "\\B",      "^",         "$",        "(?i)",
        "(?i)",     "(?s)",      "(?-i)"};
    static const std::vector<std::string> groups = {"(", "(?:", "(?i:", "(?-i:", "(?s:", "(?P<g>"};
    switch (Pick(depth > 0 ? 6 : 4)) {
      case 0:
      case 1:
        return atoms[Pick(atoms.size())];
      case 2:
      case 3:
        return Class();
      default:
        return groups[Pick(groups.size())] + Expression(depth - 1) + ")";
    }
  }

  std::string Class() {
    static const std::vector<std::string> items = {
        "a",        "k",         "s",        "K",
        "0-9",      "a-z",       "A-Z",      "K-S",
        "\\d",      "\\w",       "\\s",      "\\D",
        "\\W",      "\\S",       "\\pL",     "\\p{L}",
        "\\P{L}",   "\\pN",      "\xc3\xa9", "\xe2\x84\xaa",
        "\xc5\xbf", "\\x{212A}", "\\x{17F}", "\\x{100}-\\x{2200}",
        "\\-",      "\\]",       "'",        " ",
        "_",        ".",         "\\n"};
    std::string out = Pick(2) == 0 ? "[^" : "[";
    for (size_t n = Pick(3) + 1; n > 0; --n) out += items[Pick(items.size())];
    return out + "]";
  }

  std::string Quantifier() {
    static const std::vector<std::string> quantifiers = {
        "", "", "", "", "*", "+", "?", "*?", "??", "{2}", "{0}", "{0,2}", "{1,}", "{,2}"};
    return quantifiers[Pick(quantifiers.size())];
  }

  std::mt19937 rng_;
};

// No match RE2 finds from a position begins with a byte left out of the set,
// or with two bytes left out of the pairs, and none is empty when there is a
// set. The pairs are known where the set is, and take no first byte it
// leaves out.
TEST(StartBytes, EveryMatchOfRandomExpressionsBeginsWithAStartByte) {
  RandomSource gen(7);
  RE2::Options opt;
  opt.set_log_errors(false);
  size_t read = 0, left_out = 0, pair_left_out = 0;
  for (int e = 0; e < 1000; ++e) {
    const std::string source = gen.Expression();
    const RE2 re(source, opt);
    if (!re.ok()) continue;
    const std::optional<StartBytes> starts = startBytes(source);
    const std::optional<StartPairs> pairs = startPairs(source);
    ASSERT_EQ(pairs.has_value(), starts.has_value()) << source;
    if (!starts) continue;
    ++read;
    for (int t = 0; t < 8; ++t) {
      const std::string text = gen.Text();
      const re2::StringPiece in(text);
      for (size_t q = 0; q <= text.size(); ++q) {
        ASSERT_FALSE(re.Match(in, q, q, RE2::ANCHOR_BOTH, nullptr, 0)) << source << " at " << q;
        if (q == text.size()) continue;
        const bool byte = (*starts)[static_cast<unsigned char>(text[q])];
        const bool pair = mayStartPair(text, q, *pairs);
        ASSERT_TRUE(byte || !pair) << source << "\n" << text << " at " << q;
        if (pair) continue;
        ++(byte ? pair_left_out : left_out);
        for (const size_t end : {text.size(), q + 1 + gen.Pick(text.size() - q)}) {
          ASSERT_FALSE(re.Match(in, q, end, RE2::ANCHOR_START, nullptr, 0)) << source << "\n"
                                                                            << text << " at " << q;
        }
      }
    }
  }
  EXPECT_GT(read, 200u);
  EXPECT_GT(left_out, 5000u);
  EXPECT_GT(pair_left_out, 1500u);
}

// The second bytes a first byte takes, as Describe has them.
std::string Seconds(const StartPairs& pairs, char first) {
  StartBytes row{};
  for (size_t c = 0; c < 256; ++c) row[c] = pairs[static_cast<unsigned char>(first)][c];
  return Describe(row);
}

TEST(StartBytes, ReadsTheFirstTwoBytesOfTheSource) {
  struct Case {
    std::string re;
    char first;
    std::string want;  // Seconds' form; "none" for nullopt
  };
  const std::vector<Case> cases = {
      {"ab|cd", 'a', "b"},
      {"ab|cd", 'c', "d"},
      {"ab|cd", 'b', ""},
      {"(?i)po|x", 'P', "Oo+high"},
      {"a?bc", 'a', "b"},
      {"a?bc", 'b', "c"},
      {R"(\bx\s*[:#]y)", 'x', "\t\n\f\r #:"},
      {"a*b", 'a', "ab"},
      {"(?:a|bc){2}d", 'a', "abd"},
      {"(?:xy)+", 'x', "y"},
      {"a|b", 'a', Except("")},            // a whole match alone: any byte may follow
      {"ab?", 'a', Except("")},            // the same
      {R"(\x{E9}x)", '\xC3', Except("")},  // past ASCII every byte counts
      {"a.", 'a', Except("\n")},
      {"a*", 'a', "none"},
  };
  for (const Case& c : cases) {
    const std::optional<StartPairs> got = startPairs(c.re);
    EXPECT_EQ(got ? Seconds(*got, c.first) : "none", c.want) << c.re << " after " << c.first;
  }
  EXPECT_FALSE(mayStartPair("ax", 0, *startPairs("ab")));
  EXPECT_TRUE(mayStartPair("xab", 1, *startPairs("ab")));
  EXPECT_TRUE(mayStartPair("xa", 1, *startPairs("ab")));  // the text's last byte
  EXPECT_FALSE(mayStartPair("xc", 1, *startPairs("ab")));
}

// Words of texts that the registry's expressions match, and bytes that sit
// next to them, shuffled.
std::vector<std::string> RandomTexts() {
  const std::string words =
      "Estimada Sra. L\xc3\xb3pez, DNI 12345678Z 12.345.678-Z NIE X1234567L X-1234567-L IBAN ES91 "
      "2100 0418 4502 0005 1332 ES9121000418450200051332 Tel. +34 612 345 678 12/03/1985 C/ Mayor "
      "5, 28013 Madrid. NINO AB123456C NHS 943 476 5919 SSN 536-90-4399 card 4111 1111 1111 1111 "
      "RSSMRA85T10A562S P.IVA 07654321004 CPF 390.533.447-05 VAT DE136695976 192.168.1.20 fe80::1 "
      "::ffff:10.0.0.1 ana@example.com https://example.org/x www.example.es/a ref AB-123456/X1 "
      "00:1A:2B:3C:4D:5E 1BoatSLRHtKNngkdXEeobR76b53LETtpyT 550e8400-e29b-41d4-a716-446655440000 "
      "DEUTDEFF500 RCS Paris B 732 829 320 HRB 12345 M-AB 1234 1234 BCD AB-123-CD ABC1D23 "
      "P<UTOERIKSSON<<ANNA<MARIA<<< L898902C36UTO7408122F1204159ZE184226B<<<<<10 19811218-9876 "
      "556036-0793 5050-1055 800101 5009 087 2001/123456/07 1M8GDM9AXKP042788 GOMZMR80010109H400";
  std::vector<std::string> pieces;
  for (size_t from = 0; from < words.size();) {
    size_t to = words.find(' ', from);
    if (to == std::string::npos) to = words.size();
    pieces.push_back(words.substr(from, to - from));
    from = to + 1;
  }
  for (const char* b :
       {" ", " ", "\n", "-", ".", "/", ":", "<", "a", "Z", "7", "\xc2\xa0", "\xc3\x91", "\t"}) {
    pieces.push_back(b);
  }
  std::mt19937 rng(11);
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const size_t len = rng() % 400;
    while (text.size() < len) {
      text += pieces[rng() % pieces.size()];
      if (rng() % 3 != 0) text += ' ';
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// Every match of every registry expression begins with a byte its set takes.
TEST(StartBytes, EveryRegistryMatchBeginsWithAStartByte) {
  const std::vector<RecognizerPtr> recs = defaultRecognizers();
  const std::vector<std::string> texts = RandomTexts();
  size_t read = 0, matches = 0;
  for (const RecognizerPtr& r : recs) {
    for (const re2::RE2* re : r->GatePatterns()) {
      std::optional<StartBytes> starts = startBytes(re->pattern());
      if (!starts) continue;
      ++read;
      for (const std::string& text : texts) {
        const re2::StringPiece in(text);
        re2::StringPiece m;
        size_t pos = 0;
        while (pos < in.size() && re->Match(in, pos, in.size(), RE2::UNANCHORED, &m, 1)) {
          ++matches;
          ASSERT_FALSE(m.empty()) << re->pattern();
          ASSERT_TRUE((*starts)[static_cast<unsigned char>(m[0])]) << re->pattern() << "\n" << m;
          pos = static_cast<size_t>(m.data() - in.data()) + 1;  // every start, overlaps too
        }
      }
    }
  }
  EXPECT_GT(read, 100u);
  EXPECT_GT(matches, 5000u);
}

// Each pattern recognizer of the registry finds the same when it searches
// from every position as when it starts at start bytes or where its
// patterns' finders say, with the gate's ranges and without.
TEST(StartBytes, PatternRecognizersFindTheSameAsFromEveryPosition) {
  const std::vector<RecognizerPtr> recs = defaultRecognizers();
  PatternGate gate(recs);
  std::vector<RecognizerPtr> plain;
  for (const RecognizerPtr& r : recs) {
    const auto* p = dynamic_cast<const PatternRecognizer*>(r.get());
    if (p == nullptr) continue;
    PatternDef def = p->def();
    for (Pattern& pattern : def.Patterns) {
      pattern.Starts.reset();
      pattern.Begins = nullptr;
    }
    plain.push_back(std::make_unique<PatternRecognizer>(std::move(def)));
  }
  ASSERT_GT(plain.size(), 70u);
  size_t found = 0;
  for (const std::string& text : RandomTexts()) {
    Scan whole(text, defaultLocales);
    Scan gated(text, defaultLocales);
    if (auto live = gate.Run(text)) gated.SetGate(&gate, std::move(*live));
    for (const RecognizerPtr& p : plain) {
      const Recognizer* fast = nullptr;
      for (const RecognizerPtr& r : recs)
        if (r->Name() == p->Name()) fast = r.get();
      const std::vector<Finding> want = p->Recognize(whole);
      found += want.size();
      for (const Scan* scan : {&whole, &gated}) {
        const std::vector<Finding> got = fast->Recognize(*scan);
        ASSERT_EQ(got.size(), want.size()) << p->Name() << "\n" << text;
        for (size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].Start, want[k].Start) << p->Name();
          EXPECT_EQ(got[k].End, want[k].End) << p->Name();
          EXPECT_EQ(got[k].Score, want[k].Score) << p->Name();
        }
      }
    }
  }
  EXPECT_GT(found, 2000u);
}

}  // namespace
}  // namespace velisk::lite
