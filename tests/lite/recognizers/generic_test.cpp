/*
 * Runs the recognizers from genericRecognizers() over short texts and checks which spans they
 * report, with what score and source. The table and IPv6 context tests call HitsIn, which runs the
 * whole list and flattens the findings, then Of, which narrows them to one recognizer. The
 * line-by-line test compares the IPv6 recognizer behind a PatternGate with a plain RE2 scan on
 * random texts. Two tests pick a recognizer by its place in the list and check its name before
 * going on.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <random>
#include <string>

#include "lite/core/one_line.h"
#include "lite/core/pattern_gate.h"
#include "lite/recognizers/recognizers.h"
#include "lite/validators/validators.h"

namespace velisk::lite {
namespace {

// Flattened Finding that also carries its recognizer's name, so the hits of the whole list can
// share one vector and be filtered afterwards.
struct Hit {
  std::string name;  // recognizer
  std::string type;
  std::string text;
  double score;
  std::string source;
};

// The recognizers are built on the first call and reused. Hits come out in list order, and within
// one recognizer in the order recognizeText gives them.
std::vector<Hit> HitsIn(std::string_view text) {
  static const std::vector<RecognizerPtr> generic = genericRecognizers();
  std::vector<Hit> out;
  for (const RecognizerPtr& r : generic) {
    for (const Finding& f : recognizeText(*r, text)) {
      // Offsets count bytes and End is exclusive: "fe80::1" in "Host fe80::1 up" has Start 5 and
      // End 12.
      EXPECT_EQ(f.Text,
                text.substr(static_cast<size_t>(f.Start), static_cast<size_t>(f.End - f.Start)));
      out.push_back({std::string(r->Name()), f.Type, f.Text, f.Score, f.Source});
    }
  }
  return out;
}

// Hits of one recognizer.
std::vector<Hit> Of(const std::vector<Hit>& hits, const std::string& name) {
  std::vector<Hit> out;
  for (const Hit& h : hits) {
    if (h.name == name) out.push_back(h);
  }
  return out;
}

// An empty want says that the named recognizer finds nothing; hits of other recognizers in the
// same text are ignored.
struct Row {
  const char* text;
  const char* recognizer;
  std::vector<std::pair<std::string, double>> want;  // text and score, in order
  const char* source = nullptr;                      // of the first, when set
};

TEST(GenericRecognizers, Table) {
  // Card rows: 4111 1111 1111 1111 has a Luhn sum of 30 and is found; ending in 2 it sums to 31
  // and is not. The 15-digit number also sums to 30 yet must give nothing, so the checksum alone
  // makes no hit. A Spanish IBAN has 24 characters, so the spaced row leaves out the trailing
  // "2024". The unspaced Italian IBAN is wanted twice: repeated hits are not merged at this level.
  const Row rows[] = {
      {"Write to ana.lopez+x@mail.example.com today",
       "email",
       {{"ana.lopez+x@mail.example.com", 1.0}},
       "regex:email"},
      {"Write to ana@localhost today", "email", {}},
      {"See <https://example.com/a?b=1> and \"http://x.org/p\"",
       "url",
       {{"https://example.com/a?b=1", 0.6}, {"http://x.org/p", 0.6}},
       "regex:url_scheme"},
      {"Visit www.example.com/path now", "url", {{"www.example.com/path", 0.6}}, "regex:url_www"},
      {"Visit www.example.com/path now",
       "url_bare",
       {{"www.example.com/path", 0.6}},
       "regex:url_bare_path"},
      {"Visit example.com today", "url_bare", {}},
      {"Visit example.com/path today", "url_bare", {{"example.com/path", 0.6}}},
      {"Hosts 5.5.5.5, 0.0.0.0 and 192.168.1.20", "ipv4", {{"192.168.1.20", 0.6}}, "regex:ipv4"},
      {"Host 192.168.01.20", "ipv4", {}},
      {"Host 2001:0db8:85a3:0000:0000:8a2e:0370:7334 up",
       "ipv6",
       {{"2001:0db8:85a3:0000:0000:8a2e:0370:7334", 1.0}}},
      {"Host fe80::1 up", "ipv6", {{"fe80::1", 1.0}}},
      {"Host 1:2:3:4:5:6:7:8 up", "ipv6", {{"1:2:3:4:5:6:7:8", 1.0}}},
      {"Host 2001:db8::ff00:42:8329 up", "ipv6", {{"2001:db8::ff00:42:8329", 1.0}}},
      {"NIC 00:1A:2b:3C:4d:5E", "mac", {{"00:1A:2b:3C:4d:5E", 0.5}}},
      {"Card 4111 1111 1111 1111.", "credit_card", {{"4111 1111 1111 1111", 1.0}}, "regex:card"},
      {"Card 4111 1111 1111 1112.", "credit_card", {}},
      {"Card 411111111111116.", "credit_card", {}},
      {"IBAN ES91 2100 0418 4502 0005 1332 2024",
       "iban",
       {{"ES91 2100 0418 4502 0005 1332", 1.0}},
       "regex:iban_spaced"},
      {"IBAN ES91 2100 0418 45 0200051332",
       "iban",
       {{"ES91 2100 0418 45 0200051332", 1.0}},
       "regex:iban_fields"},
      {"IBAN IT60 X054 2811 1010 0000 0123 456",
       "iban",
       {{"IT60 X054 2811 1010 0000 0123 456", 1.0}}},
      {"IBAN IT60X0542811101000000123456",
       "iban",
       {{"IT60X0542811101000000123456", 1.0}, {"IT60X0542811101000000123456", 1.0}}},
      {"Code DEUTDEFF here", "swift_bic", {{"DEUTDEFF", 0.15}}},
      {"Code ABCDXQFF here", "swift_bic", {}},
      {"Pay 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa now",
       "btc",
       {{"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", 1.0}}},
      {"Id 123e4567-E89B-12d3-a456-426614174000",
       "uuid",
       {{"123e4567-E89B-12d3-a456-426614174000", 0.7}}},
      {"No 1234567890 and 1234567890123456",
       "account_number",
       {{"1234567890", 0.05}},
       "regex:account_bare"},
      {"No 1234567890 ok", "ref_number", {{"1234567890", 0.05}}, "regex:ref"},
      {"Case AB-12345/X1 filed", "ref_number", {{"AB-12345/X1", 0.05}}},
  };
  for (const Row& r : rows) {
    auto hits = Of(HitsIn(r.text), r.recognizer);
    // The loop below indexes want by hit, so a different count has to end the test here.
    ASSERT_EQ(hits.size(), r.want.size()) << r.recognizer << " in " << r.text;
    for (size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].text, r.want[i].first) << r.text;
      EXPECT_EQ(hits[i].score, r.want[i].second) << r.text;
    }
    if (r.source != nullptr && !hits.empty()) {
      EXPECT_EQ(hits[0].source, r.source) << r.text;
    }
  }
}

// Addresses that open with "::" are found whole wherever the other forms
// are, and an IPv4 tail stays inside the address.
TEST(GenericRecognizers, IPv6FormsInEveryContext) {
  const std::string addresses[] = {
      "2001:0db8:85a3:0000:0000:8a2e:0370:7334",
      "fe80::1",
      "2001:db8::ff00:42:8329",
      "::1",
      "::ffff:203.0.113.5",
      "64:ff9b::192.0.2.33",
      "::ffff:0:10.0.0.1",
      "0:0:0:0:0:ffff:1.2.3.4",
  };
  const std::pair<std::string, std::string> contexts[] = {
      {"", ""},       {"Host ", " up"}, {"[", "]:8080"}, {"(", ")"},
      {"addr=", ";"}, {"from ", "."},   {"\t", "\n"},    {"log\n", ", next"},
      {"<", ">"},     {"\"", "\""},     {"Peer: ", ""},  {"\xc2\xa0", "\xc2\xa0"},
  };
  for (const std::string& address : addresses) {
    for (const auto& [before, after] : contexts) {
      std::string text = before + address + after;
      auto hits = Of(HitsIn(text), "ipv6");
      ASSERT_EQ(hits.size(), 1u) << text;
      EXPECT_EQ(hits[0].text, address) << text;
      EXPECT_EQ(hits[0].score, 1.0) << text;
      EXPECT_EQ(hits[0].source, "regex:ipv6");
    }
  }
  // Two in a row; a colon before "::" is no address start.
  auto two = Of(HitsIn("peers ::1 ::2"), "ipv6");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].text, "::2");
  EXPECT_TRUE(Of(HitsIn("a:::1"), "ipv6").empty());
}

// The address that opens with "::" may follow a line feed, which the match
// leaves out, so that the pattern runs line by line through the gate: it
// finds what the expression that took the line feed into its match found
// over the whole text.
TEST(GenericRecognizers, IPv6RunsLineByLineAndFindsWhatTheWholeTextScanFound) {
  // A list of its own, not the one HitsIn shares, because an element is moved out of it below.
  auto generic = genericRecognizers();
  const RecognizerPtr& ipv6 = generic[4];
  ASSERT_EQ(ipv6->Name(), "ipv6");
  const std::string source = ipv6->GatePatterns().at(0)->pattern();
  EXPECT_TRUE(oneLineOnly(source));
  std::string old = source;
  const std::string opener = R"((?:(?m:^)|[^:\n]))";
  // The replace below needs the opener to be there; if the pattern's opener is reworded, this
  // stops the test and the string must follow.
  ASSERT_NE(old.find(opener), std::string::npos);
  old.replace(old.find(opener), opener.size(), "(?:^|[^:])");
  // "[^:]" can match a line feed, which is what makes the older form unfit for single lines.
  EXPECT_FALSE(oneLineOnly(old));
  const RE2 reference(old);
  ASSERT_TRUE(reference.ok());

  // Joined at random, the pieces also make near misses, such as "a", ":" and "::1" giving "a:::1".
  const std::string pieces[] = {"::1",     "::ffff:203.0.113.5",
                                "fe80::1", "1:2:3::4",
                                "\n",      "\n\n",
                                ":",       "::",
                                "a",       " ",
                                "ab12",    "\r\n",
                                ".",       "203.0.113.5"};
  std::vector<RecognizerPtr> only;
  // The reference ipv6 names the element emptied here, so use only[0] from now on; the pattern
  // text was copied to source earlier.
  only.push_back(std::move(generic[4]));
  PatternGate gate(only, 1);  // blocks of single lines
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 16); k < n; ++k)
      text += pieces[rng() % std::size(pieces)];
    std::vector<std::pair<int64_t, int64_t>> want, got;
    re2::StringPiece input(text), sub[2];
    for (size_t pos = 0;
         pos <= text.size() && reference.Match(input, pos, text.size(), RE2::UNANCHORED, sub, 2);) {
      // Group 1, when it took part, is the address without the character that opened the match;
      // otherwise the whole match is.
      const re2::StringPiece v = sub[1].data() != nullptr ? sub[1] : sub[0];
      const size_t end = static_cast<size_t>(sub[0].data() - text.data()) + sub[0].size();
      // The search resumes after the whole match, and an empty match moves on by one byte, or the
      // loop would stay in place.
      pos = sub[0].empty() ? end + 1 : end;
      if (!v.empty() &&
          validateIPv6(std::string_view(v.data(), v.size())) != ValidationResult::Invalid)
        want.push_back(
            {v.data() - text.data(), v.data() - text.data() + static_cast<int64_t>(v.size())});
    }
    Scan scan(text, {});
    auto live = gate.Run(text);
    ASSERT_TRUE(live);
    // The gate's result must be attached before Recognize runs, since this is the path under test.
    scan.SetGate(&gate, std::move(*live));
    for (const Finding& f : only[0]->Recognize(scan)) got.push_back({f.Start, f.End});
    // Whole vectors are compared, so order and repeats count as well as the spans.
    EXPECT_EQ(got, want) << text;
  }
}

TEST(GenericRecognizers, IbanCarriesItsRole) {
  auto all = genericRecognizers();
  const RecognizerPtr& iban = all[7];
  ASSERT_EQ(iban->Name(), "iban");
  // Called directly because Hit keeps no roles.
  auto found = recognizeText(*iban, "DE89 3704 0044 0532 0130 00");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].Roles.at("iban"), "1");
  EXPECT_EQ(found[0].Type, "ACCOUNT");
}

TEST(GenericRecognizers, HostileText) {
  std::string text(100000, '9');
  // The length is given because the first byte is zero and would end a C string. The literal has
  // 23 bytes, so 24 takes in its closing zero too.
  text += std::string("\0\xff\xc3 4111111111111111 \xe2\x82", 24);
  for (const RecognizerPtr& r : genericRecognizers()) {
    for (const Finding& f : recognizeText(*r, text)) {
      // Rules out empty spans and keeps End - Start positive before the cast to size_t below.
      ASSERT_LT(f.Start, f.End);
      EXPECT_EQ(f.Text,
                text.substr(static_cast<size_t>(f.Start), static_cast<size_t>(f.End - f.Start)));
    }
  }
}

}  // namespace
}  // namespace velisk::lite
