/*
 * Holds the finders of the registry's patterns to the answers of the patterns' own RE2
 * expressions, which serve as the reference. PatternsWithFinders picks the pairs to compare, and
 * ByHand and ByRE2 turn the two answers for one span into strings of the same form, so a plain
 * string comparison decides. Two tests compare match by match, on seeded random text and on a
 * table of edge cases. The last goes a level up and compares the findings of whole recognizers
 * built with and without finders. A change to a finder or to its expression has to keep the two in
 * step, or these tests fail.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "lite/core/pattern.h"
#include "lite/recognizers/registry.h"

namespace velisk::lite {
namespace {

using namespace std::string_view_literals;

// Every pattern of the registry that has a finder, with its recognizer.
struct Found {
  // Not owned: it points into the static list PatternsWithFinders keeps. Entries from one
  // recognizer share this pointer, which the last test uses to tell where the next recognizer
  // begins.
  const PatternRecognizer* by;
  const Pattern* pattern;
};

// Builds the list on the first call and returns the same one afterwards. recs is static because
// found holds raw pointers into its recognizers, and it stands first because the lambda reads it.
// As a local of the lambda it would be destroyed on return and leave the pointers dangling.
const std::vector<Found>& PatternsWithFinders() {
  static const std::vector<RecognizerPtr> recs = defaultRecognizers();
  static const std::vector<Found> found = [] {
    std::vector<Found> out;
    for (const RecognizerPtr& r : recs) {
      // The registry hands out recognizers through a common pointer type. The cast gives null for
      // one that is no PatternRecognizer, and that one is skipped, having no pattern list to look
      // at.
      const auto* p = dynamic_cast<const PatternRecognizer*>(r.get());
      if (p == nullptr) continue;
      for (const Pattern& pattern : p->def().Patterns) {
        // Patterns are appended recognizer by recognizer, so those of one recognizer end up side
        // by side. The last test relies on this order.
        if (pattern.Find != nullptr) out.push_back({p, &pattern});
      }
    }
    return out;
  }();
  return found;
}

// RE2's match of p in text[from, to) as "start end", or "none": its group
// when p takes one and it takes part, as a finder gives it.
std::string ByRE2(const Pattern& p, std::string_view text, size_t from, size_t to) {
  // A negative Group is read as 0, the whole match. It also keeps the size below from going wrong:
  // group 2 needs three entries, for the whole match and groups 1 and 2, and group 0 needs one.
  const int group = std::max(p.Group, 0);
  std::vector<re2::StringPiece> sub(static_cast<size_t>(group) + 1);
  // RE2 gets the whole text with from and to as limits, not a cut-out piece. That way \b at either
  // limit still sees the byte beyond it: in "12345678" from 1, the "1" before the span is a word
  // byte, so no word boundary stands there.
  if (!p.Re->Match(re2::StringPiece(text.data(), text.size()), from, to, RE2::UNANCHORED,
                   sub.data(), group + 1)) {
    return "none";
  }
  // RE2 leaves a group that took no part with a null data pointer, while a group that matched
  // nothing has an empty piece at a real position. So the test is on data() and not on the size,
  // and the whole match stands in for the missing group.
  const re2::StringPiece m = sub[group].data() != nullptr ? sub[group] : sub[0];
  // The pieces point into text itself, so this difference counts from the start of text and not
  // from the span's start, as a finder's offsets must too.
  const size_t start = static_cast<size_t>(m.data() - text.data());
  return std::to_string(start) + " " + std::to_string(start + m.size());
}

// Writes a finder's answer in the form ByRE2 uses, so the seven digits of " 1234567" give "1 8",
// with the end one past the last byte. m is read only after find returns true.
std::string ByHand(MatchFinder find, std::string_view text, size_t from, size_t to) {
  TextRange m;
  if (!find(text, from, to, m)) return "none";
  return std::to_string(m.start) + " " + std::to_string(m.end);
}

// Words of the expressions and what borders them: runs of digits around
// every length limit, separators, capitals, word bytes that are no digit and
// bytes from 0x80 up, which RE2's \b reads as no word byte; then the pieces
// of e-mail addresses and URLs, the bytes that end a URL's path, and UTF-8
// sequences well and badly formed.
std::string RandomText(std::mt19937& rng) {
  static const std::string_view kShapes[] = {
      " "sv,  "-"sv,      "/"sv,    "  "sv,   "A"sv,       "QX"sv,       "ABCD"sv, "ABCDE"sv,
      "a"sv,  "_"sv,      "."sv,    "\n"sv,   "é"sv,       "\xC2\xA0"sv, "\x80"sv, "Z9"sv,
      "K"sv,  "DEUTDE"sv, "FF5"sv,  "GB82"sv, "DE98"sv,    "NL"sv,       "ZZZ"sv,  "25"sv,
      "1."sv, "1.2."sv,   "250."sv, ".45"sv,  "123.45."sv, "12 34"sv,    "-567"sv};
  // The sv suffix takes the length from the literal, which keeps "\0"sv one byte long. A view made
  // from a plain char pointer would stop at the NUL and be empty.
  static const std::string_view kAddresses[] = {
      "@"sv, "x.io"sv, "%"sv,  "+"sv,  ".COM"sv, "http://"sv, "https:/"sv, "www."sv, "<"sv,
      ")"sv, "'"sv,    "\""sv, "\t"sv, "\r"sv,   "\f"sv,      "\v"sv,      "\0"sv};
  // A label one byte short of the longest a domain takes.
  static const std::string kLabel(62, 'l');
  // One letter or digit joined to kLabel gives 63 bytes, the longest label DNS allows, and two
  // give 64, so random neighbours land on both sides of the limit. kLabel is static too, as this
  // table keeps a view of its bytes.
  static const std::string_view kDomains[] = {
      "com/"sv, ".co"sv, "uk"sv, ".info/"sv, ".es/"sv, "a-"sv, "-b"sv,    "x1"sv, "~"sv,
      "?q="sv,  "&"sv,   "#"sv,  "%"sv,      ".@"sv,   "//"sv, "com.x"sv, kLabel};
  static const std::string_view kColons[] = {
      ":"sv,     "::"sv,   "fe80"sv, "ffff:"sv,  "0:"sv,      "::1"sv,    "abcd:"sv,
      "12345"sv, "beef"sv, "g"sv,    "1:2:3:"sv, "203.0"sv,   ".113.5"sv, "256.1"sv,
      ":\n"sv,   "\n::"sv, "é::"sv,  "%eth0"sv,  "::ffff:"sv, "1.2.3.4"sv};
  static const std::string_view kUTF8[] = {
      "\xE2\x82\xAC"sv,     "\xED\xA0\x80"sv,     "\xF0\x9F\x98\x80"sv,
      "\xF4\x90\x80\x80"sv, "\xF5\x80\x80\x80"sv, "\xC1\xBF"sv,
      "\xC0\xAF"sv,         "\xE0\x80\xAF"sv,     "\xFF"sv,
      "\xF0\x9F"sv};
  // Codes of a fixed shape, whole, with one byte out of its class, cut short
  // and in pieces.
  static const std::string_view kCodes[] = {"GODE561231HDFRRN09"sv,
                                            "XEXX010101MNEXXXA4"sv,
                                            "GODE561331HDFRRN09"sv,
                                            "GODE560031HDFRRN09"sv,
                                            "GODE561232HDFRRN09"sv,
                                            "GODE561200HDFRRN09"sv,
                                            "GBDE561231HDFRRN09"sv,
                                            "GODE5612a1HDFRRN09"sv,
                                            "GODE561231XDFRRN09"sv,
                                            "GODE561231HDFARN09"sv,
                                            "GODE561231HDFRRN0A"sv,
                                            "GODE561231HDFRR"sv,
                                            "GODE56"sv,
                                            "1231"sv,
                                            "HDFRRN"sv,
                                            "09"sv,
                                            "AB123456C"sv,
                                            "ab 12 34 56 d"sv,
                                            "CE-12-34-56-A"sv,
                                            "AB12 3456C"sv,
                                            "QA123456C"sv,
                                            "AO123456C"sv,
                                            "AB123456E"sv,
                                            "AB12345C"sv,
                                            "AB"sv,
                                            "zy"sv,
                                            " c"sv,
                                            "BCD 123 L"sv,
                                            "BCD123GP"sv,
                                            "BCD123ZN"sv,
                                            "BAD"sv,
                                            "CAB"sv,
                                            "CO"sv,
                                            "NX "sv,
                                            "GP"sv,
                                            "EC"sv,
                                            " L"sv,
                                            "L"sv,
                                            "123 456 789"sv,
                                            "451.234 567"sv,
                                            "441 234 567"sv,
                                            "012 345 678"sv,
                                            "745123456"sv,
                                            "451234567"sv,
                                            "441234567"sv,
                                            "CFGHJKLMN"sv,
                                            "T220001293"sv,
                                            "L01X00T47"sv,
                                            "L01X00T4A"sv,
                                            "ABCDEFGHJ"sv,
                                            "CFGHJKLM"sv,
                                            "811228-9874"sv,
                                            "19811228+9874"sv,
                                            "+"sv};
  // kShapes stands twice, so it is drawn two times in seven and each other table once in seven.
  const std::span<const std::string_view> groups[] = {kShapes, kShapes, kAddresses, kDomains,
                                                      kColons, kUTF8,   kCodes};
  std::uniform_int_distribution<size_t> group(0, std::size(groups) - 1);
  // Draws a table first and a piece of it second, so the long table of codes does not crowd out
  // the short ones.
  auto piece = [&] {
    const std::span<const std::string_view> g = groups[group(rng)];
    return g[std::uniform_int_distribution<size_t>(0, g.size() - 1)(rng)];
  };
  // Zero pieces are allowed, so the empty text comes up as well.
  std::uniform_int_distribution<int> pieces(0, 40);
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_int_distribution<int> digits(1, 20);
  // Draws the character code, not the value 0 to 9. The type is int because the standard does not
  // allow char for this distribution.
  std::uniform_int_distribution<int> digit('0', '9');
  std::string out;
  for (int n = pieces(rng); n > 0; --n) {
    // About one step in three adds a piece and the others a run of digits. Runs that follow each
    // other join up, so a text can hold more than twenty digits in a row.
    if (kind(rng) == 0) {
      out += piece();
    } else {
      // The length is settled once, before the loop. Half to-one odds pick the short form: the
      // codes 48 to 57 modulo 4 give 0 to 3, so '0' makes a run of one digit and '3' a run of
      // four. Otherwise the run has 1 to 20 digits.
      for (int d = kind(rng) == 1 ? 1 + digit(rng) % 4 : digits(rng); d > 0; --d) {
        out += static_cast<char>(digit(rng));
      }
    }
  }
  return out;
}

// Stops at the first difference, as the ASSERT leaves the test; the message names the pattern, the
// span and the text needed to repeat it.
TEST(PatternFinders, MatchAsRE2OnRandomSpans) {
  // A fixed seed makes a failure come back on the next run. The generator is shared by all
  // patterns, so a pattern added to the registry shifts the texts of those after it.
  std::mt19937 rng(20261217);
  // Without this, an empty list would let the loops below run zero times and the test pass without
  // comparing anything.
  ASSERT_GE(PatternsWithFinders().size(), 4u);
  for (const auto& [by, p] : PatternsWithFinders()) {
    for (int i = 0; i < 20000; ++i) {
      const std::string text = RandomText(rng);
      std::uniform_int_distribution<size_t> at(0, text.size());
      // Both ends may equal text.size(), since to is exclusive and a scan may start at the very
      // end. The swap below puts them in order, and equal values give an empty span.
      size_t from = at(rng), to = at(rng);
      if (from > to) std::swap(from, to);
      // The whole text, as the scans mostly ask, and a span cut anywhere.
      for (auto [a, b] : {std::pair{size_t{0}, text.size()}, std::pair{from, to}}) {
        ASSERT_EQ(ByHand(p->Find, text, a, b), ByRE2(*p, text, a, b))
            << p->Name << " in [" << a << ", " << b << ") of \"" << text << "\"";
      }
    }
  }
}

// Puts each row to every pattern with a finder, not just to the one it was written for, so a row
// also checks that other finders agree with RE2 on text foreign to them.
TEST(PatternFinders, MatchAsRE2AtEdges) {
  struct Row {
    const char* text;
    size_t from, to;  // to 0: the text's end
  };
  // A nonzero to leaves bytes beyond the span on purpose: in "123456789" with to 8, the "9" at
  // offset 8 is outside the match but still decides whether a word ends there.
  const Row rows[] = {
      {"é12345678é", 0, 0},                 // \b beside bytes from 0x80 up
      {"_12345678 12345678", 0, 0},         // underscore is a word byte
      {"12345678", 1, 0},                   // the byte before from is read
      {"123456789", 0, 8},                  // as is the byte at to
      {"12-34-56-78-90-12", 0, 0},          // more groups than four
      {"12-34-56-78-90a", 0, 0},            // a word byte after the last group
      {"12-34a", 0, 0},                     // and after the only one
      {"12 345 6789012 34", 0, 0},          // a group too long ends the chain
      {"4111 1111 1111 1111", 0, 0},        // spaced card
      {"4111111111111 A", 0, 0},            // ends after the blank
      {"4111111111111-", 0, 0},             // ends before the hyphen
      {"41111111111111111111111", 0, 0},    // more than nineteen digits
      {"1-2-3-4-5-6-7-8-9-0-1-2-3", 0, 0},  // thirteen hyphenated digits
      {"AB-1234-X9 ABCDE-1234 AB-123", 0, 0},
      {"AB-1234-abc Q/123456789012/ZZZZZZZ", 0, 0},
      {"1234-AB-CD 1234-AB-cd 12345-ab", 0, 0},
      {"1234/AB/ 12345678901234 x1234567", 0, 0},
      {"1234-AB7", 0, 7},  // a suffix cut by to
      {"123 456 7890 123-45-6789 123.45.6789", 0, 0},
      {"12345 67890K 12345 67890Kx 1234567890K_", 0, 0},
      {"4123456789 0123456789 5123456789", 0, 0},
      {"1234.5678.90123456789.12 123-456-78901234567-8", 0, 0},
      {"DEUTDEFF DEUTDEFF500 DEUTDEFF50 DEUTDE1F DEUTDEFFx ABCDEFGHIJKL", 0, 0},
      {"GB82 WEST 1234 5698 7654 32 GB82WEST12345698765432 DE89\xC2\xA0"
       "3704 0044 0532 0130 00",
       0, 0},
      {"GB82-WEST-12 GB82 WEST 1234x GB82 WEST 1234 56x GB82 WEST 1234 5678 9ABC DEF0 1234 5678 9",
       0, 0},
      {"255.255.255.255 256.1.1.1 01.2.3.4 1.2.3.4.5 1.2.3.45x 192.168.001.1 10.0.0.1_", 0, 0},
      {"249.250.199.99 255.25.2.0 1.2.3.255 1.2.3.2555", 0, 0},
      {"021000021 121000358 800000000 130000000 091000019 2100000001 21000000_", 0, 0},
      {"DE98ZZZ09999999999 DE98 ZZZ 09999999999 XX98ZZZ09999999999 DE98ZZZ0999999", 0, 0},
      {"NL98 ZZZ099999999999999999999 BE12ABC12345678x", 0, 0},
      {"AT12ABC12345678 ES12ABC12345678 FR12ABC12345678 IT12ABC12345678 PT12ABC12345678", 0, 0},
      {"SE12ABC12345678 BE12ABC12345678 GB12ABC12345678", 0, 0},
      {"see http://x.org/a?b=1) https://\xC3\xA9t\xE2\x82\xAC\xED\xA0\x80 xhttp://a http://\x80 "
       "http:// h",
       0, 0},
      {"www.x.io www.example.co.uk/p\xF0\x9F\x98\x80\xF0\x9F www.a.b1 www.-.zz www..zz wwww.a.bc",
       0, 0},
      {"http://a\xC3", 0, 9},
      {"www.ab.cd", 0, 8},
      {"912-50-1234 912 88 1234 912-89-1234 912 93-1234 912949999 812-70-1234", 0, 0},
      {"a@b.cd a@b.c a@@b.cd a@b..cd x@y.cd.e1 .@-.zz @a.bc", 0, 0},
      {"a_b%c+d@mail-x.example.com2 e@f.gh", 0, 12},
      {"x.com/ a.b.co.uk/p?q=1& _a.com/x -a.com/x a..b.com/x a.com.b/ a-.com/x a.COM/x", 0, 0},
      {"x.com/. a.com/~.% a.co/a.b/c b.io// a.info/x#", 0, 0},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk.de/x "
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl.de/x "
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk-l.de/x "
       "q.abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl.de/x",
       0, 0},
      {"a.com/x", 2, 0},
      {"fe80::1 ::ffff:203.0.113.5 1:2:3:4:5:6:7:8 1::2:3:4 a:b::c:1.2.3.4 12:30:45", 0, 0},
      {"1:2:3:4:5:6:1.2.3.4 1:2:3:4:5:6:7:8:9 12345::1 a::g ::: x::1 é::1 \xC3::1 \n::1", 0, 0},
      {"1:2:3:4:5:6:7::  a:b:c:d:e:f:0:1.2.3.4 abcd::ef01:2345:6789:abcd:ef01:2345_", 0, 0},
      {"::1", 1, 0},
      {"IT60X0542811101000000123456 IT 60 X 05428 11101 000000123456 IT60X054281110100000012345", 0,
       0},
      {"ES9121000418450200051332 ES91 2100 0418 45 0200051332 ES9121000418450200051332x", 0, 0},
      {"FR1420041010050500013M02606 FR14 20041 01005 0500013M026 06 FR1420041010050500013M0260", 0,
       0},
      {"12-12345678-12 12-1234567-12 12-12345678-123 x12-12345678-12 12 12345678 12", 0, 0},
      {"8201315009087 8213315009087 8201325009087 8201315009387 82013150090871", 0, 0},
      {"820131 5009 087 820131-5009-08-7 8201315009 08 7 820131 50093087 820131 5009 38 7", 0, 0},
      {"12-3456789 07-1234567 00-1234567 96-1234567 12-34567890 123-4567890 79-1234567", 0, 0},
      {"GODE561231HDFRRN09 XEXX010131MNEXXXA4x _GODE561231HDFRRN09 GODE561231HDFRRN09_"
       " GOD561231HDFRRN09 GUDE561031MDFWXZ09 GXXX561231HDFRRN09 GODE561231HDFRRN09",
       0, 0},
      {"GODE561231HDFRRN09", 0, 17},
      {"AB123456C AB 12 34 56 C AB-12-34-56-Cx DA123456C AD123456C ZZ12-34 56d _AB123456C "
       "ab123456d zz12345678a AB123456 C AB123456-  OA123456A",
       0, 0},
      {"AB123456C", 0, 8},
      {"BCD 123 L BCD123L BCD 123L BCD123 L BCD 123 Lx BCD123GP BCD123GPx BCD 123GP BCD123ZN "
       "BAD123L CAB 123456 CA1234567 NX 123 NO 123 CA B123 Ca 123 CBD 123 L CBD123NC NCD1234",
       0, 0},
      {"BCD 123 L", 0, 8},
      {"CA 1234", 0, 6},
      {"CFGHJKLMN T220001293 T2200012934 L01X00T47x L01X00T4A L01X00T47_ 1234567890 "
       "CFGHJKLMNP ABCDEFGHJ CFGHJKLMQ CFGHJKLMS T22000129 3",
       0, 0},
      {"T220001293", 0, 9},
      {"811228-9874 19811228+9874 1811228-9874 811228-98745 81122-9874 811228--9874 "
       "811228+9874x 811228-987",
       0, 0},
      {"123 456 789 451.234.567 441 234 567 012 345 678 745123456 451234567 441234567 "
       "7451234567 123 456 7890 923 456 789_ 123-456-789 845123456 745123456 123 456 789",
       0, 0},
      {"a::b", 0, 3},
      {"a.com/xy", 0, 7},
  };
  for (const auto& [by, p] : PatternsWithFinders()) {
    for (const Row& r : rows) {
      // The length is measured up to the first NUL, so a row cannot hold one; the random texts
      // cover that byte.
      const std::string_view text = r.text;
      const size_t to = r.to == 0 ? text.size() : r.to;
      // Every match of the scan from each start, not only the first.
      for (size_t from = r.from; from <= to; ++from) {
        // from runs up to and including to, so the last span is empty, and it moves by bytes, so
        // some spans begin inside a UTF-8 sequence. EXPECT carries on after a difference, so one
        // run lists them all.
        EXPECT_EQ(ByHand(p->Find, text, from, to), ByRE2(*p, text, from, to))
            << p->Name << " in [" << from << ", " << to << ") of \"" << text << "\"";
      }
    }
  }
}

// A recognizer finds with its finders what it finds without them.
TEST(PatternFinders, RecognizersFindAsWithRE2) {
  std::mt19937 rng(7);
  const PatternRecognizer* last = nullptr;
  for (const auto& [by, p] : PatternsWithFinders()) {
    // Patterns of one recognizer are neighbours in the list, so remembering the last one is enough
    // to test each recognizer once, however many finders it has.
    if (by == last) continue;
    last = by;
    // Without the validator, every match is a finding.
    PatternDef def = by->def();
    // Cleared before either recognizer is built, so neither has it. A validator could reject a
    // wrong match and hide a difference between the two.
    def.Validate = nullptr;
    // Has to be built while def still holds the finders; the next line clears them for the other
    // recognizer.
    const PatternRecognizer with(def);
    // Taken by reference, as a copy of each pattern would leave the finders in def and make the
    // test compare two equal recognizers.
    for (Pattern& each : def.Patterns) each.Find = nullptr;
    const PatternRecognizer without(std::move(def));
    for (int i = 0; i < 1000; ++i) {
      // Joining two texts puts a line break inside every input, even when the random pieces bring
      // none or both halves are empty.
      const std::string text = RandomText(rng) + "\n" + RandomText(rng);
      const std::vector<Finding> want = recognizeText(without, text);
      const std::vector<Finding> got = recognizeText(with, text);
      // Has to stop the test and not just report: the loop below indexes want by the size of got
      // and would read past its end if want were shorter.
      ASSERT_EQ(got.size(), want.size()) << by->Name() << " in \"" << text << "\"";
      for (size_t k = 0; k < got.size(); ++k) {
        // Findings are paired by index, so the two recognizers must also give them in the same
        // order.
        EXPECT_EQ(got[k].Start, want[k].Start) << by->Name();
        EXPECT_EQ(got[k].End, want[k].End) << by->Name();
        EXPECT_EQ(got[k].Source, want[k].Source) << by->Name();
      }
    }
  }
}

}  // namespace
}  // namespace velisk::lite
