// The value makers through the embedded engine: the same script the node
// tests check, here run by the interpreter the product uses, so that engine
// differences (regular expressions, Unicode, integer arithmetic) show.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "synthetic/generator.h"
#include "synthetic/script.h"

namespace velisk::synthetic {
namespace {

// Gives null after a recorded failure; callers assert the pointer before they dereference it.
std::unique_ptr<Generator> NewGen(int64_t seed) {
  auto g = Generator::New(seed);
  EXPECT_TRUE(g) << g.error().message();
  return g ? std::move(*g) : nullptr;
}

// Returns an empty string on failure and lets the test go on. Indexing such a result at 0, as the
// card check does, is still defined and reads a null character.
std::string Resolve(Generator& g, const std::string& tmpl, const char* type, const char* original) {
  auto v = g.ResolveTemplate(tmpl, type, original);
  EXPECT_TRUE(v) << tmpl << ": " << v.error().message();
  return v ? *v : "";
}

// The text with digits as 9 and ASCII letters as a or A.
std::string Shape(const std::string& s) {
  // For example, "ES91 2100" becomes "AA99 9999". Spaces and punctuation pass through, so equal
  // shapes mean equal layout but say nothing about the digits themselves.
  std::string out;
  for (unsigned char c : s)
    out += std::isdigit(c)   ? '9'
           : std::isupper(c) ? 'A'
           : std::islower(c) ? 'a'
                             : static_cast<char>(c);
  return out;
}

// Upper case for ASCII and the Latin-1 letters à to þ written in UTF-8.
std::string UpperLatin1(std::string s) {
  for (size_t i = 0; i < s.size(); i++) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xC3 && i + 1 < s.size()) {
      auto n = static_cast<unsigned char>(s[i + 1]);
      // The letter à is C3 A0 and À is C3 80, so taking 0x20 from the second byte gives the
      // capital. B7 is the division sign, which has no case.
      if (n >= 0xA0 && n <= 0xBE && n != 0xB7) s[i + 1] = static_cast<char>(n - 0x20);
      // Steps over the second byte, which must not be read as a character of its own.
      i++;
    } else {
      s[i] = static_cast<char>(std::toupper(c));
    }
  }
  return s;
}

// The ISO 7064 mod 97 test: the first four characters move to the end, letters count as 10 to 35,
// and the remainder must be 1. ES thus reads as 1428. The input needs at least four characters
// besides separators, and its letters must be upper case.
bool IbanValid(const std::string& iban) {
  std::string s;
  for (char c : iban) {
    if (c != ' ' && c != '-') s += c;
  }
  s = s.substr(4) + s.substr(0, 4);
  int r = 0;
  for (char c : s) {
    std::string v = std::isdigit(static_cast<unsigned char>(c)) ? std::string(1, c)
                                                                : std::to_string(c - 'A' + 10);
    // Reducing after each digit keeps r below 97, so the long number never has to fit in an
    // integer.
    for (char d : v) r = (r * 10 + (d - '0')) % 97;
  }
  return r == 1;
}

// Works from the right and doubles every second digit; i counts digits only, so spaces do not
// shift the doubling. For 4111 1111 1111 1111 the undoubled digits give 8, seven doubled ones give
// 14 and the doubled 4 gives 8: 30, which passes.
bool LuhnValid(const std::string& text) {
  int sum = 0, i = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (!std::isdigit(static_cast<unsigned char>(*it))) continue;
    int d = *it - '0';
    if (i++ % 2) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 == 0;
}

TEST(Makers, IdentifiersKeepLayoutAndCheckDigits) {
  auto g = NewGen(7);
  ASSERT_TRUE(g);
  for (int i = 0; i < 200; i++) {
    // A new id for each round asks for a new entity, not a cached one.
    std::string n = std::to_string(i);
    std::string iban =
        Resolve(*g, "{{finance.ACC_" + n + ".iban}}", "ACCOUNT", "ES91 2100 0418 4502 0005 1332");
    EXPECT_TRUE(IbanValid(iban)) << iban;
    EXPECT_EQ(Shape(iban), Shape("ES91 2100 0418 4502 0005 1332"));
    EXPECT_NE(iban, "ES91 2100 0418 4502 0005 1332");
    std::string card =
        Resolve(*g, "{{finance.C_" + n + ".creditCardNumber}}", "CARD", "4111 1111 1111 1111");
    EXPECT_TRUE(LuhnValid(card)) << card;
    EXPECT_EQ(card[0], '4');
    std::string phone = Resolve(*g, "{{phone.P_" + n + ".number.es}}", "PHONE", "+34 612 345 678");
    // The shape check would accept other digits, so the country code and the leading 6 are checked
    // separately.
    EXPECT_EQ(phone.rfind("+34 6", 0), 0u) << phone;
    EXPECT_EQ(Shape(phone), Shape("+34 612 345 678"));
  }
}

