#include "lite/recognizers/digit_pattern.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <re2/re2.h>

#include <gtest/gtest.h>

#include "lite/recognizers/phone.h"

namespace velisk::lite {
namespace {

// What RE2 answers for the pattern and text: a whole match, whether a match
// opens the text, and where the one it picks ends.
struct Answers {
  bool whole = false, opens = false;
  size_t end = 0;
};

Answers ReAnswers(const RE2& re, std::string_view text) {
  const re2::StringPiece t(text.data(), text.size());
  Answers a;
  a.whole = re.Match(t, 0, text.size(), RE2::ANCHOR_BOTH, nullptr, 0);
  re2::StringPiece m;
  a.opens = re.Match(t, 0, text.size(), RE2::ANCHOR_START, &m, 1);
  a.end = a.opens ? m.size() : 0;
  return a;
}

// The pattern answers as RE2 does for the text; where a match opening the
// text can end at one place only, that is where RE2's ends.
void ExpectAgrees(const DigitPattern& p, const RE2& re, const std::string& text) {
  const Answers want = ReAnswers(re, text);
  const uint32_t ends = p.Ends(text);
  ASSERT_EQ(p.Matches(text), want.whole) << re.pattern() << " on " << text;
  ASSERT_EQ(ends != 0, want.opens) << re.pattern() << " on " << text;
  if (std::has_single_bit(ends)) {
    ASSERT_EQ(static_cast<size_t>(std::countr_zero(ends)), want.end)
        << re.pattern() << " on " << text;
  }
  if (want.opens) {
    ASSERT_NE(ends >> want.end & 1, 0u) << re.pattern() << " on " << text;
  }
}

std::string RandomDigits(std::mt19937& rng, size_t most) {
  std::string out;
  for (size_t n = std::uniform_int_distribution<size_t>(0, most)(rng); n > 0; --n) {
    out += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(rng));
  }
  return out;
}

TEST(DigitPattern, ReadsTheSyntaxOfTheMetadataAndRefusesTheRest) {
  struct Case {
    std::string_view pattern;
    bool read;
  };
  const Case cases[] = {
      {"", true},
      {"12", true},
      {R"(\d{2,4})", true},
      {"[0-35-9]", true},
      {R"([\d])", true},
      {"(?:1|23)?4", true},
      {"(12)+5*", true},
      {"1{0}2{3,}", true},
      {"(?:|1)", true},
      {"1{1000}", true},
      {"1{1001}", false},  // RE2 refuses counts past a
                           // thousand
      {"1{3,2}", false},
      {"1{,2}", false},  // RE2 reads it as it stands
      {"1{", false},
      {"1??", false},
      {"1**", false},
      {"[^1]", false},
      {"[]1]", false},
      {"[1-]", false},
      {"[9-0]", false},
      {"^1", false},
      {"1$", false},
      {"a", false},
      {".", false},
      {R"(\w)", false},
      {"(?i)1", false},
      {"(?P<x>1)", false},
      {"(1", false},
      {"1)", false},
  };
  for (const auto& [pattern, read] : cases) {
    EXPECT_EQ(DigitPattern::Parse(pattern).has_value(), read) << pattern;
  }
}

TEST(DigitPattern, RandomPatternsAnswerAsRE2) {
  // Patterns made of every construct, nested, with counts large and small
  // and empty branches, over random digits and texts made to match them.
  std::mt19937 rng(47);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::function<std::string(int)> pattern = [&](int depth) -> std::string {
    std::string out;
    for (int items = 1 + pick(3); items > 0; --items) {
      std::string atom;
      switch (depth > 2 ? pick(3) : pick(5)) {
        case 0:
          atom = std::string(1, static_cast<char>('0' + pick(10)));
          break;
        case 1:
          atom = R"(\d)";
          break;
        case 2: {
          const int lo = pick(10), hi = lo + pick(10 - lo);
          atom = "[" + std::to_string(lo) + (pick(2) ? "-" + std::to_string(hi) : "") +
                 (pick(3) == 0 ? std::to_string(pick(10)) : "") + "]";
          break;
        }
        case 3:
          atom = (pick(2) ? "(?:" : "(") + pattern(depth + 1) + "|" + pattern(depth + 1) +
                 (pick(4) == 0 ? "|" : "") + ")";
          break;
        default:
          atom = "(?:" + pattern(depth + 1) + ")";
      }
      switch (pick(8)) {
        case 0:
          atom += "?";
          break;
        case 1:
          atom += "*";
          break;
        case 2:
          atom += "+";
          break;
        case 3:
          atom += "{" + std::to_string(pick(4)) + "}";
          break;
        case 4: {
          const int lo = pick(4);
          atom +=
              "{" + std::to_string(lo) + "," + (pick(3) ? std::to_string(lo + pick(4)) : "") + "}";
          break;
        }
        default:
          break;
      }
      out += atom;
    }
    return out;
  };
  int matched = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string p = pattern(0);
    const RE2 re(p);
    ASSERT_TRUE(re.ok()) << p;
    const auto digits = DigitPattern::Parse(p);
    ASSERT_TRUE(digits.has_value()) << p;
    for (int t = 0; t < 20; ++t) {
      const std::string text = RandomDigits(rng, 12);
      ExpectAgrees(*digits, re, text);
      matched += digits->Matches(text);
    }
  }
  EXPECT_GT(matched, 5000);
}

