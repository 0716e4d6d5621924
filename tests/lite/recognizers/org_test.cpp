#include "lite/recognizers/org.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "growth.h"
#include "lite/core/recognizer.h"
#include "lite/lexicon/publicbody.h"
#include "lite/lexicon/tiny.h"
#include "lite/recognizers/address.h"
#include "lite/text/runes.h"

namespace velisk::lite {
namespace {

// Statistics in which a fixed set of words is mostly written in lower case.
class FakeStats : public orgWordStats {
 public:
  explicit FakeStats(std::set<std::string> lower) : lower_(std::move(lower)) {}
  std::vector<std::string> languages() const override { return {"eng"}; }
  bool lowerIn(std::string_view word, const std::vector<std::string>& langs) const override {
    return !langs.empty() && lower_.contains(std::string(word));
  }
  bool closedWord(std::string_view word) const override { return word == "english"; }

 private:
  std::set<std::string> lower_;
};

// The findings of text as "text|source|score".
std::vector<std::string> Orgs(const std::string& text, const orgWordStats* stats = nullptr) {
  Scan scan(text);
  std::vector<std::string> out;
  for (const auto& f : orgFindings(scan, stats)) {
    EXPECT_EQ(f.Type, "ORG");
    EXPECT_EQ(f.Text, text.substr(f.Start, f.End - f.Start));
    out.push_back(f.Text + "|" + f.Source + "|" + std::to_string(f.Score).substr(0, 4));
  }
  return out;
}

using V = std::vector<std::string>;

// The text of each capitalised run of text, in order.
V CapitalRuns(std::string_view text) {
  V out;
  eachCapitalRun(text, [&](const std::vector<orgWord>& run) {
    out.emplace_back(text.substr(run.front().s, run.back().e - run.front().s));
  });
  return out;
}

// The forms' spans as a loop of unanchored matches with their group finds them.
std::vector<std::pair<int64_t, int64_t>> FormsByGroup(const std::string& text) {
  std::vector<std::pair<int64_t, int64_t>> out;
  re2::StringPiece input(text), m[2];
  size_t pos = 0;
  while (pos < text.size() &&
         orgLegalFormPattern().Match(input, pos, text.size(), RE2::UNANCHORED, m, 2)) {
    pos = std::max<size_t>(m[0].data() - text.data() + m[0].size(), pos + 1);
    out.emplace_back(m[1].data() - text.data(), m[1].data() - text.data() + m[1].size());
  }
  return out;
}

TEST(OrgLegalForms, SpansAreThoseOfTheExpressionsGroup) {
  // Forms that end in an optional dot or hold blanks, separators that may
  // open or close one, closers outside ASCII, letters that refuse one, and
  // texts that start or end with a form. The search tries only the places
  // after a blank or comma whose next two bytes may open a form.
  const std::vector<std::string> pieces = {
      "Acme", " ",    ",",         "\n",    "\t",  ".",
      "Ltd",  "Ltd.", "S.L.",      "S. L.", "SA",  "S.A.",
      "GmbH", "&",    "Co",        "KG",    "CC",  "(",
      ")",    "Pty",  "(Pty) Ltd", "é",     "—",   "€",
      "\xFF", "\xC3", "1",         "Oy",    "Oyj", "UG (haftungsbeschränkt)",
      "Sàrl", "x",
      // forms that open with a group, a dot or a slash, and words that
      // share a form's first bytes
      "(RF) (Pty) Ltd", "(Edms) Bpk", "Edms Bpk", "PTY LTD", "e.V.", "e. K.", "gGmbH", "S/A",
      "A/S", "Unipessoal, Lda", "Inc (SA)", "Inc", "Incl", "Co.", "Col", "\v", "\f", "\r",
      // bytes beside the openers' codes, in ASCII and with the high bit set
      "\x1F", "!", "-", "\xA0", "\xAC", "\xA0SA", "\xACSA"};
  // Every kind of white space inside a form, with closers that end or
  // refuse it.
  std::vector<std::string> texts = {
      "",           "SA",           "SA ",         " SA",          "Acme Ltd",
      "Ltd.",       "Acme SA—",     "Acme S.\tA.", "Acme S.\fL.x", "Acme S.\rA.\nde\tC.\fV.é",
      "x,Pty\tLtd", "Acme e.\rV.,", "Acme S.\vA."};
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 9); k < n; ++k)
      t += pieces[rng() % pieces.size()];
    texts.push_back(t);
  }
  size_t forms = 0;
  for (const auto& t : texts) {
    std::vector<std::pair<int64_t, int64_t>> got;
    eachLegalForm(t, [&](int64_t s, int64_t e) { got.emplace_back(s, e); });
    ASSERT_EQ(got, FormsByGroup(t)) << t;
    forms += got.size();
  }
  EXPECT_GT(forms, texts.size() / 4);  // the pieces make forms often
}

