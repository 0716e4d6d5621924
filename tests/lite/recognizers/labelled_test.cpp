#include "lite/recognizers/labelled.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "base/utf8.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"
#include "lite/validators/validators.h"

namespace velisk::lite {
namespace {

// The findings of one recognizer by name, as (text, score) pairs.
std::vector<std::pair<std::string, double>> Find(const std::string& name, std::string_view text,
                                                 std::vector<std::string> locales = {}) {
  static const auto recs = labelledRecognizers();
  for (const auto& r : recs) {
    if (r->Name() != name) continue;
    Scan scan(text, locales);
    std::vector<std::pair<std::string, double>> out;
    for (const auto& f : r->Recognize(scan)) {
      EXPECT_EQ(text.substr(static_cast<size_t>(f.Start), static_cast<size_t>(f.End - f.Start)),
                f.Text);
      EXPECT_EQ(f.Source, "label:" + name);
      out.emplace_back(f.Text, f.Score);
    }
    return out;
  }
  ADD_FAILURE() << "no recognizer " << name;
  return {};
}

using Found = std::vector<std::pair<std::string, double>>;

// One to four labels, each with a separator and a value, each after up to
// two pieces of noise.
std::string labelledText(std::mt19937& rng, const std::vector<std::string>& noise,
                         const std::vector<std::string>& labels,
                         const std::vector<std::string>& separators,
                         const std::vector<std::string>& values) {
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  std::string text;
  for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
    for (int j = static_cast<int>(rng() % 3); j > 0; --j) text += pick(noise);
    text += pick(labels) + pick(separators) + pick(values);
  }
  return text;
}

TEST(Labelled, EveryGroupCompilesAndOrderIsFixed) {
  auto recs = labelledRecognizers();
  std::vector<std::string> names;
  for (const auto& r : recs) {
    names.emplace_back(r->Name());
    const auto& rec = static_cast<const labelledRecognizer&>(*r);
    EXPECT_TRUE(rec.AllGroupsCompile()) << r->Name();
    EXPECT_TRUE(rec.WithoutApart()->AllGroupsCompile()) << r->Name();
    EXPECT_TRUE(r->Locales().empty());
  }
  std::vector<std::string> want = {
      "ref_labelled",    "ref_bare_label", "registry_labelled", "fr_cadastre",
      "id_doc_labelled", "es_health_card", "es_colegiado",      "pt_utente",
      "uk_sort_code",    "se_clearing",    "account_labelled",  "plate_labelled",
      "br_conta",        "card_cvv",       "card_expiry",       "credential"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(static_cast<const labelledRecognizer&>(*recs[0]).GroupSources().size(), 10u);
  EXPECT_EQ(static_cast<const labelledRecognizer&>(*recs[1]).GroupSources().size(), 7u);
}

TEST(Labelled, Stems) {
  struct Case {
    const char* frag;
    const char* stem;
  } cases[] = {
      {R"(n[uú]mero\s+de\s+finca)", "finca"},
      {R"(matriz(?:\s+predial)?(?:\s+urbana|\s+r[uú]stica)?\s+sob\s+o\s+artigo)", "matriz"},
      {R"(\p{L}*referenz)", "referenz"},
      {"cvv2?", "cvv"},
      {"col·legiat", "legiat"},
      {R"(r[eé]f[eé]rence(?:\s+client)?)", "rence"},
      {R"(r[eé]f\.||f.)", "f."},
      {"c/c||c/c", "c/c"},
      {"#", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(labelStem(c.frag), c.stem) << c.frag;
  // As the expressions that once read them: past "||", else optional groups
  // and classes blanked, then the longest run of letters.
  const auto byExpressions = [](std::string s) {
    if (const size_t bar = s.find("||"); bar != std::string::npos) return s.substr(bar + 2);
    static const RE2 group(R"(\(\?:[^()]*\)[?*]?)");
    static const RE2 klass(R"(\[[^\]]*\][?*]?|\\p\{[^}]*\}[?*]?|[a-z]\?)");
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (RE2::GlobalReplace(&s, group, " ") > 0) {
    }
    RE2::GlobalReplace(&s, klass, " ");
    std::string best;
    for (size_t i = 0, j = 0; i < s.size(); i = std::max(i + 1, j)) {
      for (j = i; j < s.size() && s[j] >= 'a' && s[j] <= 'z'; ++j) {
      }
      if (j - i >= 2 && j - i > best.size()) best = s.substr(i, j - i);
    }
    return best;
  };
  std::mt19937 rng(11);
  const std::vector<std::string> pieces = {"(?:", ")", "(",    "[",   "]",  "\\p{", "}",
                                           "?",   "*", "\\s+", "|",   "ab", "Cd",   "efg",
                                           "x",   "é", "[uú]", "\\.", "n",  "º",    "{2}"};
  for (int k = 0; k < 3000; ++k) {
    std::string frag;
    for (int n = static_cast<int>(rng() % 14); n > 0; --n) frag += pieces[rng() % pieces.size()];
    ASSERT_EQ(labelStem(frag), byExpressions(frag)) << frag;
  }
  for (const auto& r : labelledRecognizers()) {
    for (const auto& entry : static_cast<const labelledRecognizer&>(*r).entries())
      EXPECT_EQ(labelStem(entry.frag), byExpressions(entry.frag)) << entry.frag;
  }
  auto e = labelEntries({R"(r[eé]f\.||f.)"}, true, {"fr"});
  EXPECT_EQ(e[0].frag, R"(r[eé]f\.)");
  EXPECT_TRUE(e[0].weak);
  // The stems are searched with ASCII capitals alone lowered.
  for (const auto& r : labelledRecognizers()) {
    for (const auto& entry : static_cast<const labelledRecognizer&>(*r).entries())
      EXPECT_TRUE(isAscii(entry.stem)) << r->Name() << " " << entry.frag;
  }
}

TEST(Labelled, FoldingKeepsByteLength) {
  std::string text = "RÉFÉRENCE × ÀÞ Ü";
  std::string folded = lowerASCIILatin1(text);
  EXPECT_EQ(folded, "référence × àþ ü");
  EXPECT_EQ(folded.size(), text.size());
  // A byte after a lone 0xC3 is its pair, not a letter of its own.
  EXPECT_EQ(lowerASCIILatin1("\xC3PA\xC3\xC3\x89"), "\xC3Pa\xC3\xC3\x89");
}

// The stems are found in the text as folded, byte for byte where the folded
// copy has them; odd bytes (a lone 0xC3, 0xC3 twice) pair up as the copy's do.
TEST(Labelled, StemHitsAreThoseOfTheFoldedText) {
  const std::vector<std::string> pieces = {
      "POLICY", "Policy",       "policy", "RÉFÉRENCE", "Référence", "REF",
      "ÀÉÎ",    "ÄRENDENUMMER", "\xC3",   "\xC3\xC3",  "\xC3\x89",  "×",
      " ",      "\n",           "12",     "SORT CODE", "Cvv",       "ïd"};
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 12); k < n; ++k)
      text += pieces[rng() % pieces.size()];
    EXPECT_EQ(stemHitsFor(text), stemHitsFor(lowerASCIILatin1(text))) << text;
  }
  // Few hits and many against a search for every stem with ASCII capitals
  // lowered (a capital after a lone 0xC3 too).
  std::set<std::string> stems;
  for (const auto& r : labelledRecognizers()) {
    for (const auto& e : static_cast<const labelledRecognizer&>(*r).entries())
      if (!e.stem.empty()) stems.insert(e.stem);
  }
  for (int round = 0; round < 60; ++round) {
    std::string text;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 90); k < n; ++k)
      text += pieces[rng() % pieces.size()];
    std::string folded = text;
    for (char& c : folded) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    stemHits want;
    for (const std::string& stem : stems) {
      for (size_t p = folded.find(stem); p != std::string::npos; p = folded.find(stem, p + 1)) {
        const size_t reach = std::min(p + stem.size() + 120, text.size());
        if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(p),
                        text.begin() + static_cast<std::ptrdiff_t>(reach), isDigit))
          want[stem].push_back(p);
      }
    }
    EXPECT_EQ(stemHitsFor(text), want) << text;
  }
  stemHits hits = stemHitsFor("RÉFÉRENCE: POLICY 12");
  EXPECT_EQ(hits["rence"], std::vector<size_t>{6});
  EXPECT_EQ(hits["policy"], std::vector<size_t>{13});
  // A hit is kept only with a digit less than 120 bytes after its stem.
  const struct {
    std::string text;
    std::vector<size_t> policy;
  } reach[] = {
      {"policy" + std::string(119, 'x') + "1", {0}},
      {"policy" + std::string(120, 'x') + "1", {}},
      {"policy policy" + std::string(112, 'x') + "1 policy", {0, 7}},
      {"policy 1" + std::string(130, 'x') + "policy policy 2", {0, 138, 145}},
      {"policy 1" + std::string(130, 'x') + "policy" + std::string(130, 'x') + "policy 2",
       {0, 274}},
  };
  for (const auto& c : reach) {
    stemHits got = stemHitsFor(c.text);
    EXPECT_EQ(got.count("policy") ? got.at("policy") : std::vector<size_t>{}, c.policy) << c.text;
  }
  // The same at every alignment, with bytes outside ASCII before the digit.
  for (size_t shift = 0; shift < 9; ++shift) {
    for (size_t gap = 110; gap < 126; ++gap) {
      const std::string text = std::string(shift, ' ') + "policy" + std::string(gap, '\xA9') + "7";
      stemHits got = stemHitsFor(text);
      EXPECT_EQ(got.count("policy"), gap < 120 ? 1u : 0u) << shift << " " << gap;
    }
  }
}