// A random text the pattern (of the syntax above) may match: a branch, a
// count and a digit of each class picked at random. RE2 tells whether it
// does.
class Sampler {
 public:
  Sampler(std::string_view p, std::mt19937& rng) : p_(p), rng_(rng) {}
  std::string Sample() {
    at_ = 0;
    std::string out;
    alternation(out);
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // The branches of the alternation at at_, as spans; at_ ends past them.
  void alternation(std::string& out) {
    std::vector<size_t> starts = {at_};
    for (int depth = 0; at_ < p_.size(); ++at_) {
      const char c = p_[at_];
      if (c == '\\') {
        ++at_;
      } else if (c == '[') {
        at_ = p_.find(']', at_ + 1);
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth-- == 0) break;
      } else if (c == '|' && depth == 0) {
        starts.push_back(at_ + 1);
      }
    }
    const size_t end = at_;
    const size_t chosen = static_cast<size_t>(pick(static_cast<int>(starts.size())));
    at_ = starts[chosen];
    sequence(out);
    at_ = end;
  }

  void sequence(std::string& out) {
    while (at_ < p_.size() && p_[at_] != '|' && p_[at_] != ')') {
      const size_t atomAt = at_;
      std::string once;
      atom(once);
      const size_t atomEnd = at_;
      int times = 1;
      if (at_ < p_.size() && (p_[at_] == '?' || p_[at_] == '*' || p_[at_] == '+')) {
        times = p_[at_] == '?' ? pick(2) : (p_[at_] == '+' ? 1 : 0) + pick(3);
        ++at_;
      } else if (at_ < p_.size() && p_[at_] == '{') {
        const size_t close = p_.find('}', at_);
        const std::string counts(p_.substr(at_ + 1, close - at_ - 1));
        const size_t comma = counts.find(',');
        const int lo = std::stoi(counts.substr(0, comma));
        const int hi = comma == std::string::npos   ? lo
                       : comma + 1 == counts.size() ? lo + 3
                                                    : std::stoi(counts.substr(comma + 1));
        times = lo + pick(hi - lo + 1);
        at_ = close + 1;
      }
      for (int k = 0; k < times; ++k) {
        if (k == 0) {
          out += once;
        } else {
          at_ = atomAt;  // each repeat picks afresh
          atom(out);
        }
      }
      at_ = std::max(at_, atomEnd);
      if (at_ < p_.size() && p_[at_] == '}') ++at_;
      while (at_ < p_.size() && (p_[at_] == '?' || p_[at_] == '*' || p_[at_] == '+')) ++at_;
      if (at_ < p_.size() && p_[at_] == '{') at_ = p_.find('}', at_) + 1;
    }
  }

  void atom(std::string& out) {
    const char c = p_[at_];
    if (c == '\\') {
      out += static_cast<char>('0' + pick(10));
      at_ += 2;
    } else if (c == '[') {
      std::string digits;
      size_t i = at_ + 1;
      for (; p_[i] != ']'; ++i) {
        if (p_[i] == '\\') {
          digits += "0123456789";
          ++i;
        } else if (i + 2 < p_.size() && p_[i + 1] == '-' && p_[i + 2] != ']') {
          for (char d = p_[i]; d <= p_[i + 2]; ++d) digits += d;
          i += 2;
        } else {
          digits += p_[i];
        }
      }
      out += digits[static_cast<size_t>(pick(static_cast<int>(digits.size())))];
      at_ = i + 1;
    } else if (c == '(') {
      at_ += p_.substr(at_).starts_with("(?:") ? 3 : 1;
      alternation(out);
      ++at_;  // the closing bracket
    } else {
      out += c;
      ++at_;
    }
  }

  std::string_view p_;
  std::mt19937& rng_;
  size_t at_ = 0;
};

TEST(DigitPattern, LibraryPatternsAnswerAsRE2) {
  // Every number pattern, leading digits and international prefix of the
  // phone-number metadata is read, and answers as RE2 does: on texts drawn
  // from the pattern, on those a digit longer or shorter or with a digit
  // changed, and on random digits.
  const std::vector<std::string> patterns = phoneLibraryPatterns();
  ASSERT_GT(patterns.size(), 1000u);
  std::mt19937 rng(53);
  int whole = 0;
  for (const std::string& p : patterns) {
    const RE2 re(p);
    ASSERT_TRUE(re.ok()) << p;
    const auto digits = DigitPattern::Parse(p);
    ASSERT_TRUE(digits.has_value()) << p;
    Sampler sampler(p, rng);
    for (int t = 0; t < 6; ++t) {
      std::string text = sampler.Sample();
      if (text.size() > DigitPattern::kLongest) continue;
      ExpectAgrees(*digits, re, text);
      whole += digits->Matches(text);
      if (!text.empty()) ExpectAgrees(*digits, re, text.substr(0, text.size() - 1));
      if (text.size() < DigitPattern::kLongest) ExpectAgrees(*digits, re, text + "5");
      if (!text.empty()) {
        text[std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng)] ^= 1;
        ExpectAgrees(*digits, re, text);
      }
    }
    for (int t = 0; t < 4; ++t) ExpectAgrees(*digits, re, RandomDigits(rng, 17));
  }
  EXPECT_GT(whole, static_cast<int>(patterns.size()) * 4);
}

}  // namespace
}  // namespace velisk::lite
