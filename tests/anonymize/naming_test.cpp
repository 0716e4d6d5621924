/*
 * Checks the path from a document's name to a file held on disk for the output. A stem is first
 * run through the replacer, unless the context asks to keep it, and cleaned; then a suffix from a
 * hash, number or date is added; last, the full name is reserved in a directory. The tests take
 * these steps one by one, with the clock passed in as a value, and only the reservation tests
 * touch the file system.
 */
#include "anonymize/naming.h"

#include "../db/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace velisk::anonymize {
namespace {

using std::chrono::system_clock;

// timegm reads the fields as UTC, so the result does not depend on the time zone of the machine.
// Years count from 1900 and months from 0: March 2024 is stored as 124 and 2.
system_clock::time_point At(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return system_clock::from_time_t(timegm(&tm));
}

TEST(OutputNaming, Stem) {
  Replacer r = NewReplacer({{.Type = "NAME", .Original = "Ana Ruiz", .Replacement = "[NAME_1]"}});
  const base::Context ctx = base::Background();
  EXPECT_EQ(*outputStem(ctx, "Offer for Ana Ruiz", r), "Offer for [NAME_1]");
  // Keeping the name skips only the replacement; the colon is still removed.
  EXPECT_EQ(*outputStem(WithKeepFileName(ctx, true), "Offer: Ana Ruiz", r), "Offer Ana Ruiz");
  EXPECT_EQ(*outputStem(WithKeepFileName(ctx, false), "Ana Ruiz", r), "[NAME_1]");
  // A plain value stored under this text key does not switch keeping on, so the name is still
  // replaced.
  EXPECT_EQ(*outputStem(base::WithValue(ctx, "anonymize.keep_file_name", 1), "Ana Ruiz", r),
            "[NAME_1]");
  // When cleaning leaves nothing, the stem becomes "document", so a name is never empty.
  EXPECT_EQ(*outputStem(ctx, "/:*?|", r), "document");
  EXPECT_EQ(*outputStem(ctx, "   ", r), "document");
}

TEST(OutputNaming, Names) {
  const auto noon = At(2024, 3, 5, 12, 0);
  struct Case {
    const char* name;
    std::string stem, ext, style;
    // Styles other than "hash" and "date" number the file. The index is padded to three digits but
    // not cut: 5 gives 005 and 1234 stays whole.
    int64_t index;
    // The hash style trims the id and takes at most its first eight characters; an empty id gives
    // eight zeros.
    std::string id;
    // The copy number appears only when there are several copies, padded to the width of their
    // total: copy 2 of 3 gives "-2", copy 1 of 12 gives "-01".
    int64_t copy, copies;
    // The date style uses the UTC day: 23:59 on the 5th gives 20240305 and one minute later gives
    // 20240306.
    system_clock::time_point now;
    std::string want;
  } cases[] = {
      {"hash", "Offer", ".pdf", "hash", 0, "0f8c2a1e-77aa-4c1b", 1, 1, noon, "Offer__0f8c2a1e.pdf"},
      {"short hash", "Offer", ".pdf", "hash", 0, " abc ", 1, 1, noon, "Offer__abc.pdf"},
      {"no id", "Offer", ".pdf", "hash", 0, "", 1, 1, noon, "Offer__00000000.pdf"},
      {"number", "Offer", ".docx", "number", 5, "", 1, 1, noon, "Offer__005.docx"},
      {"copy 2 of 3", "Offer", ".docx", "number", 5, "", 2, 3, noon, "Offer__005-2.docx"},
      {"copy 1 of 12", "Offer", ".docx", "", 7, "", 1, 12, noon, "Offer__007-01.docx"},
      {"wide number", "Offer", ".txt", "other", 1234, "", 1, 1, noon, "Offer__1234.txt"},
      {"date", "Offer", ".pdf", "date", 0, "", 1, 1, noon, "Offer__20240305.pdf"},
      {"date before UTC midnight", "Offer", ".pdf", "date", 0, "", 1, 1, At(2024, 3, 5, 23, 59),
       "Offer__20240305.pdf"},
      {"date after UTC midnight", "Offer", ".pdf", "date", 0, "", 1, 1, At(2024, 3, 6, 0, 0),
       "Offer__20240306.pdf"},
      {"extension as given", "a.b", ".tar.gz", "number", 1, "", 1, 1, noon, "a.b__001.tar.gz"},
      {"no extension", "Offer", "", "number", 1, "", 1, 1, noon, "Offer__001"},
      {"empty stem", "", ".pdf", "number", 1, "", 1, 1, noon, "document__001.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildOutputName(c.stem, c.ext, c.style, c.index, c.id, c.copy, c.copies, c.now),
              c.want)
        << c.name;
  }
}

// Forbidden and control characters are dropped, not replaced by a space. Runs of plain spaces then
// shrink to one, so "Ana / Ruiz" becomes "Ana Ruiz". No-break spaces survive inside the name but
// are trimmed at its ends, and an invalid byte turns into U+FFFD.
TEST(OutputNaming, Sanitize) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Ana / Ruiz", "Ana Ruiz"},
      {"..\\..\\etc/passwd", "....etcpasswd"},
      {"a:b*c?d\"e<f>g|h", "abcdefgh"},
      {"Ana\tRuiz\nLetter\r", "AnaRuizLetter"},
      {"a\x01\x1f"
       "b",
       "ab"},
      {".env", ".env"},
      {"   ", ""},
      {"  two   spaces  ", "two spaces"},
      {"a\u00A0\u00A0b", "a\u00A0\u00A0b"},
      {"\u3000a\u00A0", "a"},
      {"bad\xff"
       "byte",
       "bad\uFFFDbyte"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeFilenameComponent(c.in), c.want) << c.in;
}

