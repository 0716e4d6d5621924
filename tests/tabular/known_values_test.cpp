#include "tabular/known_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velisk::tabular {
namespace {

// The text with every mention replaced.
std::string Render(const KnownValues& known, int64_t row, const std::string& text) {
  std::string out;
  size_t at = 0;
  for (const Mention& m : known.Find("", row, text)) {
    out.append(text, at, m.Start - at).append(m.Fake);
    at = m.End;
  }
  return out + text.substr(at);
}

ValuePair Name(std::string original, std::string fake) {
  return {"", "name", "person/full_name", std::move(original), std::move(fake)};
}

TEST(KnownValues, FormsTakeTheirOwnRowsReplacement) {
  KnownValues known;
  known.Learn(0, Name("Laura Pérez", "Sofia Martin"));
  known.Learn(0, {"", "email", "identifier/email", "laura@example.com", "s.martin@example.org"});
  known.Learn(0, {"", "phone", "identifier/phone", "+49 170 1234567", "+49 151 7654321"});
  known.Learn(0, {"", "zip", "location/postal_code", "10115", "80331"});
  known.Learn(0, {"", "id", "identifier/passport", "1234", "9876"});  // too short a number
  known.Learn(1, Name("Laura Gómez", "Elena Brandt"));
  struct Case {
    int64_t row;
    std::string text, want;
  } cases[] = {
      {1, "Rückruf von Laura am Montag", "Rückruf von Elena am Montag"},
      {0, "Rückruf von Laura am Montag", "Rückruf von Sofia am Montag"},  // the first row's
      {-1, "Laura, Laura Pérez, Laura Gómez", "Sofia, Sofia Martin, Elena Brandt"},
      {1, "Frau GÓMEZ and PÉREZ", "Frau BRANDT and MARTIN"},
      {1, "LAURA GÓMEZ called", "ELENA BRANDT called"},
      {0, "Laurabelle, laura and xLaura stay", "Laurabelle, laura and xLaura stay"},
      {0, "write to laura@example.com.", "write to s.martin@example.org."},
      {0, "call +49 170 1234567 or 10115 or 1234", "call +49 151 7654321 or 80331 or 1234"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(known, c.row, c.text), c.want) << c.text;
  auto found = known.Find("", 1, "Rückruf von Laura");
  EXPECT_EQ(found, (std::vector<Mention>{{13, 18, "Elena", "NAME", false}}));
}

// A part of a fake that already stands for another original is not used:
// the whole fake is, and so is it where the fake has no parts (a token).
// Only a whole value with its whole fake is turned back by its cell's pair.
TEST(KnownValues, PartsStandForOneOriginalAndOnlyWholeValuesAreExact) {
  KnownValues known;
  known.Learn(0, Name("Laura Pérez", "Sofia Martin"));
  known.Learn(1, Name("Maria Gómez", "Sofia Brandt"));
  known.Learn(2, Name("Ana Ruiz", "[NAME_3]"));
  known.Learn(3, {"", "last", "person/last_name", "Kim", "Martinez"});
  EXPECT_EQ(Render(known, 0, "Laura"), "Sofia");
  EXPECT_EQ(Render(known, 1, "Maria Gómez, Maria, Gómez"), "Sofia Brandt, Sofia Brandt, Brandt");
  EXPECT_EQ(Render(known, 2, "Ana or Ruiz"), "[NAME_3] or [NAME_3]");
  struct Case {
    int64_t row;
    std::string text;
    bool exact;
  } cases[] = {
      {1, "Maria Gómez", true}, {1, "Maria", false}, {1, "MARIA GÓMEZ", false},
      {2, "Ana", false},        {3, "Kim", true},    {-1, "Laura Pérez", true},
  };
  for (const Case& c : cases) {
    auto found = known.Find("", c.row, c.text);
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found[0].Exact, c.exact) << c.text;
  }
}

}  // namespace
}  // namespace velisk::tabular