// One sample of every legal form, each alone after every kind of opener and
// before every kind of closer: the places the search tries must hold each
// form's start, and a form added without a sample here fails.
TEST(OrgLegalForms, EveryFormIsFoundAfterEveryOpener) {
  const std::vector<std::string> samples = {"S.A.U.",
                                            "SAU",
                                            "S.L.U.",
                                            "SLU",
                                            "S.L.L.",
                                            "S.L",
                                            "SL",
                                            "S. A",
                                            "SA",
                                            "S.Coop.",
                                            "S.C.",
                                            "S.A. de C.V.",
                                            "S.A.P.I. de C.V.",
                                            "S. de R.L.",
                                            "S.C. DE R.L. DE C.V.",
                                            "S.C.P.",
                                            "Lda.",
                                            "LDA",
                                            "Ltda.",
                                            "LTDA",
                                            "S/A",
                                            "ME",
                                            "EPP",
                                            "S.A.R.L.",
                                            "EIRELI",
                                            "Unipessoal, Lda.",
                                            "SAS",
                                            "S.A.S.",
                                            "SASU",
                                            "SARL",
                                            "EURL",
                                            "SNC",
                                            "SCI",
                                            "SCP",
                                            "SELARL",
                                            "SCOP",
                                            "SPRL",
                                            "SRL",
                                            "Sàrl",
                                            "S.p.A.",
                                            "SpA",
                                            "S.r.l.s.",
                                            "Srl",
                                            "S.a.s.",
                                            "S.n.c.",
                                            "Soc. Coop.",
                                            "GmbH & Co. KGaA",
                                            "GmbH",
                                            "gGmbH",
                                            "AG",
                                            "KGaA",
                                            "KG",
                                            "OHG",
                                            "GbR",
                                            "PartGmbB",
                                            "e.K.",
                                            "e. V.",
                                            "eG",
                                            "UG (haftungsbeschränkt)",
                                            "UG",
                                            "SE",
                                            "AB",
                                            "HB",
                                            "KB",
                                            "Aktiebolag",
                                            "A/S",
                                            "ApS",
                                            "ASA",
                                            "Oyj",
                                            "B.V.",
                                            "BV",
                                            "N. V.",
                                            "NV",
                                            "Inc.",
                                            "INC",
                                            "Corp.",
                                            "CORP",
                                            "Co.",
                                            "LLC",
                                            "L.L.C.",
                                            "LLP",
                                            "LP",
                                            "Ltd",
                                            "LTD.",
                                            "Limited",
                                            "LIMITED",
                                            "PLC",
                                            "plc",
                                            "Pty Ltd",
                                            "CIC",
                                            "(RF) (Pty) Ltd",
                                            "Pty Limited",
                                            "SOC Ltd",
                                            "(Edms) Bpk",
                                            "EDMS. BPK",
                                            "Bpk.",
                                            "BPK",
                                            "BK",
                                            "CC",
                                            "NPC",
                                            "Inc (SA)"};
  for (std::string_view form : orgLegalForms()) {
    const RE2 re{std::string(form)};
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(),
                            [&](const std::string& s) { return RE2::FullMatch(s, re); }))
        << "no sample of " << form;
  }
  // Openers after which the form is found, and bytes that open none.
  const std::vector<std::string> openers = {"",   " ", "\t", "\n", "\f",
                                            "\r", ",", "x ", "x,", "Acme, "};
  const std::vector<std::string> others = {"\v", "\u00A0", "x", ".", "é"};
  // Closers that end the form, and characters that may carry it on or
  // refuse it.
  const std::vector<std::string> closers = {"", " ", ",", ")", "—", "\n", ";"};
  const std::vector<std::string> carriers = {".", "é", "1", "x", "&", "\xC3"};
  for (const std::string& form : samples) {
    for (const auto* before : {&openers, &others}) {
      for (const std::string& open : *before) {
        for (const auto* after : {&closers, &carriers}) {
          for (const std::string& close : *after) {
            const std::string t = open + form + close;
            std::vector<std::pair<int64_t, int64_t>> got;
            eachLegalForm(t, [&](int64_t s, int64_t e) { got.emplace_back(s, e); });
            ASSERT_EQ(got, FormsByGroup(t)) << t;
            if (before == &openers && after == &closers) {
              const std::pair<int64_t, int64_t> span(open.size(), open.size() + form.size());
              EXPECT_NE(std::find(got.begin(), got.end(), span), got.end()) << t;
            }
          }
        }
      }
    }
  }
}