// Every group's and part's expression, its frame checked by hand, against
// RE2's own unanchored search of the whole expression from every start, on
// random windows of labels, separators and values among letters, currency
// signs and spaces outside ASCII, characters that frame a label and stray
// bytes. The frame character's length is the whole search's too.
TEST(Labelled, FramedMatchesAreThoseOfTheWholeExpression) {
  const std::vector<std::string> labels = {
      "Policy",
      "póliza",
      "Ref.",
      "n.º",
      "Nº",
      "Kundenreferenz",
      "permesso di soggiorno Carta",
      "sort code",
      "CVV",
      "senha",
      "DNI",
      "conta corrente",
      "Rechnung",
      "ordine",
      "Finca registral",
      "cadastrée section",
      "colegiado",
      "número de utente",
      "clearingnr",
      "account",
      "matrícula",
      "exp. date",
      "password",
      "Customer no.",
      "invoice",
      "expediente",
      "référence client",
      "tis",
      "Aktenzeichen",
      "ärendenummer",
      "bezeroa",
      "pin",
      "Order #",
      "de",
      "ſample",  // "ſ" reads as "s" where case is ignored
      "\xE2\x84\xAA"
      "undennummer",  // and so does the Kelvin sign as "k"
  };
  // Letters, currency signs, spaces and a combining mark outside ASCII and
  // stray bytes in a separator, where only non-letters or no currency may be.
  const std::vector<std::string> separators = {
      "",        " ",      ": ",  " n.º ", " nr. ",     "#",         "\n  ",          " - ",
      ":\t",     " = ",    " (",  "/",     "º ",        " ß: ",      "\xFF ",         " \xC3",
      " € ",     " £",     " $ ", ":\xA0", ":\xC2\xA0", " \xCD\x85", ":\xE2\x80\xAF", " £ $",
      ": $\n  ", " £\n\t",
  };
  const std::vector<std::string> values = {
      "12345678",  "AB-2024/77",   "12.345",  "07/26", "A12 345",    "12-34-56",
      "0012345-6", "1234 5678 90", "XK 4321", "2024",  "s3cr3t!",    "123.456/7",
      "AB 1234",   "ES-1234-X",    "£120",    "$ 99",  "€ 1.234,56",
  };
  const std::vector<std::string> noise = {
      " ",
      "x",
      "9",
      "_",
      "é",
      "Ü",
      "€",
      "—",
      "\xA0",
      "\xC2\xA0",
      "\xC3",
      "\xFF",
      "\n",
      "-",
      "Ab",
      "٣",
      "𝟙",
      "\xED\xA0\x80",
      "\xF0\x9F\x98\x80",
      "\xE2\x82",
      "ǅ",
      "£",
      "$",
      "\xE2\x80\xAF",
      "\xCD\x85",
  };
  RE2::Options opt;
  opt.set_log_errors(false);
  // The whole expression with its frame character as group 1.
  constexpr std::string_view frameChar = R"((?:^|[^\p{L}\p{N}_]))";
  // Each source with the stems of its group.
  std::map<std::string, std::vector<std::string>> sources;
  for (const auto& r : labelledRecognizers()) {
    const auto& rec = static_cast<const labelledRecognizer&>(*r);
    for (const auto& [srcs, stems] : {std::pair{rec.GroupSources(), rec.GroupStems()},
                                      std::pair{rec.PartSources(), rec.PartGroupStems()}}) {
      for (size_t i = 0; i < srcs.size(); ++i) sources.emplace(srcs[i], stems[i]);
    }
  }
  struct Expr {
    std::unique_ptr<RE2> re;
    std::unique_ptr<framedExpr> framed;
    std::vector<std::string> stems;
  };
  std::vector<Expr> res;
  for (const auto& [src, stems] : sources) {
    ASSERT_TRUE(src.starts_with(frameChar)) << src;
    res.push_back({std::make_unique<RE2>("(" + src.substr(3), opt),
                   std::make_unique<framedExpr>(src, opt), stems});
  }
  // A label holds its stem: no match's labels start after the last stem of
  // its group in the window (none when the window holds none), unless "ſ" or
  // the Kelvin sign stands for "s" or "k" there.
  auto lastStem = [](std::string_view win,
                     const std::vector<std::string>& stems) -> std::optional<size_t> {
    std::string lower(win);
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    std::optional<size_t> last;
    for (const std::string& stem : stems) {
      for (size_t p = lower.find(stem); p != std::string::npos; p = lower.find(stem, p + 1))
        last = std::max(last.value_or(0), p);
    }
    return last;
  };
  std::mt19937 rng(19);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  size_t matched = 0;
  for (int round = 0; round < 400; ++round) {
    std::string made = labelledText(rng, noise, labels, separators, values);
    if (rng() % 2) made += pick(noise);
    // Twice, from copies at other addresses: the second search reads the
    // groups kept of the first one's matches.
    for (const std::string& win : {made, made}) {
      const bool folds = win.find("\xC5\xBF") != std::string::npos ||
                         win.find("\xE2\x84\xAA") != std::string::npos;
      for (const auto& [re, framed, stems] : res) {
        const int n = framed->NumberOfCapturingGroups() + 1;
        ASSERT_EQ(re->NumberOfCapturingGroups(), n) << re->pattern();
        const std::optional<size_t> last = lastStem(win, stems);
        std::vector<re2::StringPiece> want(n + 1), got(n);
        for (size_t pos = 0; pos <= win.size(); ++pos) {
          const bool w = re->Match(win, pos, win.size(), RE2::UNANCHORED, want.data(), n + 1);
          if (!folds && !last) {
            ASSERT_FALSE(w) << win << " holds no stem of " << re->pattern();
            break;
          }
          for (const auto& [bound, probe] :
               {std::pair{std::string_view::npos, true}, std::pair{std::string_view::npos, false},
                std::pair{folds ? std::string_view::npos : *last, true}}) {
            size_t frame = 99;
            ASSERT_EQ(framed->Next(win, pos, got.data(), n, &frame, bound, probe), w)
                << win << " from " << pos << " to " << bound << (probe ? " probing" : "");
            if (!w) break;
            EXPECT_EQ(frame, want[1].size()) << win << " from " << pos;
            for (int i = 0; i < n; ++i) {
              const re2::StringPiece& g = want[i == 0 ? 0 : i + 1];
              EXPECT_EQ(got[i].data(), g.data()) << win << " from " << pos << " group " << i;
              EXPECT_EQ(got[i].size(), g.size()) << win << " from " << pos << " group " << i;
            }
          }
          if (!w) break;
          ++matched;
        }
      }
    }
  }
  EXPECT_GT(matched, 2000u);
}