TEST(Makers, IpRangesAndDatesThroughTheEngine) {
  auto g = NewGen(11);
  ASSERT_TRUE(g);
  std::string ip = Resolve(*g, "{{internet.IP_1.ip}}", "IP", "10.0.0.5 - 9");
  int a, b, c, d, e;
  // Five conversions succeed only if the range tail " - 9" kept its form too.
  ASSERT_EQ(std::sscanf(ip.c_str(), "%d.%d.%d.%d - %d", &a, &b, &c, &d, &e), 5) << ip;
  EXPECT_LT(d, e);
  std::string born = Resolve(*g, "{{date.DOB_1.birthdate}}", "DOB", "3rd March 1984");
  EXPECT_NE(born, "3rd March 1984");
  // The decade of 1984 must survive, while the last digit of the year may change.
  EXPECT_NE(born.find("198"), std::string::npos) << born;
  std::string ca = Resolve(*g, "{{date.D_1.eventDate.ca}}", "DATE", "d'abril de 1990");
  EXPECT_NE(ca, "d'abril de 1990");
  EXPECT_NE(ca.find(" de 1990"), std::string::npos) << ca;
  // Thai digits and fullwidth punctuation stay in their script.
  std::string thai =
      Resolve(*g, "{{id.ID_1.value}}", "ID", "\u0e51\u0e52\u0e53-\uff08\uff11\uff09");
  // The original takes 19 bytes: three for each Thai or fullwidth character and one for the
  // hyphen. An ASCII digit in place of one of them would make the result two bytes shorter.
  EXPECT_EQ(thai.size(), std::string("\u0e51\u0e52\u0e53-\uff08\uff11\uff09").size());
  EXPECT_NE(thai.find("-\uff08"), std::string::npos) << thai;
}

TEST(Makers, EntitiesStayConsistentAndSeedsReplay) {
  const char* kTemplates[] = {"{{person.NAME_1.fullName.es}}", "{{company.ORG_1.name.es}}",
                              "{{internet.EMAIL_1.email}}", "{{phone.P_1.number}}",
                              "{{date.DOB_1.birthdate}}"};
  const char* kOriginals[] = {"Ana García", "Acme Widgets S.A.", "ana.garcia@acme.com",
                              "+34 612 345 678", "12/03/1984"};
  auto one = NewGen(5);
  auto two = NewGen(5);
  ASSERT_TRUE(one && two);
  for (int i = 0; i < 5; i++) {
    std::string v = Resolve(*one, kTemplates[i], "X", kOriginals[i]);
    EXPECT_NE(v, kOriginals[i]);
    // Generator one resolves each template twice and two only once. The repeat must therefore
    // leave later values alone, or the comparison with two could break at the next template.
    EXPECT_EQ(Resolve(*one, kTemplates[i], "X", kOriginals[i]), v) << kTemplates[i];
    EXPECT_EQ(Resolve(*two, kTemplates[i], "X", kOriginals[i]), v) << kTemplates[i];
  }
  // ORG_1 is already known from the loop, so a mention in capitals without the legal suffix must
  // show the same company in that form.
  std::string upper = Resolve(*one, "{{company.ORG_1.name.es}}", "ORG", "ACME WIDGETS");
  std::string full = Resolve(*one, "{{company.ORG_1.name.es}}", "ORG", "Acme Widgets S.A.");
  std::string words = full.substr(0, full.size() - std::string(" S.A.").size());
  EXPECT_EQ(upper, UpperLatin1(words));
}

TEST(Makers, CellHelpersAndVoterInAForeignInterpreter) {
  auto vm = js::Interpreter::New();
  ASSERT_TRUE(vm);
  // The interpreter here has no Generator around it, so the bridge script is loaded by hand first.
  // The result is turned into a std::string inside the scope that owns the script value.
  auto r = (*vm)->Do([](js::Scope& s) -> base::Result<std::string> {
    if (auto st = LoadFakerBridge(s); !st) return base::Fail(st.error());
    // The faker is seeded with 9 before each run, so a and b must match. The pattern asks that
    // 1234 keep its first digit, 1, and an even last digit.
    auto v = s.Eval(
        "(() => { const f = veliskFaker.localeFaker('da'); f.seed(9);"
        " const h = veliskFaker.cellHelpers(f, 'da', 'k', 9); const a = h.cpr('010203-1234');"
        " f.seed(9); const b = veliskFaker.cellHelpers(f, 'da', 'k', 9).cpr('010203-1234');"
        " return [a === b, /^\\d{6}-1\\d\\d[02468]$/.test(a),"
        " veliskFaker.namesVote('[\"Ana García\",\"Hans Müller\"]', '[\"es\",\"de\"]')].join('|'); "
        "})()");
    if (!v) return base::Fail(v.error());
    return s.ToString(*v);
  });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, R"(true|true|{"es":1,"de":1})");
}

}  // namespace
}  // namespace velisk::synthetic