TEST(OrgLegalForms, WholeWordsAreThoseOfTheWordExpression) {
  // Forms alone, with a comma, a dot, blanks, brackets or a letter around
  // them, and words that share a form's first bytes.
  const RE2 word("^(?:" + longestFirst(orgLegalForms()) + "),?$");
  std::vector<std::string> words = {"",
                                    ",",
                                    "SA",
                                    "SA,",
                                    "SA,,",
                                    "S.A.",
                                    "S. A.",
                                    "S.A. de C.V.",
                                    "GmbH.",
                                    "GmbH,",
                                    "Inc",
                                    "Inc.",
                                    "Incl",
                                    "Co",
                                    "Co.",
                                    "Co.,",
                                    " SA",
                                    "SA ",
                                    "(Pty) Ltd",
                                    "(Pty)",
                                    "Sàrl",
                                    "Sàrl,",
                                    "xSA",
                                    "SAx",
                                    "Unipessoal,",
                                    "Unipessoal, Lda",
                                    "Unipessoal,Lda",
                                    "UG (haftungsbeschränkt)",
                                    "é",
                                    "\xC3",
                                    "Oyj",
                                    "Oyjj",
                                    "S.\tA.",
                                    "S.\fL.\rU.",
                                    "S.\vA.",
                                    "Pty\nLtd"};
  for (std::string_view form : orgLegalForms()) words.emplace_back(form);  // sources, not forms
  for (const auto& w : words) {
    EXPECT_EQ(orgLegalFormWord(w), RE2::FullMatch(w, word)) << w;
  }
}

TEST(OrgLegalForms, NamesBeforeTheForm) {
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"Acme Holdings Ltd",
       {"Acme Holdings Ltd|regex:legal_suffix|0.75", "Acme Holdings Ltd|org:tail|0.60"}},
      {"trabajo en Construcciones Pérez y Hijos S.L. desde 2019",
       {"Construcciones Pérez y Hijos S.L.|regex:legal_suffix|0.75",
        "Construcciones Pérez y Hijos S.|org:head|0.65"}},
      // A capitalised word before a joining word is taken in.
      {"Trabajo en Acme S.L.", {"Trabajo en Acme S.L.|regex:legal_suffix|0.75"}},
      {"Foo GmbH, Bar AG", {"Foo GmbH|regex:legal_suffix|0.75", "Bar AG|regex:legal_suffix|0.75"}},
      {"Smith & Co. Holdings Ltd",
       {"Smith & Co.|regex:legal_suffix|0.75", "Smith & Co. Holdings Ltd|regex:legal_suffix|0.75",
        "Smith & Co. Holdings Ltd|org:tail|0.60"}},
      {"Smith & Co. Ltd", {"Smith & Co.|regex:legal_suffix|0.75"}},
      {"ACME SA", {}},                        // an ambiguous form after capitals
      {"Acme SA", {"Acme SA|regex:legal_suffix|0.75"}},
      // capitals and small letters at both ends of the alphabet, in and
      // beyond ASCII
      {"AZUR SA", {}},
      {"ÉCLAIR SA", {}},
      {"Azz SA", {"Azz SA|regex:legal_suffix|0.75"}},
      {"Az SA", {"Az SA|regex:legal_suffix|0.75"}},
      {"Éclair SA", {"Éclair SA|regex:legal_suffix|0.75"}},
      {"Lote 5 SA", {}},                      // a digit before the form
      {"Smith CC", {}},                       // one word before a close corporation
      {"Smith Brothers CC", {"Smith Brothers CC|regex:legal_suffix|0.75"}},
      {"Acme Trading CC: invoice attached", {}},
      {"Dr Jane Smith of Acme Holdings Ltd",
       {"Acme Holdings Ltd|regex:legal_suffix|0.75", "Acme Holdings Ltd|org:tail|0.60"}},
      {"GmbH", {}},                           // a legal form at the very start
      {"SA 12", {}},
      {"It ended. Ltd", {}},                  // a sentence end is not crossed
      {"Acme S.A. de C.V.", {"Acme S.A. de C.V.|regex:legal_suffix|0.75"}},
      {"Widgets (Pty) Ltd", {"Widgets (Pty) Ltd|regex:legal_suffix|0.75"}},
      {"Blue Sky Pty Ltd.", {"Blue Sky Pty Ltd.|regex:legal_suffix|0.75"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Orgs(c.text), c.want) << c.text;
}