// The reference labels' separator takes a value on the next line in the
// same turn of its repetition as one on the label's line: each group finds
// what its expression found with a repetition for each, on runs of 18 to
// 22 characters before a value on the same line or the next, and on random
// windows of labels, runs, line feeds, tabs, currency signs and values.
TEST(Labelled, ReferenceSeparatorInOneTurnFindsWhatTwoTurnsFound) {
  const std::string one = R"([^\d\n€$£]{0,20}?(?:\n[ \t]*)??)";
  const std::string two = R"((?:[^\d\n€$£]{0,20}?|[^\d\n€$£]{0,20}\n[ \t]*))";
  static const auto recs = labelledRecognizers();
  RE2::Options opt;
  opt.set_log_errors(false);
  std::vector<std::pair<std::unique_ptr<RE2>, std::unique_ptr<RE2>>> res;
  for (std::string src : static_cast<const labelledRecognizer&>(*recs[0]).GroupSources()) {
    const size_t at = src.find(one);
    ASSERT_NE(at, std::string::npos) << src;
    auto now = std::make_unique<RE2>(src, opt);
    src.replace(at, one.size(), two);
    res.emplace_back(std::move(now), std::make_unique<RE2>(src, opt));
    ASSERT_TRUE(res.back().first->ok() && res.back().second->ok()) << src;
  }
  std::vector<std::string> wins;
  for (size_t n = 18; n <= 22; ++n) {
    for (const char* gap : {"", "\n", "\n \t"}) {
      wins.push_back("Ref " + std::string(n, 'x') + gap + " 12345");
      wins.push_back("Ref:" + std::string(n, 'x') + gap + "AB-1234 x");
    }
  }
  const std::vector<std::string> labels = {"Policy",    "póliza",       "ref",
                                           "order no.", "nº cliente",   "Aktenzeichen",
                                           "référence", "ärendenummer", "dossier"};
  const std::vector<std::string> pieces = {
      " ",  ":",    "\n",         "\n  ", "\n\t", " \n", "\t", "€",  "£",       "$",       "x",
      "no", " de ", "abcdefghij", "é",    "-",    "/",   "AB", "12", "2024/77", "AB-1234", "7",
  };
  std::mt19937 rng(7);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 300; ++round) {
    std::string win;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
      win += pick(labels);
      for (int j = static_cast<int>(rng() % 7); j > 0; --j) win += pick(pieces);
    }
    wins.push_back(std::move(win));
  }
  size_t matched = 0, across = 0;  // across: with the value on the next line
  for (const std::string& win : wins) {
    for (const auto& [now, before] : res) {
      re2::StringPiece got[2], want[2];
      for (size_t pos = 0; pos <= win.size(); ++pos) {
        const bool w = before->Match(win, pos, win.size(), RE2::UNANCHORED, want, 2);
        ASSERT_EQ(now->Match(win, pos, win.size(), RE2::UNANCHORED, got, 2), w) << win;
        if (!w) break;
        ++matched;
        across += std::string_view(want[0].data(), want[0].size()).find('\n') != std::string::npos;
        for (int i = 0; i < 2; ++i) {
          EXPECT_EQ(got[i].data(), want[i].data()) << win << " from " << pos << " group " << i;
          EXPECT_EQ(got[i].size(), want[i].size()) << win << " from " << pos << " group " << i;
        }
      }
    }
  }
  EXPECT_GT(matched, 200u);
  EXPECT_GT(across, 20u);
}

// The frame character before a label, for every character of Latin-1
// past ASCII (its letters and numbers do not frame one), of the blocks
// whose class is known without RE2 and their neighbours, and for
// ill-formed bytes: the whole expression's answer from every start.
TEST(Labelled, FrameCharacters) {
  const std::string src = std::string(labelFrame) + R"(ref)\W{0,4}(\d{3,8})\b)";
  RE2::Options opt;
  opt.set_log_errors(false);
  const RE2 re("(" + src.substr(3), opt);
  const framedExpr framed(src, opt);
  std::vector<std::string> chars = {"\xC4\x80",     "\xE2\x80\x94", "\xC2",     "\xC3\xC3\xA9",
                                    "\xE0\x80\x80", "\xC1\xBF",     "\xC5",     "\xED\xA0\x80",
                                    "\xE2\x80",     "\xF0\x9F\x98", "\x80\x80", "\xF4\x90\x80\x80"};
  for (const auto& [lo, hi] : {std::pair<char32_t, char32_t>{0x80, 0x250},
                               {0x1FFF, 0x2070},
                               {0x209F, 0x20D0},
                               {0x1F2FF, 0x1F650}}) {
    for (char32_t cp = lo; cp <= hi; ++cp) chars.push_back(base::utf8::Encode(cp));
  }
  for (const std::string& c : chars) {
    for (const std::string& text : {c + "ref 12345", "x" + c + "Ref 12345", c + c + "REF 1234"}) {
      re2::StringPiece want[3], got[2];
      for (size_t pos = 0; pos <= text.size(); ++pos) {
        const bool w = re.Match(text, pos, text.size(), RE2::UNANCHORED, want, 3);
        size_t frame = 99;
        ASSERT_EQ(framed.Next(text, pos, got, 2, &frame), w) << text << " from " << pos;
        if (!w) break;
        EXPECT_EQ(frame, want[1].size()) << text << " from " << pos;
        EXPECT_EQ(got[0].data(), want[0].data()) << text << " from " << pos;
        EXPECT_EQ(got[1].data(), want[2].data()) << text << " from " << pos;
      }
    }
  }
}

