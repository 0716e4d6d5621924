// DigitPattern: a regular expression over digits, as phone-number metadata
// writes them, matched without an automaton.
//
//   const auto p = DigitPattern::Parse(R"((?:6\d|7[1-4])\d{7})");
//   p->Matches("612345678");  // true: the whole text matches
//   p->Ends("61234567890");   // bit 9 set: a match from the start ends there
//
// The expressions hold digits, \d, bracket classes of digits, ranges and \d,
// groups (?:…) and (…), alternation and the counts ?, *, +, {n}, {n,} and
// {n,m}; Parse refuses anything else (nullopt), and the caller asks RE2.
// A match is followed as the set of positions it may have reached, one bit a
// position. Where RE2 compiles an automaton at some 1,500 instructions a byte
// of expression, and builds its states on first use, this reads the
// expression in one pass and answers what any matcher answers: whether the
// whole text matches, and where matches from the text's start may end (not
// which of them a backtracking matcher picks).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velisk::lite {

class DigitPattern {
 public:
  // nullopt for an expression that holds anything else than the above.
  static std::optional<DigitPattern> Parse(std::string_view pattern);

  // The longest text the position sets hold.
  static constexpr size_t kLongest = 30;

  // A text of at most kLongest bytes as the patterns read it, read once for
  // any number of them. A byte that is no digit matches nothing.
  class Text {
   public:
    explicit Text(std::string_view text);
    size_t size() const { return size_; }
    // Whether every position holds a digit.
    bool digitsOnly() const { return any_ == (uint32_t{1} << size_) - 1; }

   private:
    friend class DigitPattern;
    std::array<uint8_t, kLongest + 1> digit_;  // each position's digit, 15 where none
    uint32_t any_ = 0;                         // the positions that hold a digit
    size_t size_ = 0;
  };

  // Bit i: a match from the text's start may end at i.
  uint32_t Ends(const Text& text) const { return eval(0, 1, text); }
  uint32_t Ends(std::string_view text) const { return Ends(Text(text)); }
  // Whether the whole text matches.
  bool Matches(const Text& text) const { return (Ends(text) >> text.size() & 1) != 0; }
  bool Matches(std::string_view text) const { return Matches(Text(text)); }

 private:
  enum Kind : uint8_t { kClass, kSequence, kAlternation, kRepeat };
  struct Node {
    Kind kind;
    uint8_t min = 0, max = 0;  // a repeat's counts
    uint16_t digits = 0;       // a class's digits, bit d for digit d
    uint16_t first = 0;        // the digits a match of the subtree may open with
    bool empty = false;        // whether the subtree matches the empty text
    bool anyDigits = false;    // a repeat of \d
    uint32_t end = 0;          // one past the last node of its subtree
  };
  static uint16_t digitsAt(uint32_t positions, const Text& t);
  static uint32_t step(uint16_t digits, uint32_t from, const Text& t);
  static uint32_t anyDigits(const Node& repeat, uint32_t from, const Text& t);
  uint32_t eval(size_t i, uint32_t from, const Text& t) const;
  uint32_t child(size_t c, uint32_t from, const Text& t) const;

  size_t open(Kind kind);
  void close(size_t node);
  void summarize(size_t i);
  bool alternation(std::string_view p, size_t& at);
  bool sequence(std::string_view p, size_t& at);
  bool atom(std::string_view p, size_t& at);
  bool leaf(uint16_t digits, size_t& at, size_t length);
  bool bracket(std::string_view p, size_t& at);

  std::vector<Node> nodes_;  // in preorder: a node's subtree follows it
};

}  // namespace velisk::lite