class ReserveOutputPathTest : public ::testing::Test {
 protected:
  velisk::testing::TempDir tmp_;
  // Must stay declared after tmp_, because members are initialised in declaration order and this
  // one reads the path from it.
  const std::string dir_ = tmp_.path().string();
};

TEST_F(ReserveOutputPathTest, NeverHandsOutATakenName) {
  auto first = ReserveOutputPath(dir_, "Offer__20240305.pdf", ".pdf");
  auto second = ReserveOutputPath(dir_, "Offer__20240305.pdf", ".pdf");
  // The trailing slash names the same directory, so the count goes on to _3 and the slash is not
  // doubled.
  auto third = ReserveOutputPath(dir_ + "/", "Offer__20240305.pdf", ".pdf");
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, dir_ + "/Offer__20240305.pdf");
  EXPECT_EQ(*second, dir_ + "/Offer__20240305_2.pdf");
  EXPECT_EQ(*third, dir_ + "/Offer__20240305_3.pdf");
  EXPECT_EQ(*ReserveOutputPath(dir_, "Offer__001", ""), dir_ + "/Offer__001");
  // The counter goes before the extension only if the name ends with it; here it does not, so _2
  // is put at the end.
  EXPECT_EQ(*ReserveOutputPath(dir_, "Offer__001", ".pdf"), dir_ + "/Offer__001_2");
  struct stat st {};
  ASSERT_EQ(stat(first->c_str(), &st), 0);
  // The reservation is an empty file, which is what makes the next call see the name as taken.
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(ReserveOutputPathTest, Errors) {
  EXPECT_THAT(ReserveOutputPath(dir_, "a/b.pdf", ".pdf").error().message(),
              ::testing::HasSubstr("is not a file name"));
  EXPECT_FALSE(ReserveOutputPath(dir_, "", ""));
  // A missing directory is reported as an error naming the full path; it is not created.
  auto missing = ReserveOutputPath(dir_ + "/nope", "a.pdf", ".pdf");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(),
              ::testing::StartsWith("reserve output name: " + dir_ + "/nope/a.pdf"));
}

}  // namespace
}  // namespace velisk::anonymize