// A large class runs small only where its run check is exact: not where
// case is ignored (a non-letter class then also refuses what folds to a
// letter, as U+0345 does), not under a repetition (a group keeps only its
// last turn), not inside a bracket class. Each source's matches are the
// whole expression's from every start.
TEST(Labelled, LargeClassesRunSmallOnlyWhereTheirCheckIsExact) {
  const struct {
    std::string rest;  // after labelFrame, which opens "(?i:"
    size_t small;
  } cases[] = {
      {R"(ref)[^\p{L}\n]{1,4}(\d+))", 1},
      {R"(ref[^\p{L}\n]{1,4}(\d+)))", 0},                         // case ignored
      {R"(ref(?:x)[^\p{L}\n]{1,4}(\d+)))", 0},                    // still ignored after a group
      {R"(ref(?-i:[^\p{L}\n]{1,4})(\d+)))", 1},                   // case counts in the group
      {R"(ref(?-i)[^\p{L}\n]{1,4}(\d+)))", 1},                    // and to the group's end
      {R"(\p{L}*ref)[^\p{L}\n](\d+))", 2},                        // a letter run folds
      {R"(ref(?:\s+[\p{L} ]{0,30}?)?)[^\p{L}\n]{1,4}(\d+))", 2},  // so does a lazy run
      {R"(ref)(?:[^\p{L}\n])+(\d+))", 0},                         // repeated
      {R"(ref)(?:x|[^\p{L}\n]{1,4}){2}(\d+))", 0},                // repeated
      {R"(ref)(?:[^\p{L}\n]{1,4})?(\d+))", 1},                    // at most once
      {R"(ref)[\p{L}*](\d+))", 0},                                // inside a bracket class
      {R"(ref)[\][^\p{L}\n]{1,4}](\d+))", 0},                     // a bracket class that holds one
      {R"(ref)\\[^\p{L}\n]{1,4}(\d+))", 1},                       // after a literal "\"
      {R"((r)e(f))(x)?[^\p{L}\n]{1,4}(\d+))", 1},                 // after groups of its own
      {R"(ref)(?P<x>[^\p{L}\n]{1,4})(\d+)([^\p{L}\n]))", 2},      // in a named group
  };
  const std::string texts[] = {
      "ref\xCD\x85 123",  // U+0345
      "ref\xC3\xA9 1 ref\xC3\xA9x 2 ref  3",
      "\xC5\xBFref 4 \xE2\x84\xAAref: 5",  // ſ, Kelvin sign
      "ref\\\xC2\xBA 6 ref\\\xC3\xA9 7 ref] 8 ref\xC3\xA9] 9 ref* 10",
      "xref\xE2\x82\xAC 11 Ref\xC2\xA0\xC3\x9F 12",
      "ref\xC5\x91 13 ref\xC2\xB0\xC2\xAA 14 ref\xC2\xB0 15",  // ő, then Latin-1 signs and letters
      // After a space: letters past ASCII, U+0345, a dash, ǅ, words
      "ref \xC3\xA9t\xC3\xA9: 16 ref ab \xCD\x85: 17 ref x\xE2\x80\x94 18 ref a\xE2\x80\x94"
      "b 19 ref \xC7\x85x 20 ref ab cd: 21 ref d\xC3\xA9 la x\xE2\x80\x94y: 22",
  };
  RE2::Options opt;
  opt.set_log_errors(false);
  for (const auto& c : cases) {
    const std::string src = std::string(labelFrame) + c.rest;
    const RE2 re(src, opt);
    ASSERT_TRUE(re.ok()) << src;
    const framedExpr framed(src, opt);
    ASSERT_TRUE(framed.WholeOk()) << src;
    EXPECT_EQ(framed.SmallClasses(), c.small) << src;
    const int n = re.NumberOfCapturingGroups() + 1;
    ASSERT_EQ(framed.NumberOfCapturingGroups() + 1, n) << src;
    for (const std::string& text : texts) {
      std::vector<re2::StringPiece> want(n), got(n);
      for (size_t pos = 0; pos <= text.size(); ++pos) {
        const bool w = re.Match(text, pos, text.size(), RE2::UNANCHORED, want.data(), n);
        ASSERT_EQ(framed.Next(text, pos, got.data(), n), w)
            << src << " on " << text << " from " << pos;
        if (!w) break;
        for (int i = 0; i < n; ++i) {
          EXPECT_EQ(got[i].data(), want[i].data()) << src << " on " << text << " group " << i;
          EXPECT_EQ(got[i].size(), want[i].size()) << src << " on " << text << " group " << i;
        }
      }
    }
  }
}

// Where only the small form fits RE2's memory budget, the whole one is
// reported as failing rather than found to match nothing.
TEST(Labelled, WholeExpressionThatDoesNotCompileIsReported) {
  RE2::Options opt;
  opt.set_log_errors(false);
  opt.set_max_mem(64 << 10);
  const std::string src = std::string(labelFrame) + R"(ref)[^\p{L}\n]{1,4}(\d+))";
  ASSERT_FALSE(RE2(R"((?i:ref)[^\p{L}\n]{1,4}(\d+))", opt).ok());  // the whole rest
  const framedExpr framed(src, opt);
  EXPECT_TRUE(framed.ok());
  EXPECT_EQ(framed.SmallClasses(), 1u);
  EXPECT_FALSE(framed.WholeOk());
  opt.set_max_mem(8 << 20);
  EXPECT_TRUE(framedExpr(src, opt).WholeOk());
}

