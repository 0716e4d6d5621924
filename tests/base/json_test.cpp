/*
 * Checks JSON parsing, dumping and the lenient getters, which return a default instead of failing.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace velisk::base {
namespace {

TEST(Json, ParseErrorsAreValues) {
  auto bad = ParseJson("{\"a\": ");
  ASSERT_FALSE(bad);
  // With position 0, rfind matches only at the start, making this a prefix test.
  EXPECT_EQ(bad.error().message().rfind("parse json: ", 0), 0u);
  auto ok = ParseOrderedJson(R"({"z":1,"a":2})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(DumpJson(*ok), R"({"z":1,"a":2})");
}

TEST(Json, DumpReplacesInvalidUtf8) {
  Json j = std::string("a\xFFz");
  // The lone byte 0xFF becomes U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(DumpJson(j), "\"a\xEF\xBF\xBDz\"");
}

TEST(Json, LenientReaders) {
  Json j = *ParseJson(R"({"s":"x","i":3,"f":2.5,"b":"1","n":null})");
  EXPECT_EQ(GetString(j, "s"), "x");
  EXPECT_EQ(GetString(j, "i", "dflt"), "dflt");
  EXPECT_EQ(GetInt(j, "i"), 3);
  // The fraction is cut off.
  EXPECT_EQ(GetInt(j, "f"), 2);
  EXPECT_DOUBLE_EQ(GetDouble(j, "f"), 2.5);
  EXPECT_TRUE(GetBool(j, "b"));
  EXPECT_TRUE(GetBool(j, "n", true));
  EXPECT_EQ(GetInt(Json::array(), "i", 9), 9);
}

}  // namespace
}  // namespace velisk::base