TEST(OrgRuns, HeadAndTailWords) {
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"Banco Santander", {"Banco Santander|org:head|0.65"}},
      {"SARL Dupont Frères", {"SARL Dupont Frères|org:head|0.65"}},
      {"Malerwerkstatt Schmidt", {"Malerwerkstatt Schmidt|org:head|0.65"}},
      {"Werkstatt Schmidt", {}},              // not three characters longer than the ending
      {"Smith Dental", {"Smith Dental|org:tail|0.60"}},
      {"consegna Impianti Privitera entro", {"Impianti Privitera|org:head|0.65"}},
      {"Sjöberg Talleres entregará", {"Sjöberg Talleres|org:tail|0.60"}},
      {"levert Helios Nederland de", {"Helios Nederland|org:tail|0.60"}},
      // A head word inside a run opens the name there.
      {"Risposta di Immobiliare Pietro (Orlando)", {"Immobiliare Pietro|org:head|0.65"}},
      {"Resposta de Tecnologias Moraes", {"Tecnologias Moraes|org:head|0.65"}},
      {"Risposta di Banca Immobiliare Pietro", {"Banca Immobiliare Pietro|org:head|0.65"}},
      // A tail word inside a run wins over a head word before it.
      {"Nota de Banco Rossi Dental Sur", {"Nota de Banco Rossi Dental Sur|org:tail|0.60"}},
      {"Marketing Department", {}},
      {"Acme Services", {}},
      {"Clínica de 24 horas", {}},            // a number after a joiner starts a new run
      {"Hospital", {}},
      {"see Dr Ann Lee of Clínica Dental Sur", {"Clínica Dental Sur|org:tail|0.60"}},
      {"Smith and Sons Ltd.", {"Smith and Sons Ltd.|regex:legal_suffix|0.75",
                               "Smith and Sons Ltd.|org:tail|0.60"}},
      {"Acme\nHoldings", {}},                 // a run never crosses a line
      {"Acme  Holdings", {}},                 // words are separated by one space
  };
  for (const auto& c : cases) EXPECT_EQ(Orgs(c.text), c.want) << c.text;
}