// Labels matched apart give the findings of the group's one expression:
// the Italian identity labels as tabled, and a made-up group whose labels
// are apart in turns, one opening with "#" so that "^" and a framing "#"
// compete at a window's start.
TEST(Labelled, LabelsApartFindWhatTheWholeGroupFinds) {
  const labelledRecognizer* idDoc = nullptr;
  static const auto recs = labelledRecognizers();
  for (const auto& r : recs) {
    if (r->Name() == "id_doc_labelled") idDoc = static_cast<const labelledRecognizer*>(r.get());
  }
  ASSERT_NE(idDoc, nullptr);
  auto build = [](const std::vector<std::string>& strong, const std::vector<std::string>&) {
    std::string alt;
    for (const auto& s : strong) alt += (alt.empty() ? "" : "|") + s;
    return std::string(labelFrame) + alt + R"()\W{0,4}(\d{3,8}|[A-Z]\d{2,6})\b)";
  };
  // Parts that start at one place and find different values: the earlier
  // part goes first, and "^" before "#policy" goes before "#" framing
  // "policy 123".
  std::vector<labelEntry> made = labelEntries({R"(policy\s+\d{3}||policy)", R"(#\s?policy||policy)",
                                               "ref", R"(policy\s+ref)", "senha", "policy"},
                                              false, {});
  made[1].apart = made[3].apart = made[5].apart = true;
  const labelledRecognizer mixed("mixed", "ID", 0.5, made, build);
  made[0].apart = made[2].apart = made[4].apart = true;
  made[1].apart = made[3].apart = made[5].apart = false;
  const labelledRecognizer turned("turned", "ID", 0.5, made, build);

  std::mt19937 rng(23);
  const std::vector<std::string> labels = {"permesso di soggiorno",
                                           "permesso di \u017Foggiorno",
                                           "Permesso di Soggiorno per motivi di lavoro",
                                           "PERMESSO DI SOGGIORNO n.",
                                           "passaporto",
                                           "patente di guida",
                                           "carta d'identità",
                                           "#policy",
                                           "# policy",
                                           "policy ref",
                                           "Policy",
                                           "ref",
                                           "senha"};
  const std::vector<std::string> separators = {" ", ": ", "\n", " n. ", "#", ""};
  const std::vector<std::string> values = {"AB1234567", "12345", "X1234",
                                           "Y 98765",   "1",     "123 4567"};
  // Long blanks put a label's stem further from the digits than the
  // window's stems may be, inside a window another stem opened.
  const std::vector<std::string> noise = {
      " ", "é", "x", "_", "—", "\xC3", "1", "\n", "ab ", std::string(110, ' '), "xpassaportox "};
  const std::vector<std::string> italian = {"it"};
  std::vector<std::pair<const labelledRecognizer*, std::unique_ptr<labelledRecognizer>>> pairs;
  for (const labelledRecognizer* r : {idDoc, &mixed, &turned})
    pairs.emplace_back(r, r->WithoutApart());
  std::map<std::string_view, size_t> found;
  for (int round = 0; round < 3000; ++round) {
    std::string text = labelledText(rng, noise, labels, separators, values);
    for (const auto& [r, whole] : pairs) {
      Scan a(text, italian), b(text, italian);
      const std::vector<Finding> got = r->Recognize(a), want = whole->Recognize(b);
      ASSERT_EQ(got.size(), want.size()) << r->Name() << ": " << text;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Start, want[i].Start) << r->Name() << ": " << text;
        EXPECT_EQ(got[i].End, want[i].End) << r->Name() << ": " << text;
        EXPECT_EQ(got[i].Score, want[i].Score) << r->Name() << ": " << text;
      }
      found[r->Name()] += got.size();
    }
  }
  for (const auto& [name, n] : found) EXPECT_GT(n, 300u) << name;
}

// Trying only the places that the stem hits allow finds what trying every
// place finds, for every shipped recognizer: labels whose stems are not
// their first letters, written with runs of blanks and letters before the
// stem, inside words, in party phrases, running straight into what follows
// the stem and with the letters that ignoring case reads as ASCII; windows
// that open inside a word.
TEST(Labelled, StemPlacesFindWhatEveryPlaceFinds) {
  const std::vector<std::string> labels = {
      "Nº de cliente",
      "número  de finca",
      "Finca\n registral",
      "p\xC3\xB3liza",
      "POLIZA",
      "n/ref.",
      "N/ Ref",
      "c\xC3\xB3"
      "digo de cliente",
      "codice   cliente",
      "cod.cliente",
      "R. G.",
      "Kundenreferenz",
      "Ihrzeichen",
      "ihr  zeichen",
      "vår referens",
      "ärendereferens",
      "register of title number",
      "title",
      "your ref",
      "customer no.",
      "client #",
      "numéro de contrat",
      "Nr. Auftrag",
      "nota  fiscal",
      "instrumento particular",
      "d.n.i.",
      "permiso de conducir",
      "carta d’identità",
      "permesso di soggiorno",
      "Reisepassnummer",
      "tarjeta  sanitaria",
      "nº col.",
      "Nº de colegiado",
      "colegiada",
      "n.º de utente",
      "cartão de utente",
      "sort-code",
      "clearingnr",
      "acct.",
      "a/c",
      "Bankkonto",
      "licence plate",
      "Kennzeichen",
      "reg. nr",
      "conta corrente",
      "c/c",
      "CVV2",
      "código de seguridad",
      "exp. date",
      "valid thru",
      "password",
      "mot  de passe",
      "xplate",
      "preference",
      "Templates",
      "ſample",
      "\xE2\x84\xAA"
      "undennummer",
      "cadastrée section",
      "matrícula",
      "Ref.",
      "numéro policy",
      "n.policy",
      "re sample",
      "Xyzclaim",
      "ref no",
      "réf.",
      "R.E.A.",
      "nº ticket",
      "No Order",
      "Ordernr",
      "customerNo.",
      "Invoice-Nº",
      "clientid",
      "Policyholder",
      "Clientes",
      "refno",
      "Referenceno",
  };
  const std::vector<std::string> separators = {"", " ", ": ", " n.º ", "#", "\n  ", " = ", "-"};
  const std::vector<std::string> values = {"12345678",  "AB-2024/77", "12.345",    "07/26",
                                           "A12 345",   "12-34-56",   "0012345-6", "s3cr3t!",
                                           "123.456/7", "B-1234-XY",  "28/12345",  "1234"};
  const std::vector<std::string> noise = {" ",  "x", "Ab", "é",
                                          "\n", "9", "_",  std::string(40, 'w')};
  std::mt19937 rng(31);
  // Made-up labels where one label alone tells a stem's places: after a
  // group of prefixes, after a stem whose last letter is optional, after a
  // run of letters, in a group of stems after a prefix (where the label
  // opens with the prefix's letters, not the stem's).
  const labelledRecognizer made(
      "made", "ID", 0.5,
      labelEntries({R"((?:n\.|num[eé]ro)\s*policy||policy)", R"(ref?\s+sample||sample)",
                    R"(\p{L}*claim||claim)", R"(ref\s+no||ref)",
                    R"(n[º°o]\s*(?:ticket|order)||ticket)", "order"},
                   false, {}),
      [](const std::vector<std::string>& strong, const std::vector<std::string>&) {
        std::string alt;
        for (const auto& s : strong) alt += (alt.empty() ? "" : "|") + s;
        return std::string(labelFrame) + alt + R"()\W{0,4}(\d{3,8})\b)";
      });
  static const auto recs = labelledRecognizers();
  std::vector<const labelledRecognizer*> all = {&made};
  for (const auto& r : recs) all.push_back(static_cast<const labelledRecognizer*>(r.get()));
  std::vector<std::pair<const labelledRecognizer*, std::unique_ptr<labelledRecognizer>>> pairs;
  for (const labelledRecognizer* r : all) {
    const auto& rec = *r;
    EXPECT_GT(rec.PartsTriedAtStems(), 0u) << r->Name();
    EXPECT_EQ(rec.TryingEveryPlace()->PartsTriedAtStems(), 0u) << r->Name();
    pairs.emplace_back(r, rec.TryingEveryPlace());
  }
  using Row = std::tuple<int64_t, int64_t, double, std::string>;
  const std::vector<std::vector<std::string>> locales = {{}, {"de"}, {"es", "pt_PT"}};
  size_t found = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = labelledText(rng, noise, labels, separators, values);
    const auto& locs = locales[rng() % locales.size()];
    for (const auto& [r, every] : pairs) {
      Scan a(text, locs), b(text, locs);
      std::vector<Row> got, want;
      for (const Finding& f : r->Recognize(a)) got.emplace_back(f.Start, f.End, f.Score, f.Text);
      for (const Finding& f : every->Recognize(b))
        want.emplace_back(f.Start, f.End, f.Score, f.Text);
      ASSERT_EQ(got, want) << r->Name() << ": " << text;
      found += got.size();
    }
  }
  EXPECT_GT(found, 300u);
}

