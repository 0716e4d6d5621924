#include "lite/core/context_window.h"

#include <gtest/gtest.h>

#include <string>

namespace velisk::lite {
namespace {

// A word of up to 128 bytes is kept whole and the walk goes on; a longer one
// keeps its last 128 bytes, cut before a character that would pass them,
// and ends the walk.
TEST(ContextWindow, LongWordsKeepTheirLast128Bytes) {
  const std::string w126(126, 'w'), w127(127, 'w'), w128(128, 'w');
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a " + w127, "a " + w127},
      {"a " + w128, "a " + w128},
      {"a x" + w128, w128},
      {"a xy" + w128, w128},
      {"a \xc3\xa9" + w126, "a \xc3\xa9" + w126},  // a two-byte letter, 128 bytes in all
      {"a \xc3\xa9" + w127, w127},                 // the letter would pass 128 bytes
      {"a b\xc3\xa9" + w126, "\xc3\xa9" + w126},
  };
  for (const Case& c : cases) EXPECT_EQ(lastFields(c.text, 5), c.want) << c.text.size();
}

}  // namespace
}  // namespace velisk::lite