TEST(OrgRuns, RulesReadWordsInAnyCase) {
  // Head and tail words, prefix forms and head endings in capitals, mixed
  // case and beyond ASCII, where the run is refused as written before its
  // words are lowered.
  struct Case {
    std::string text;
    V want;
  } cases[] = {
      {"BANCO SANTANDER", {"BANCO SANTANDER|org:head|0.65"}},
      {"bAnCo Santander", {}},  // no capital opens the run
      {"\u00c9COLE Dupont", {"\u00c9COLE Dupont|org:head|0.65"}},
      {"SMITH DENTAL", {"SMITH DENTAL|org:tail|0.60"}},
      {"Smith S\u00d6NER", {"Smith S\u00d6NER|org:tail|0.60"}},
      {"MALERWERKSTATT SCHMIDT", {"MALERWERKSTATT SCHMIDT|org:head|0.65"}},
      {"Advokatbyr\u00c5N Nordic", {"Advokatbyr\u00c5N Nordic|org:head|0.65"}},
      {"Lindqvist Fastighetsbyr\u00c5n Ab", {"Fastighetsbyr\u00c5n Ab|org:head|0.65"}},
      {"Sarl Dupont", {}},  // a prefix form is read as written
      {"see Acme Kanzlei Berlin", {"Acme Kanzlei Berlin|org:tail|0.60"}},
      {"see Acme KLINIK Berlin", {"KLINIK Berlin|org:head|0.65"}},
      {"Acme Consulting Ltd",
       {"Acme Consulting Ltd|regex:legal_suffix|0.75", "Acme Consulting Ltd|org:tail|0.60"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Orgs(c.text), c.want) << c.text;
}

TEST(OrgRuns, GenericPhraseGuards) {
  FakeStats stats({"dental", "practice", "hospital", "report", "board"});
  // Without statistics head and tail words alone decide.
  EXPECT_EQ(Orgs("Dental Practice"), (V{"Dental Practice|org:tail|0.60"}));
  EXPECT_EQ(Orgs("Dental Practice", &stats), V{});  // generic with a weak trigger
  EXPECT_EQ(Orgs("HOSPITAL REPORT", &stats), V{});  // a heading
  EXPECT_EQ(Orgs("— HOSPITAL REPORT:\nbody", &stats), V{});
  EXPECT_EQ(Orgs("HOSPITAL REPORT\r\nbody", &stats), V{});
  EXPECT_EQ(Orgs("see the HOSPITAL REPORT here", &stats), (V{"HOSPITAL REPORT|org:head|0.65"}));
  EXPECT_EQ(Orgs("the Hospital Report says", &stats), (V{"Hospital Report|org:head|0.65"}));
  // A generic phrase that names a public body is not treated as generic.
  FakeStats health({"department", "health", "regional"});
  EXPECT_EQ(Orgs("the Department of Health", &health),
            (V{"Department of Health|org:tail|0.60"}));
  EXPECT_EQ(Orgs("the Regional Health", &health), V{});
  // Calendar words and joiners are passed over; hyphenated parts each count.
  EXPECT_EQ(Orgs("English Dental Practice", &stats), V{});
  EXPECT_EQ(Orgs("Dental-Board Practice", &stats), V{});
  EXPECT_EQ(Orgs("Dental-Acme Practice", &stats), (V{"Dental-Acme Practice|org:tail|0.60"}));
  // A field of study is no firm; a firm named after its owner is.
  FakeStats study({"engenharia", "informática", "licenciatura"});
  EXPECT_EQ(Orgs("Licenciatura em Engenharia Informática", &study), V{});
  // A word is looked up in its composed form.
  EXPECT_EQ(Orgs("Licenciatura em Engenharia Informa\u0301tica", &study), V{});
  EXPECT_EQ(Orgs("Engenharia Amaral", &study), (V{"Engenharia Amaral|org:head|0.65"}));
}

TEST(OrgHelpers, WalksAndRuns) {
  EXPECT_EQ(longestFirst({"S\\.\\s?A\\.?", "SA", "S\\.\\s?A\\.\\s?U\\.", "SL"}),
            "S\\.\\s?A\\.\\s?U\\.|S\\.\\s?A\\.?|SA|SL");
  std::string text = "Hola (Acme, Foo Bar";
  auto words = orgWordsBefore(text, text.size(), 8);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].w, "Bar");
  EXPECT_EQ(words[2].w, "Acme");  // stops at the opening bracket
  EXPECT_TRUE(orgAbbrev("Co."));
  EXPECT_FALSE(orgAbbrev("Limited."));
  EXPECT_TRUE(startsUpperRune("9Acme"));
  EXPECT_FALSE(startsUpperRune("acme"));
  // Each run is handed over trimmed of its trailing joining words, and the
  // buffer it lives in carries nothing over to the next run.
  std::string_view caps = "la Caja de Ahorros de Madrid y de 3 Pueblos etc. Limited. X";
  std::vector<std::string> runs;
  eachCapitalRun(caps, [&](const std::vector<orgWord>& run) {
    EXPECT_EQ(run.front().w, caps.substr(run.front().s, run.front().e - run.front().s));
    runs.emplace_back(caps.substr(run.front().s, run.back().e - run.front().s));
  });
  EXPECT_EQ(runs, (std::vector<std::string>{"Caja de Ahorros de Madrid", "3 Pueblos"}));
  std::string dr = "Dr. Jane Smith from Acme";
  EXPECT_EQ(orgAfterPerson(dr, 0, dr.size()), static_cast<int64_t>(dr.find("Acme")));
  std::string plain = "Jane Smith of Acme";
  EXPECT_EQ(orgAfterPerson(plain, 0, plain.size()), 0);
  // The cut falls after the first link that follows a capitalised word of
  // the person and is not the span's last token; else the span is kept.
  const std::vector<std::pair<std::string, std::string>> people = {
      {"Dr Jane of", "Dr Jane of"},
      {"Dr of Acme Ltd", "Dr of Acme Ltd"},
      {"Dr Jane Smith", "Dr Jane Smith"},
      {"MRS. Jane in Acme", "Acme"},
      {"Prof jane Smith at the Acme", "the Acme"},
      {"Dr Jane van der Berg of Acme", "der Berg of Acme"},
      {"Sir, Jane by, Acme & Co", "Acme & Co"},
  };
  for (const auto& [span, kept] : people) {
    const std::string text = "see " + span + " now";
    const int64_t end = static_cast<int64_t>(text.size() - 4);
    const int64_t cut = orgAfterPerson(text, 4, end);
    EXPECT_EQ(text.substr(cut, end - cut), kept) << span;
  }
}