// A long text's windows, whose matches a thread keeps, find what each of
// its pieces finds alone, where no window is kept: pieces drawn again and
// again from a few, framed by blanks and parted by runs no expression
// crosses, so that each window of the long text is one of a piece's.
TEST(Labelled, KeptWindowsFindWhatEachPieceFinds) {
  const std::vector<std::string> labels = {
      "Policy",           "póliza",       "Ref.",     "Nº",           "Kundenreferenz",
      "sort code",        "CVV",          "password", "Customer no.", "expediente",
      "référence client", "Aktenzeichen", "IBAN",     "account"};
  const std::vector<std::string> separators = {" ", ": ", " n.º ", "#", "\n  ", " = ", ":\xA0"};
  const std::vector<std::string> values = {"12345678", "AB-2024/77", "12.345",    "07/26",
                                           "A12 345",  "12-34-56",   "0012345-6", "s3cr3t!",
                                           "2024",     "€ 1.234,56", "123"};
  std::mt19937 rng(29);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  std::vector<std::string> pieces;
  for (int k = 0; k < 24; ++k) {
    std::string piece(40, ' ');
    for (int j = 0, n = 1 + static_cast<int>(rng() % 3); j < n; ++j)
      piece += pick(labels) + pick(separators) + pick(values) + (rng() % 2 ? " " : " x ");
    pieces.push_back(piece + std::string(40, ' '));
  }
  std::string gap;
  for (int k = 0; k < 150; ++k) gap += "~ ";
  const std::vector<std::string> none;
  using Row = std::tuple<int64_t, int64_t, double, std::string>;
  static const auto recs = labelledRecognizers();
  size_t found = 0;
  for (int round = 0; round < 4; ++round) {
    std::string text;
    std::map<const Recognizer*, std::vector<Row>> want;
    while (text.size() < (20 << 10)) {
      const std::string& piece = pieces[rng() % pieces.size()];
      const auto at = static_cast<int64_t>(text.size());
      text += piece + gap;
      for (const auto& r : recs) {
        Scan alone(piece, none);
        for (const Finding& f : r->Recognize(alone))
          want[r.get()].emplace_back(f.Start + at, f.End + at, f.Score, f.Source);
      }
    }
    for (const auto& r : recs) {
      Scan scan(text, none);
      std::vector<Row> got;
      for (const Finding& f : r->Recognize(scan))
        got.emplace_back(f.Start, f.End, f.Score, f.Source);
      std::ranges::sort(got);
      std::vector<Row>& w = want[r.get()];
      std::ranges::sort(w);
      EXPECT_EQ(got, w) << r->Name() << " in round " << round;
      found += got.size();
    }
  }
  EXPECT_GT(found, 100u);
}

// A group's expression: one of its strong labels, then a number.
std::string labelThenNumber(const std::vector<std::string>& strong,
                            const std::vector<std::string>&) {
  std::string alt;
  for (const auto& s : strong) alt += (alt.empty() ? "" : "|") + s;
  return std::string(labelFrame) + alt + R"()\W{0,4}(\d{3,8})\b)";
}

// A group runs when the scan has no locales or shares one with it, whether
// its locales are those of the shipped tables or not.
TEST(Labelled, GroupLocales) {
  std::vector<labelEntry> entries = labelEntries({"policy"}, false, {"fr"});
  for (auto& e : labelEntries({"ref"}, false, {"xx_YY", "de"})) entries.push_back(e);
  for (auto& e : labelEntries({"senha"}, false, {"zz"})) entries.push_back(e);
  for (auto& e : labelEntries({"account"}, false, {"pt_BR", "de_DE_1996"})) entries.push_back(e);
  const labelledRecognizer r("made", "ID", 0.5, entries, labelThenNumber);
  const std::string text = "policy 1234, ref 5678, senha 9012, account 3456";
  const struct {
    std::vector<std::string> locales;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"1234", "5678", "9012", "3456"}},
      {{"pt_BR"}, {"3456"}},
      {{"de_DE_1996"}, {"3456"}},
      // Only the same bytes are the same locale.
      {{"pt_B", "pt_BR_", std::string("fr\0", 3), "f", "de_DE_199", "de_DE_19966"}, {}},
      {{"en"}, {}},
      {{"fr"}, {"1234"}},
      {{"de", "zz"}, {"5678", "9012"}},
      {{"xx_YY"}, {"5678"}},
      {{"en", "fr", "zz"}, {"1234", "9012"}},
  };
  for (const auto& c : cases) {
    Scan scan(text, c.locales);
    std::vector<std::string> got;
    for (const Finding& f : r.Recognize(scan)) got.push_back(f.Text);
    EXPECT_EQ(got, c.want) << testing::PrintToString(c.locales);
  }
}

// A stem no shipped label has is never looked for, so its group finds
// nothing, whole or apart; the other groups are unharmed.
TEST(Labelled, StemOutsideTheTablesHasNoHits) {
  for (const bool apart : {false, true}) {
    std::vector<labelEntry> entries = labelEntries({"qzxwv"}, false, {"fr"});
    for (auto& e : labelEntries({"ref"}, false, {"de"})) entries.push_back(e);
    for (auto& e : entries) e.apart = apart;
    const labelledRecognizer r("made", "ID", 0.5, entries, labelThenNumber);
    Scan scan("qzxwv 1234, ref 5678, qzxwv 9012");
    std::vector<std::string> got;
    for (const Finding& f : r.Recognize(scan)) got.push_back(f.Text);
    EXPECT_EQ(got, std::vector<std::string>{"5678"}) << apart;
  }
  // In a group with a shipped stem, such a label is found in its windows,
  // after the last shipped stem too.
  const labelledRecognizer r("made", "ID", 0.5, labelEntries({"qzxwv", "ref"}, false, {}),
                             labelThenNumber);
  std::vector<std::string> got;
  for (const Finding& f : r.Recognize(Scan("qzxwv 1234, ref 5678, qzxwv 9012")))
    got.push_back(f.Text);
  EXPECT_EQ(got, (std::vector<std::string>{"1234", "5678", "9012"}));
}

TEST(Labelled, Windows) {
  std::string folded = "policy " + std::string(200, 'x') + " 1234";
  stemHits hits = {{"policy", {0}}};
  EXPECT_TRUE(labelWindows(folded, hits, {"policy"}).empty());  // no digit within 120 bytes
  std::string near = std::string(40, 'a') + "policy 12";
  auto w = labelWindows(near, {{"policy", {40}}}, {"policy"});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].start, 8u);
  EXPECT_EQ(w[0].end, near.size());
  // Windows whose merge would pass 512 bytes stay apart and overlap.
  std::string longer(1200, 'a');
  for (size_t p : {0u, 100u, 200u, 300u, 400u}) longer.replace(p + 10, 1, "7");
  stemHits many = {{"ab", {0, 100, 200, 300, 400}}};
  auto ws = labelWindows(longer, many, {"ab"});
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_LT(ws[1].start, ws[0].end);
}

