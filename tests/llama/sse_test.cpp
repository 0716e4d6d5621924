#include "llama/sse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace velisk::llama {
namespace {

// A body delivered in the given pieces (each read returns at most one).
SSEReader::ReadFunc Pieces(std::deque<std::string> pieces) {
  auto state = std::make_shared<std::deque<std::string>>(std::move(pieces));
  return [state](char* buf, size_t n) -> base::Result<size_t> {
    while (!state->empty() && state->front().empty()) state->pop_front();
    if (state->empty()) return size_t{0};
    std::string& f = state->front();
    size_t k = std::min(n, f.size());
    std::memcpy(buf, f.data(), k);
    f.erase(0, k);
    return k;
  };
}

std::vector<std::string> ReadAll(SSEReader& r) {
  std::vector<std::string> out;
  while (true) {
    auto p = r.Next(base::Background());
    EXPECT_TRUE(p.has_value()) << p.error().message();
    if (!p || !*p) return out;
    out.push_back(**p);
  }
}

struct Case {
  std::string body;
  std::vector<std::string> payloads;
};

TEST(SSEReader, PayloadsAreTheSameWhereverTheBodyIsSplit) {
  const std::vector<Case> cases = {
      // comments, event names and blank lines are skipped; CRLF is fine;
      // "[DONE]" is a payload like any other; a last line without LF counts
      {"data: a\n\ndata:b\r\n: note\nevent: x\nid: 1\nretry: 5\ndata: [DONE]\ndata: {\"c\":1}",
       {"a", "b", "[DONE]", "{\"c\":1}"}},
      // two data lines are two payloads; "data:" alone is an empty payload
      {"data: one\ndata: two\ndata:\n\n", {"one", "two", ""}},
      // only "data:" at the very start, in lower case
      {"DATA: x\n data: y\ndat\n", {}},
      {"", {}},
      {"data: tail\r\n\r\n", {"tail"}},
      {"\n\n\ndata:   padded  \n", {"padded"}},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.body.size(); ++cut) {
      SSEReader r(Pieces({c.body.substr(0, cut), c.body.substr(cut)}));
      EXPECT_EQ(ReadAll(r), c.payloads) << "body " << c.body << " cut at " << cut;
    }
    // one byte at a time
    std::deque<std::string> bytes;
    for (char ch : c.body) bytes.emplace_back(1, ch);
    SSEReader r(Pieces(bytes));
    EXPECT_EQ(ReadAll(r), c.payloads);
  }
}

TEST(SSEReader, EndIsReportedAgainAfterTheEnd) {
  SSEReader r(Pieces({"data: x"}));
  EXPECT_EQ(**r.Next(base::Background()), "x");
  EXPECT_FALSE(r.Next(base::Background())->has_value());
  EXPECT_FALSE(r.Next(base::Background())->has_value());
}

TEST(SSEReader, ReadErrorsAndContextEndsArePassedOn) {
  int calls = 0;
  SSEReader r([&](char* buf, size_t) -> base::Result<size_t> {
    if (calls++ == 0) {
      std::memcpy(buf, "data: 1\ndata: 2", 15);
      return 15;
    }
    return base::Fail("connection reset");
  });
  EXPECT_EQ(**r.Next(base::Background()), "1");
  auto second = r.Next(base::Background());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "connection reset");

  auto [ctx, cancel] = base::WithCancel(base::Background());
  SSEReader r2(Pieces({"data: 1\n"}));
  cancel();
  auto p = r2.Next(ctx);
  ASSERT_FALSE(p.has_value());
  EXPECT_TRUE(base::Is(p.error(), base::ErrCanceled));
}

TEST(SSEReader, LineOverTheLimitFails) {
  SSEReader r(Pieces({"data: " + std::string(10000, 'x')}), 5000);
  auto p = r.Next(base::Background());
  ASSERT_FALSE(p.has_value());
  EXPECT_NE(p.error().message().find("line longer than 5000 bytes"), std::string::npos);
}

// A server that sends bytes forever and never a line feed: the reader stops
// once the line passes the default limit, having read little more than it.
TEST(SSEReader, AStreamThatNeverEndsALineStopsAtTheLimit) {
  size_t sent = 0;
  SSEReader r([&](char* b, size_t n) -> base::Result<size_t> {
    std::memset(b, 'x', n);
    sent += n;
    return n;
  });
  auto p = r.Next(base::Background());
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().message(), "read event stream: line longer than 16777216 bytes");
  EXPECT_LE(sent, SSEReader::kMaxLine + 2 * SSEReader::kChunk);
}

}  // namespace
}  // namespace velisk::llama