TEST(OrgRuns, OpenOnlyWhereAWordStarts) {
  // A capital inside a word that opens in lower case, also after an
  // apostrophe, a hyphen or a letter outside ASCII, opens no run; after a
  // full stop or a separator it does.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"see abc-Def Ghi", {}},         {"see --Def Ghi", {"Def Ghi"}},
      {"see ab'-Def Ghi", {}},         {"see ab.Def Ghi", {"Def Ghi"}},
      {"see ab,'Def Ghi", {"Def Ghi"}}, {"see a1Bc Def", {}},
      {"see caf\u00e9Def Ghi", {}},    {"see caf\u00e9 Def Ghi", {"Def Ghi"}},
      {"see \u00e9-Def Ghi", {}},      {"see \u00c9t\u00e9 D\u00e9f", {"\u00c9t\u00e9 D\u00e9f"}},
      {"see 12 Ghi and", {"12 Ghi"}},  {"see a&Def Ghi", {"Def Ghi"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(CapitalRuns(text), want) << text;
}

// The capitalised runs of text by the rules applied to every token that an
// expression finds, where the only joining words are "de" (in any case) and
// "&", as in the texts RunsAgreeWithTheRulesOverEveryToken makes.
V RunsOverEveryToken(std::string_view text) {
  static const RE2 kToken("([\\p{L}\\p{N}][\\p{L}\\p{M}\\p{N}'\u2019\\-]*\\.?|&)");
  V out;
  std::vector<orgWord> cur;
  auto close = [&] {
    while (!cur.empty() && !startsUpperRune(cur.back().w)) cur.pop_back();
    if (cur.size() >= 2) out.emplace_back(text.substr(cur[0].s, cur.back().e - cur[0].s));
    cur.clear();
  };
  auto joins = [](std::string_view w) {
    std::string low(w);
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low == "de" || low == "&";
  };
  re2::StringPiece rest(text.data(), text.size()), tok;
  while (RE2::FindAndConsume(&rest, kToken, &tok)) {
    const int64_t s = tok.data() - text.data();
    int64_t e = s + static_cast<int64_t>(tok.size());
    std::string_view w(tok.data(), tok.size());
    if (w.ends_with('.')) {
      const std::string_view core = w.substr(0, w.size() - 1);
      if (!(startsUpperRune(core) && runes::Count(core) <= 3)) {
        w = core;
        --e;
      }
    }
    const bool up = startsUpperRune(w);
    const bool adjacent = !cur.empty() && s == cur.back().e + 1 && text[cur.back().e] == ' ';
    const bool join = !up && adjacent && joins(w);
    if ((up && adjacent && w[0] >= '0' && w[0] <= '9' && joins(cur.back().w)) || !adjacent ||
        (!up && !join)) {
      close();
    }
    if (up || (join && !cur.empty())) cur.push_back({s, e, w});
  }
  close();
  return out;
}

TEST(OrgRuns, RunsAgreeWithTheRulesOverEveryToken) {
  // Random texts of capitals, lower case, digits, letters and marks beyond
  // ASCII, full stops, apostrophes, hyphens and separators: the walk that
  // passes over lower-case words outside a run finds the runs that the
  // rules find over every token.
  const std::vector<std::string> pieces = {
      "A", "b", "k", "1", "\u00c9", "\u00e9", "\u0301", "\u2019", "de", "De", "DE", "&",
      " ", " ", " ", ".", "-",      "'",      ",",      "\n",     "  ", "Ab", "bA", "Co."};
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    ASSERT_EQ(CapitalRuns(text), RunsOverEveryToken(text)) << text;
  }
}

TEST(OrgRuns, JoiningWordsInAnyCase) {
  // A joining word is known by its lower case, however it is written; a
  // number after one opens a run of its own.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"see Acme dE lA Vega", {"Acme dE lA Vega"}},
      {"see Bau f\u00dcR Acme", {"Bau f\u00dcR Acme"}},
      {"see Bau fuer Acme", {}},
      {"see Acme aNd Sons", {"Acme aNd Sons"}},
      {"see Acme andy Sons", {}},
      {"see Calle De 5 Sur", {"Calle De", "5 Sur"}},
      {"see Calle DELLA 5 Sur", {"Calle DELLA", "5 Sur"}},
      {"see Calle Dellas 5 Sur", {"Calle Dellas 5 Sur"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(CapitalRuns(text), want) << text;
}

TEST(OrgRuns, AFullStopStaysOnlyOnShortCapitalisedWords) {
  // A capitalised word of up to three characters keeps its full stop and
  // the run goes on after it; any other word loses it and ends the run.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"see Abc. Ltd", {"Abc. Ltd"}},
      {"see Abcd. Ltd", {}},
      {"see C\u00eda. Ltd", {"C\u00eda. Ltd"}},
      {"see \u00c9\u00c9\u00c9. Ltd", {"\u00c9\u00c9\u00c9. Ltd"}},
      {"see \u00c9\u00c9\u00c9\u00c9. Ltd", {}},
      {"see Acme A\u00f1il. Ltd", {"Acme A\u00f1il"}},
      {"see Acme etc. Ltd", {}},
      {"see Acme Co. Ltd", {"Acme Co. Ltd"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(CapitalRuns(text), want) << text;
}

TEST(OrgRuns, Latin1CharactersInAndAtTheStartOfWords) {
  // Every character from U+0080 to U+00FF, each two bytes: a letter or
  // number goes on with a word and, as a capital, opens a run; any other
  // character ends the word.
  const std::u32string wordBelowC0 = U"\u00aa\u00b2\u00b3\u00b5\u00b9\u00ba\u00bc\u00bd\u00be";
  for (char32_t cp = 0x80; cp <= 0xFF; ++cp) {
    const std::string ch = {static_cast<char>(0xC0 | cp >> 6),
                            static_cast<char>(0x80 | (cp & 0x3F))};
    const bool word =
        cp >= 0xC0 ? cp != 0xD7 && cp != 0xF7 : wordBelowC0.find(cp) != std::u32string::npos;
    const bool upper = word && cp >= 0xC0 && cp <= 0xDE;
    EXPECT_EQ(CapitalRuns("see Ab" + ch + "c Def"), word ? V{"Ab" + ch + "c Def"} : V{}) << ch;
    EXPECT_EQ(CapitalRuns("see " + ch + "bc Def"), upper ? V{ch + "bc Def"} : V{}) << ch;
  }
}

TEST(OrgRuns, LongRunsStayLinear) {
  // One capitalised run of many words, and many capitalised runs on one long
  // line, each tested as a heading: the cost grows with the length only.
  auto repeat = [](std::string_view unit, std::string_view tail) {
    return [=](size_t bytes) {
      std::string text;
      while (text.size() < bytes) text += unit;
      return text + std::string(tail);
    };
  };
  FakeStats stats({"hospital", "report"});
  auto run = repeat("Acme ", "Holdings");
  auto headings = repeat("HOSPITAL REPORT: ", "");
  EXPECT_EQ(Orgs(run(50000)).size(), 1u);
  EXPECT_EQ(Orgs(headings(17 * 20000), &stats).size(), 20000u);
  auto count = [](const orgWordStats* s) {
    return [s](const std::string& text) { return Orgs(text, s).size(); };
  };
  EXPECT_LT(CostGrowth(20000, run, count(nullptr)), kLinearGrowth);
  EXPECT_LT(CostGrowth(40000, headings, count(&stats)), kLinearGrowth);
}

// The findings of text as "start end type source score text".
std::vector<std::string> Findings(const std::string& text, const orgWordStats* stats,
                                  orgRunLines walked) {
  Scan scan(text);
  std::vector<std::string> out;
  for (const auto& f : orgFindings(scan, stats, walked)) {
    out.push_back(std::to_string(f.Start) + " " + std::to_string(f.End) + " " + f.Type + " " +
                  std::string(f.Source) + " " + std::to_string(f.Score) + " " + f.Text);
  }
  return out;
}

TEST(OrgRuns, OnlyTheLinesTheSearchFindsYield) {
  // Random lines of head and tail words, head endings and prefix forms in
  // any case and beyond ASCII, capitalised and lower-case words, joiners,
  // İ and the Kelvin sign (which lower to ASCII), the Ångström sign (which
  // lowers to å) and stray bytes, between blanks, line feeds and marks: the
  // run pass that walks only the lines the search finds finds what the walk
  // of every line finds.
  const std::vector<std::string> words = {"Banco",
                                          "BANCO",
                                          "banco",
                                          "Bank",
                                          "BANK",
                                          "Ban\u212a",
                                          "BAN\u212a",
                                          "Hosp\u0130tal",
                                          "Cl\u00ednica",
                                          "CL\u00cdNICA",
                                          "cl\u00ednica",
                                          "\u00c9cole",
                                          "\u00c9COLE",
                                          "\u00e9cole",
                                          "S\u00f6ner",
                                          "S\u00d6NER",
                                          "Tandv\u00e5rd",
                                          "TANDV\u00c5RD",
                                          "Tandv\u212brd",
                                          "Advokatbyr\u00c5n",
                                          "B\u00c4CKEREI",
                                          "Malerwerkstatt",
                                          "ZAHNARZTPRAXIS",
                                          "Xf\u00f6rskolan",
                                          "Bau",
                                          "Trabau",
                                          "SARL",
                                          "Sarl",
                                          "GmbH",
                                          "GMBH",
                                          "AB",
                                          "Ab",
                                          "Brf",
                                          "Dental",
                                          "DENTAL",
                                          "Partners",
                                          "Services",
                                          "Department",
                                          "Acme",
                                          "Smith",
                                          "Nord",
                                          "Smith's",
                                          "Dental-Acme",
                                          "x-Bank",
                                          "de",
                                          "y",
                                          "and",
                                          "&",
                                          "the",
                                          "report",
                                          "12",
                                          "Bank.",
                                          "Co.",
                                          "\xC3",
                                          "\x84",
                                          "\xB0",
                                          "\xC4",
                                          "\xE2",
                                          "\xE2\x84",
                                          "\u2014"};
  const std::vector<std::string> gaps = {" ",  " ",  " ", " ", " ",  "  ", "\n",
                                         ". ", ", ", "-", "'", ": ", ""};
  FakeStats stats({"dental", "partners", "services", "report", "acme"});
  std::mt19937 rng(17);
  size_t found = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = words[rng() % words.size()];
    for (int k = 0, n = static_cast<int>(rng() % 16); k < n; ++k)
      text += gaps[rng() % gaps.size()] + words[rng() % words.size()];
    for (const orgWordStats* s :
         {static_cast<const orgWordStats*>(nullptr), static_cast<const orgWordStats*>(&stats)}) {
      const auto searched = Findings(text, s, orgRunLines::kSearched);
      ASSERT_EQ(searched, Findings(text, s, orgRunLines::kEvery)) << text;
      found += searched.size();
    }
  }
  EXPECT_GT(found, 20000u);  // the pieces make names often
}

TEST(OrgStats, ReadTheShippedNameModel) {
  ASSERT_TRUE(NameModelReady());
  const orgWordStats* stats = orgStats();
  ASSERT_NE(stats, nullptr);
  auto langs = stats->languages();
  EXPECT_FALSE(langs.empty());
  EXPECT_TRUE(stats->lowerIn("the", langs));
  EXPECT_FALSE(stats->lowerIn("acme", langs));
  EXPECT_TRUE(stats->closedWord("monday"));
  EXPECT_FALSE(stats->closedWord("practice"));
}

TEST(OrgRuns, ArbitraryBytesAreSafe) {
  // Invalid UTF-8, stray marks and separators go through both recognizers
  // and the public-body tests without faults; spans stay inside the text.
  const char alphabet[] = "Aa1 .,-:;()&'\n\r\x80\xC3\xA9\xCC\x81\xE2\x80\x99" "CP SA Ltd Calle ";
  uint32_t x = 7;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 120; ++i) {
      x = x * 1103515245u + 12345u;
      text += alphabet[(x >> 16) % (sizeof(alphabet) - 1)];
    }
    Scan scan(text);
    for (const auto& f : orgFindings(scan, nullptr)) {
      EXPECT_TRUE(f.Start >= 0 && f.Start <= f.End && f.End <= int64_t(text.size()));
    }
    for (const auto& f : addrFindings(text)) {
      EXPECT_TRUE(f.Start >= 0 && f.Start < f.End && f.End <= int64_t(text.size()));
    }
    IsPublicBody(text);
    PublicAcronymsIn(text);
    IsPublicURL(text);
  }
}

}  // namespace
}  // namespace velisk::lite