TEST(Labelled, RecognizerTable) {
  struct Case {
    const char* rec;
    const char* text;
    std::vector<std::string> locales;
    Found want;
  } cases[] = {
      {"ref_labelled", "Policy: AB-2019-0042 attached", {}, {{"AB-2019-0042", 0.6}}},
      {"ref_labelled", "Su expediente: 2023/EXP/4411", {"es"}, {{"2023/EXP/4411", 0.6}}},
      {"ref_labelled", "Su expediente: 2023/EXP/4411", {"pt_PT"}, {}},
      {"ref_labelled", "Premium policy total: 1.250,00", {}, {}},             // money word
      {"ref_labelled", "customer no. 98765", {}, {{"98765", 0.6}}},           // weak + number word
      {"ref_labelled", "customer 98765", {}, {}},                             // weak alone
      {"ref_labelled", "reference ab12345", {}, {}},                          // lower-case value
      {"ref_labelled", "Reference:\n    XK-55821", {}, {{"XK-55821", 0.6}}},  // next line
      {"ref_labelled", "the conference on 12 May", {}, {}},                   // stem inside a word
      // A label past the window's last stem, written with "ſ" for "s" or the
      // Kelvin sign for "k", which match them where case is ignored.
      {"ref_labelled",
       "Claim 1234567 \xC5\xBF"
       "ample 7654321",
       {},
       {{"1234567", 0.6}, {"7654321", 0.6}}},
      {"ref_labelled",
       "Aktenzeichen 1234567 \xE2\x84\xAA"
       "undennummer 7654321",
       {"de"},
       {{"1234567", 0.6}, {"7654321", 0.6}}},
      {"ref_bare_label", "invoice 2024/0042", {}, {{"2024/0042", 0.5}}},
      {"ref_bare_label", "invoice 4411", {}, {}},
      {"ref_bare_label", "order 123456", {}, {{"123456", 0.5}}},
      {"registry_labelled", "finca registral nº 12.345/7", {}, {{"12.345/7", 0.6}}},
      {"fr_cadastre", "cadastrée section AB n° 123", {"fr"}, {{"AB n° 123", 0.6}}},
      {"id_doc_labelled", "Passport no: X1234567", {"en"}, {{"X1234567", 0.6}}},
      {"id_doc_labelled", "Passport no: 12345", {"en"}, {}},
      {"es_health_card",
       "Tarjeta sanitaria: BBBB 1234 5678 90",
       {"es"},
       {{"BBBB 1234 5678 90", 0.6}}},
      {"es_colegiado", "Colegiado nº 28/12.345", {"es"}, {{"28/12.345", 0.6}}},
      {"pt_utente", "Nº de utente: 123 456 789", {"pt_PT"}, {{"123 456 789", 0.7}}},
      {"uk_sort_code", "Sort code: 20-00-00", {}, {{"20-00-00", 0.8}}},
      {"se_clearing", "Clearingnummer: 8327-9", {"sv"}, {{"8327-9", 0.6}}},
      {"se_clearing", "Clearingnummer: 8327-9", {"en"}, {}},
      {"account_labelled", "Account no. 12345678", {"en"}, {{"12345678", 0.6}}},
      {"plate_labelled", "Matrícula: 1234 BCD", {}, {{"1234 BCD", 0.6}}},
      {"plate_labelled", "Plate: ABCDEF", {}, {}},
      {"br_conta", "Conta corrente: 12.345-6", {"pt_BR"}, {{"12.345-6", 0.6}}},
      {"card_cvv", "CVV: 123", {}, {{"123", 0.7}}},
      {"card_expiry", "Expiry date: 09/27", {}, {{"09/27", 0.6}}},
      {"card_expiry", "Expiry date: 13/27", {}, {}},
      {"card_expiry", "Expiry date: 09/1999", {}, {}},
      {"credential", "password: Tr0ub4dor&3", {}, {{"Tr0ub4dor&3", 0.7}}},
      {"credential", "password: sunshine\ncall 555 1234", {}, {}},  // a plain word
      {"credential", "password Tr0ub4dor&3", {}, {}},               // no colon
      {"credential", "password: sunshine", {}, {}},                 // no digit near: no window
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.rec, c.text, c.locales), c.want) << c.rec << " on \"" << c.text << "\"";
  }
}

TEST(Labelled, RolesAndUpperCaseLabels) {
  auto recs = labelledRecognizers();
  std::string text = "RÉFÉRENCE CLIENT : FR-88812 ; plaque Kennzeichen: B-AB 1234; CVV 321";
  std::vector<std::string> locales = {"fr", "de"};
  Scan scan(text, locales);
  std::map<std::string, Finding> by;
  for (const auto& r : recs) {
    for (auto& f : r->Recognize(scan)) by[std::string(r->Name())] = f;
  }
  ASSERT_TRUE(by.count("ref_labelled"));
  EXPECT_EQ(by["ref_labelled"].Text, "FR-88812");
  ASSERT_TRUE(by.count("plate_labelled"));
  EXPECT_EQ(by["plate_labelled"].Roles, (std::map<std::string, std::string>{{"plate", "1"}}));
  ASSERT_TRUE(by.count("card_cvv"));
  EXPECT_EQ(by["card_cvv"].Roles.at("secret"), "1");
  EXPECT_TRUE(by["ref_labelled"].Roles.empty());
}

TEST(Labelled, ValueChecks) {
  struct Case {
    ValidationResult (*check)(std::string_view);
    const char* value;
    ValidationResult want;
  } cases[] = {
      {validateLabelledRef, "123", ValidationResult::Invalid},
      {validateLabelledRef, "AB123", ValidationResult::Neutral},
      {validateLabelledRef, "1111111", ValidationResult::Invalid},
      {validateLabelledRef, "2019", ValidationResult::Invalid},
      {validateLabelledRef, "12.03.2020", ValidationResult::Invalid},
      {validateLabelledRef, "1.250,00", ValidationResult::Invalid},
      {validateLabelledRef, "2016/679/EU", ValidationResult::Invalid},
      {validateLabelledRef, "A-2019-0042", ValidationResult::Neutral},
      {validateRegistryRef, "12.345", ValidationResult::Neutral},
      {validateRegistryRef, "1.999", ValidationResult::Neutral},
      {validateRegistryRef, "123", ValidationResult::Invalid},
      {validateLabelledID, "12345", ValidationResult::Invalid},
      {validateLabelledID, "X1234", ValidationResult::Neutral},
      {validateLabelledID, "12.03.2020", ValidationResult::Invalid},
      {validateCredential, "sunshine", ValidationResult::Invalid},
      {validateCredential, "Sunshine", ValidationResult::Invalid},
      {validateCredential, "SunShine", ValidationResult::Neutral},
      {validateCredential, "sun-shine", ValidationResult::Neutral},
      {validateCredential, "sunshine1", ValidationResult::Neutral},
      {validateLabelledAccount, "123456", ValidationResult::Invalid},
      {validateLabelledAccount, "1234567", ValidationResult::Neutral},
      {validateLabelledPlate, "AB 12", ValidationResult::Neutral},
      {validateLabelledPlate, "AB1", ValidationResult::Invalid},
      {validateLabelledPlate, "ABCDEF", ValidationResult::Invalid},
      {validateLabelledPlate, "1234567", ValidationResult::Invalid},
      {validateLabelledPlate, "1234 ABC", ValidationResult::Neutral},
      {validateLabelledPlate, "AB1234CDEF", ValidationResult::Invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.value), c.want) << c.value;

  EXPECT_FALSE(refLead(" importe", "123456"));
  EXPECT_FALSE(refLead(" pedido", "4411"));
  EXPECT_TRUE(refLead(" pedido", "441122"));
  EXPECT_TRUE(refLead(" pedido nº ", "4411"));
}

