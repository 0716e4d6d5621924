#include "lite/recognizers/digit_pattern.h"

#include <algorithm>
#include <array>
#include <bit>

#include "lite/text/ascii.h"

namespace velisk::lite {
namespace {

// Counts are kept up to this: a set of positions reaches its fixed point (or
// empties) within that many steps. RE2 refuses counts past kMostRepeat.
constexpr uint8_t kMostCount = 32, kUnbounded = 255;
constexpr size_t kMostRepeat = 1000;
constexpr uint16_t kAnyDigit = 0x3ff;

// A count after an atom into min and max; false when none follows, or when
// it is one RE2 refuses.
bool count(std::string_view p, size_t& at, uint8_t& min, uint8_t& max) {
  if (at >= p.size()) return false;
  const char c = p[at];
  if (c == '?' || c == '*' || c == '+') {
    min = c == '+' ? 1 : 0;
    max = c == '?' ? 1 : kUnbounded;
    ++at;
    return true;
  }
  if (c != '{') return false;
  size_t i = at + 1;
  const auto number = [&](size_t& out) {
    const size_t from = i;
    out = 0;
    for (; i < p.size() && isDigit(p[i]); ++i) {
      out = std::min(out * 10 + static_cast<size_t>(p[i] - '0'), kMostRepeat + 1);
    }
    return i > from;
  };
  size_t low = 0, high = 0;
  if (!number(low)) return false;
  bool bounded = true;
  high = low;
  if (i < p.size() && p[i] == ',') {
    ++i;
    bounded = number(high);
  }
  if (i >= p.size() || p[i] != '}' || low > kMostRepeat ||
      (bounded && (high > kMostRepeat || high < low))) {
    return false;
  }
  min = static_cast<uint8_t>(std::min<size_t>(low, kMostCount));
  max = bounded ? static_cast<uint8_t>(std::min<size_t>(high, kMostCount)) : kUnbounded;
  at = i + 1;
  return true;
}

}  // namespace

// The digits at the positions of the set.
uint16_t DigitPattern::digitsAt(uint32_t positions, const Text& t) {
  uint16_t out = 0;
  for (; positions != 0; positions &= positions - 1) {
    out |= static_cast<uint16_t>(1u << t.digit_[std::countr_zero(positions)]);
  }
  return out;
}

// The positions one class of digits leads to from the set. Inlined into
// the walks below, which take most of their steps through classes.
[[gnu::always_inline]] inline uint32_t DigitPattern::step(uint16_t digits, uint32_t from,
                                                          const Text& t) {
  if (digits == kAnyDigit) return (from & t.any_) << 1;
  uint32_t out = 0;
  for (uint32_t b = from; b != 0; b &= b - 1) {
    const int p = std::countr_zero(b);
    if ((digits >> t.digit_[p] & 1) != 0) out |= uint32_t{2} << p;
  }
  return out;
}

std::optional<DigitPattern> DigitPattern::Parse(std::string_view pattern) {
  DigitPattern out;
  // Room for a node per two bytes of the expression spares most regrowths.
  out.nodes_.reserve(pattern.size() / 2 + 4);
  size_t at = 0;
  if (!out.alternation(pattern, at) || at != pattern.size()) return std::nullopt;
  return out;
}

DigitPattern::Text::Text(std::string_view text) : size_(std::min(text.size(), kLongest)) {
  digit_.fill(15);
  for (size_t i = 0; i < size_; ++i) {
    const auto d = static_cast<unsigned>(text[i] - '0');
    if (d < 10) {
      digit_[i] = static_cast<uint8_t>(d);
      any_ |= uint32_t{1} << i;
    }
  }
}

// A repeat of \d over a text of digits alone: each step moves every
// position on by one, up to the text's end.
[[gnu::always_inline]] inline uint32_t DigitPattern::anyDigits(const Node& repeat, uint32_t from,
                                                               const Text& t) {
  if (repeat.min > t.size_) return 0;
  const uint32_t within = (uint32_t{2} << t.size_) - 1;
  from = (from << repeat.min) & within;
  uint32_t out = from;
  for (uint8_t k = repeat.min; k < repeat.max && from != 0; ++k) {
    from = (from << 1) & within & ~out;
    out |= from;
  }
  return out;
}

[[gnu::always_inline]] inline uint32_t DigitPattern::child(size_t c, uint32_t from,
                                                           const Text& t) const {
  const Node& n = nodes_[c];
  if (n.kind == kClass) return step(n.digits, from, t);
  if (n.anyDigits && t.digitsOnly()) return anyDigits(n, from, t);
  return eval(c, from, t);
}

namespace {

// The positions a repeat leads to from the set, next(from) leading through
// its atom once.
template <typename Next>
uint32_t repeated(uint8_t min, uint8_t max, uint32_t from, Next&& next) {
  for (uint8_t k = 0; k < min && from != 0; ++k) from = next(from);
  uint32_t out = from;
  for (uint8_t k = min; k < max && from != 0; ++k) {
    // A position reached again, after more steps, leads nowhere new.
    from = next(from) & ~out;
    out |= from;
  }
  return out;
}

}  // namespace

uint32_t DigitPattern::eval(size_t i, uint32_t from, const Text& t) const {
  const Node& n = nodes_[i];
  switch (n.kind) {
    case kClass:
      return step(n.digits, from, t);
    case kSequence:
      for (size_t c = i + 1; c < n.end && from != 0; c = nodes_[c].end) from = child(c, from, t);
      return from;
    case kAlternation: {
      // A branch that can open with no digit at hand, nor match the empty
      // text, is passed by.
      const uint16_t at = digitsAt(from, t);
      uint32_t out = 0;
      for (size_t c = i + 1; c < n.end; c = nodes_[c].end) {
        if (nodes_[c].empty || (nodes_[c].first & at) != 0) out |= child(c, from, t);
      }
      return out;
    }
    case kRepeat:
      if (n.anyDigits && t.digitsOnly()) return anyDigits(n, from, t);
      // A repeated class (most counts) steps without a call a step.
      return repeated(n.min, n.max, from, [&](uint32_t f) { return child(i + 1, f, t); });
  }
  return 0;
}

size_t DigitPattern::open(Kind kind) {
  nodes_.push_back({kind});
  return nodes_.size() - 1;
}

void DigitPattern::close(size_t node) {
  nodes_[node].end = static_cast<uint32_t>(nodes_.size());
  summarize(node);
}

void DigitPattern::summarize(size_t i) {
  Node& n = nodes_[i];
  switch (n.kind) {
    case kClass:
      n.first = n.digits;
      n.empty = false;
      return;
    case kSequence:
      n.empty = true;
      for (size_t c = i + 1; c < n.end && n.empty; c = nodes_[c].end) {
        n.first |= nodes_[c].first;
        n.empty = nodes_[c].empty;
      }
      return;
    case kAlternation:
      for (size_t c = i + 1; c < n.end; c = nodes_[c].end) {
        n.first |= nodes_[c].first;
        n.empty = n.empty || nodes_[c].empty;
      }
      return;
    case kRepeat:
      n.first = nodes_[i + 1].first;
      n.empty = n.min == 0 || nodes_[i + 1].empty;
      n.anyDigits = nodes_[i + 1].kind == kClass && nodes_[i + 1].digits == kAnyDigit;
      return;
  }
}

bool DigitPattern::alternation(std::string_view p, size_t& at) {
  const size_t node = open(kAlternation);
  do {
    if (!sequence(p, at)) return false;
  } while (at < p.size() && p[at] == '|' && ++at);
  close(node);
  return true;
}

bool DigitPattern::sequence(std::string_view p, size_t& at) {
  const size_t node = open(kSequence);
  while (at < p.size() && p[at] != '|' && p[at] != ')') {
    // The atom goes below a repeat when a count follows it.
    const size_t atomAt = nodes_.size();
    if (!atom(p, at)) return false;
    uint8_t min = 0, max = 0;
    if (!count(p, at, min, max)) continue;
    nodes_.insert(nodes_.begin() + static_cast<ptrdiff_t>(atomAt), Node{kRepeat, min, max});
    for (size_t k = atomAt + 1; k < nodes_.size(); ++k) ++nodes_[k].end;
    close(atomAt);
    // A count after a count: RE2 reads "??" and the like as lazy counts.
    if (at < p.size() && (p[at] == '?' || p[at] == '+' || p[at] == '*' || p[at] == '{')) {
      return false;
    }
  }
  close(node);
  return true;
}

bool DigitPattern::atom(std::string_view p, size_t& at) {
  const char c = p[at];
  if (isDigit(c)) return leaf(static_cast<uint16_t>(1u << (c - '0')), at, 1);
  if (c == '\\') return at + 1 < p.size() && p[at + 1] == 'd' && leaf(kAnyDigit, at, 2);
  if (c == '[') return bracket(p, at);
  if (c != '(') return false;
  ++at;
  if (p.substr(at).starts_with("?:")) at += 2;
  if (at < p.size() && p[at] == '?') return false;  // flags, names and the like
  if (!alternation(p, at) || at >= p.size() || p[at] != ')') return false;
  ++at;
  return true;
}

bool DigitPattern::leaf(uint16_t digits, size_t& at, size_t length) {
  const size_t node = open(kClass);
  nodes_[node].digits = digits;
  close(node);
  at += length;
  return true;
}

bool DigitPattern::bracket(std::string_view p, size_t& at) {
  size_t i = at + 1;
  uint16_t digits = 0;
  for (bool first = true; i < p.size() && (p[i] != ']' || first); first = false) {
    if (p.substr(i).starts_with("\\d")) {
      digits |= kAnyDigit;
      i += 2;
      continue;
    }
    if (!isDigit(p[i])) return false;
    int lo = p[i] - '0', hi = lo;
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      if (!isDigit(p[i + 2])) return false;
      hi = p[i + 2] - '0';
      i += 2;
    }
    if (hi < lo) return false;
    for (int d = lo; d <= hi; ++d) digits |= static_cast<uint16_t>(1u << d);
    ++i;
  }
  if (i >= p.size()) return false;
  return leaf(digits, at, i + 1 - at);
}

}  // namespace velisk::lite