// The number shapes the value checks read by hand, against the expressions
// they replace: random values of digit runs, separators and the legal-act
// codes (with "ſ" and the Kelvin sign, which ignoring case reads as "s" and
// "k"), through every check that uses them.
TEST(Labelled, ValueShapesAnswerAsTheirExpressions) {
  const RE2 year(R"((?:19|20)\d\d)");
  const RE2 date(R"(\d{1,4}[./\-]\d{1,2}[./\-]\d{1,4})");
  const RE2 thousands(R"(^\d{1,3}(?:[.,]\d{3})+$)");
  const RE2 money(R"(^\d{1,3}(?:[.,]\d{3})*[.,]\d{2}$|^\d+[.,]\d{2}$)");
  const RE2 act(R"((?i)^\d{2,4}/\d{1,4}/(?:EC|EU|CE|UE|EG|EEC|CEE|EWG|EGKS|JHA)$)");
  auto digits = [](std::string_view v) { return std::ranges::count_if(v, isDigit); };
  auto allDigits = [&](std::string_view v) {
    return !v.empty() && digits(v) == static_cast<std::ptrdiff_t>(v.size());
  };
  auto isYear = [&](std::string_view v) { return RE2::FullMatch(v, year); };
  auto isDate = [&](std::string_view v) { return RE2::FullMatch(v, date); };
  // The checks as they were written with the expressions.
  auto ref = [&](std::string_view v) {
    const auto d = digits(v);
    if (d < 3 || (d == 3 && std::ranges::count_if(v, isAsciiLetter) < 2))
      return ValidationResult::Invalid;
    if (allDigits(v) && allSameDigit(v)) return ValidationResult::Invalid;
    if (isYear(v) || isDate(v) || RE2::PartialMatch(v, thousands) || RE2::PartialMatch(v, money) ||
        RE2::PartialMatch(v, act))
      return ValidationResult::Invalid;
    return ValidationResult::Neutral;
  };
  auto registry = [&](std::string_view v) { return noneIf(digits(v) >= 4 && !isYear(v)); };
  auto account = [&](std::string_view v) {
    return noneIf(digits(v) >= 7 && digits(v) <= 20 && !isDate(v));
  };
  auto id = [&](std::string_view v) {
    if (digits(v) < 4) return ValidationResult::Invalid;
    const std::string alnum = upperAlnum(v);
    if (allDigits(alnum) && alnum.size() < 6) return ValidationResult::Invalid;
    return noneIf(!isDate(v) && !isYear(v));
  };

  const std::vector<std::string> seps = {".", ",", "/", "-"};
  const std::vector<std::string> others = {
      " ",        "x",   "EC",  "eu",          "Ce",
      "UE",       "eg",  "EEC", "cee",         "EWG",
      "EGKS",     "JHA", "jh",  "egk\xC5\xBF", "EG\xE2\x84\xAAS",
      "\xC3\xA9", "19",  "20"};
  std::mt19937 rng(20260417);
  std::map<std::string, int> shapes;  // how many values each expression took
  auto run = [&](unsigned most) {
    std::string out;
    for (unsigned k = 1 + rng() % most; k > 0; --k) out += static_cast<char>('0' + rng() % 10);
    return out;
  };
  for (int n = 0; n < 40000; ++n) {
    std::string v;
    // One value in four is near a year or a legal act.
    if (rng() % 8 == 0) v = others[rng() % others.size()].substr(0, 2) + run(3);
    if (rng() % 8 == 0) v = run(5) + "/" + run(5) + "/" + others[rng() % others.size()];
    const int parts = v.empty() ? static_cast<int>(rng() % 5) : -1;
    for (int p = 0; p <= parts; ++p) {
      if (rng() % 5 != 0) v += run(5);
      if (p < parts)
        v += rng() % 5 != 0 ? seps[rng() % seps.size()] : others[rng() % others.size()];
    }
    if (rng() % 4 == 0) v += others[rng() % others.size()];
    EXPECT_EQ(validateLabelledRef(v), ref(v)) << v;
    EXPECT_EQ(validateRegistryRef(v), registry(v)) << v;
    EXPECT_EQ(validateLabelledAccount(v), account(v)) << v;
    EXPECT_EQ(validateLabelledID(v), id(v)) << v;
    shapes["year"] += isYear(v);
    shapes["date"] += isDate(v);
    shapes["thousands"] += RE2::PartialMatch(v, thousands);
    shapes["money"] += RE2::PartialMatch(v, money);
    shapes["act"] += RE2::PartialMatch(v, act);
  }
  // Every shape is met often, not only the digit counts.
  for (const auto& [shape, count] : shapes) EXPECT_GT(count, 50) << shape;
  for (const char* v : {"2016/679/EU", "12/3/egk\xC5\xBF", "123/45/EG\xE2\x84\xAAS", "1.250,00",
                        "1.000.000", "12345,67", "1999", "31-12-2020"})
    EXPECT_EQ(validateLabelledRef(v), ValidationResult::Invalid) << v;
}

// The lead rule's search for words of amounts against a search of each word
// in turn, on random labels of words, parts of words, number markers and
// capitals (some past ASCII, which the fold lowers).
TEST(Labelled, LeadRuleAnswersAsAWordByWordSearch) {
  const std::vector<std::string> money = {
      "amount",     "premium",   "total",      "importe", "cuantia", "prima",  "montant", "prime ",
      "betrag",     "belopp",    "valor",      "price",   "precio",  "prix",   "prezzo",  "preis",
      "fee",        "cost",      "coste",      "sum ",    "suma",    "somme",  "premie",  "excess",
      "franquicia", "franchise", "deductible", "pagar",   "payer",   "zahlen", "betala"};
  const RE2 marker(R"((?:n[º°o]|num|nr|numero|number|nummer|#|artigo)\.?\s*[:.]?\s*$)");
  auto lead = [&](std::string_view label, std::string_view value) {
    const std::string folded = foldLower(label);
    for (const std::string& w : money) {
      if (folded.find(w) != std::string::npos) return false;
    }
    if (value.find_first_not_of("0123456789") != std::string_view::npos ||
        std::ranges::count_if(value, isDigit) >= 6)
      return true;
    return RE2::PartialMatch(folded, marker);
  };
  const std::vector<std::string> pieces = {
      " ",   ": ", "n\xC2\xBA ", "num. ",    "# ", "ref",  "PRI",    "ME ",    "Sum", "pr",
      "ice", "fe", "\xC3\x89",   "\xC3\x9C", "za", "hlen", "pedido", "Nummer", "x"};
  std::mt19937 rng(7);
  int refused = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string label;
    for (unsigned k = rng() % 6; k > 0; --k) {
      label += rng() % 4 == 0 ? money[rng() % money.size()].substr(0, 1 + rng() % 7)
                              : pieces[rng() % pieces.size()];
    }
    const std::string value = rng() % 2 ? "4411" : rng() % 2 ? "441122" : "A-44";
    EXPECT_EQ(refLead(label, value), lead(label, value)) << label << " | " << value;
    refused += !lead(label, value);
  }
  EXPECT_GT(refused, 2000);
}

}  // namespace
}  // namespace velisk::lite
