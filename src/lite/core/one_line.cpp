#include "lite/core/one_line.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lite/core/re_source.h"

namespace velisk::lite {
namespace {

// Whether a piece of an expression can take a line feed.
enum class Holds { No, Yes, Unknown };

Holds Either(Holds a, Holds b) {
  if (a == Holds::Yes || b == Holds::Yes) return Holds::Yes;
  if (a == Holds::Unknown || b == Holds::Unknown) return Holds::Unknown;
  return Holds::No;
}

// The ASCII digits and letters an atom takes, one bit each: the digits from
// bit 0, the capitals from bit 10, the small letters from bit 36;
// kUnknownChars when that is not known.
constexpr uint64_t kAllDigits = 0x3FF;
constexpr uint64_t kAllCapitals = ((uint64_t{1} << 26) - 1) << 10;
constexpr uint64_t kAllSmall = ((uint64_t{1} << 26) - 1) << 36;
constexpr uint64_t kAllLetters = kAllCapitals | kAllSmall;
constexpr uint64_t kAllChars = kAllDigits | kAllLetters;
constexpr uint64_t kUnknownChars = uint64_t{1} << 63;

uint64_t CharsIn(uint32_t lo, uint32_t hi) {
  uint64_t bits = 0;
  for (uint32_t c = lo; c <= hi && c <= 'z'; ++c) {
    if (c >= '0' && c <= '9') bits |= uint64_t{1} << (c - '0');
    if (c >= 'A' && c <= 'Z') bits |= uint64_t{1} << (c - 'A' + 10);
    if (c >= 'a' && c <= 'z') bits |= uint64_t{1} << (c - 'a' + 36);
  }
  return bits;
}

// One atom: a single character (a possible range end) or a class of them.
struct Atom {
  bool single = false;
  uint32_t value = 0;
  Holds holds = Holds::No;
  uint64_t chars = 0;
};

Atom Single(uint32_t c) { return {true, c, c == '\n' ? Holds::Yes : Holds::No, CharsIn(c, c)}; }
Atom Class(Holds h, uint64_t chars) { return {false, 0, h, chars}; }
Atom Unknown() { return Class(Holds::Unknown, kUnknownChars); }

// After \p or \P. The line feed is a control character of the Common
// script, and so are the ASCII digits; the ASCII letters are Latin.
Atom UnicodeAtom(const ReToken& t) {
  const std::string_view name = t.name;
  const bool holds = name == "C" || name == "Cc" || name == "Any" || name == "Common";
  uint64_t chars = kUnknownChars;
  if (name == "N" || name == "Nd" || name == "Common") chars = kAllDigits;
  if (name == "L") chars = kAllLetters;
  if (name == "Lu") chars = kAllCapitals;
  if (name == "Ll") chars = kAllSmall;
  if (name == "Any") chars = kAllChars;
  if (name == "C" || name == "Cc" || name == "P" || name == "Z" || name == "M") chars = 0;
  if (t.negated && chars != kUnknownChars) chars ^= kAllChars;
  return Class(holds != t.negated ? Holds::Yes : Holds::No, chars);
}

// An escape or a member of a class.
Atom FromToken(const ReToken& t) {
  switch (t.kind) {
    case ReToken::Chars:
      if (t.lo == t.hi) return Single(t.lo);
      return Class(t.lo <= '\n' && '\n' <= t.hi ? Holds::Yes : Holds::No, CharsIn(t.lo, t.hi));
    case ReToken::Perl:
      switch (t.letter) {
        case 'd':
          return Class(Holds::No, kAllDigits);
        case 'D':
          return Class(Holds::Yes, kAllLetters);
        case 's':
        case 'W':
          return Class(Holds::Yes, 0);
        default:
          return Class(Holds::No, kAllChars);  // \w, \S
      }
    case ReToken::Assertion:
      return Class(Holds::No, 0);
    case ReToken::Unicode:
      return UnicodeAtom(t);
    default:
      return Unknown();  // octal, \C, \Q...\E and the like
  }
}

// After [: whether the class can take a line feed, and its digits.
Atom Bracket(ReSource& r) {
  Atom listed = Class(Holds::No, 0);
  const ReClass c = readClass(r, [&listed](const ReToken& member) {
    const Atom a = FromToken(member);
    listed.holds = Either(listed.holds, a.holds);
    listed.chars |= a.chars;
  });
  if (c == ReClass::Unknown) return Unknown();
  if (c == ReClass::Plain) return listed;
  if (listed.holds != Holds::Unknown) {
    listed.holds = listed.holds == Holds::Yes ? Holds::No : Holds::Yes;
  }
  if (!(listed.chars & kUnknownChars)) listed.chars ^= kAllChars;
  return listed;
}

// Calls f with each atom of an expression and the span of its source, in
// order; a flag that lets a dot take a line feed counts as an atom that
// holds one.
template <typename F>
void ForEachAtom(std::string_view re, F&& f) {
  ReSource r{re};
  while (!r.done()) {
    const size_t from = r.i;
    switch (r.peek()) {
      case '\\': {
        r.get();
        const Atom a = FromToken(readEscape(r));
        f(a, from, r.i);
        break;
      }
      case '[': {
        r.get();
        const Atom a = Bracket(r);
        f(a, from, r.i);
        break;
      }
      case '.':
        r.get();
        f(Class(Holds::No, kAllChars), from, r.i);
        break;
      case '{':
        if (!readCount(r)) {
          const Atom a = Single(readCodePoint(r));
          f(a, from, r.i);
        }
        break;
      case '(':
        r.get();
        if (r.peek() == '?') {
          // Flags: the s flag lets a dot take a line feed.
          for (r.get(); !r.done(); r.get()) {
            const char c = r.peek();
            if (c == 's') f(Class(Holds::Yes, 0), r.i, r.i);
            if (!(c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
          }
        }
        break;
      default: {
        const Atom a = Single(readCodePoint(r));
        f(a, from, r.i);
        break;
      }
    }
  }
}

// The kinds of characters (kinds: alikeDigits and the letters) of which the
// atom takes some but not all; letters count for classes with alikeLetters
// and for single letters with alikeSingleLetters.
uint64_t ApartKinds(const Atom& a, unsigned kinds) {
  uint64_t apart = 0;
  auto some = [&a](uint64_t kind) { return (a.chars & kind) != 0 && (a.chars & kind) != kind; };
  if ((kinds & alikeDigits) && some(kAllDigits)) apart |= kAllDigits;
  if ((kinds & (a.single ? alikeSingleLetters : alikeLetters)) != 0) {
    if (some(kAllCapitals)) apart |= kAllCapitals;
    if (some(kAllSmall)) apart |= kAllSmall;
  }
  return apart;
}

// What an atom apart is widened with: \d for digits alone, else a class of
// the kinds it is apart in.
std::string Widening(uint64_t apart) {
  if (apart == kAllDigits) return R"(\d)";
  std::string w = "[";
  if (apart & kAllDigits) w += "0-9";
  if (apart & kAllCapitals) w += "A-Z";
  if (apart & kAllSmall) w += "a-z";
  return w + "]";
}

// The kind of an ASCII digit or letter, or 0 for any other byte.
uint64_t KindOf(char c) {
  if (c >= '0' && c <= '9') return kAllDigits;
  if (c >= 'A' && c <= 'Z') return kAllCapitals;
  if (c >= 'a' && c <= 'z') return kAllSmall;
  return 0;
}

// Whether a class's source (brackets included) holds only ASCII digits and
// letters and ranges within one kind of them, so that an atom's chars are
// all it takes.
bool AlnumOnlyClass(std::string_view src) {
  if (src.size() < 3 || src.front() != '[' || src.back() != ']') return false;
  const std::string_view in = src.substr(1, src.size() - 2);
  for (size_t i = 0; i < in.size(); ++i) {
    const uint64_t kind = KindOf(in[i]);
    if (kind == 0) return false;
    if (i + 2 < in.size() && in[i + 1] == '-') {
      if (KindOf(in[i + 2]) != kind || in[i + 2] < in[i]) return false;
      i += 2;
    }
  }
  return true;
}

// The kinds of which chars takes some.
uint64_t KindsOf(uint64_t chars) {
  uint64_t kinds = 0;
  for (uint64_t kind : {kAllDigits, kAllCapitals, kAllSmall}) {
    if ((chars & kind) != 0) kinds |= kind;
  }
  return kinds;
}

constexpr uint32_t kMany = UINT32_MAX;

struct Repeat {
  uint32_t least = 1, most = 1;
};

// At r: the repetition of the atom or group just read (once when r holds
// none), read with a lazy mark after it.
Repeat ReadRepeat(ReSource& r) {
  Repeat rep;
  switch (r.peek()) {
    case '*':
      r.get();
      rep = {0, kMany};
      break;
    case '+':
      r.get();
      rep = {1, kMany};
      break;
    case '?':
      r.get();
      rep = {0, 1};
      break;
    case '{': {
      const size_t at = r.i;
      const std::optional<uint32_t> least = readCount(r);
      if (!least) return rep;
      const std::string_view count = r.s.substr(at + 1, r.i - at - 2);
      const size_t comma = count.find(',');
      rep.least = *least;
      if (comma == std::string_view::npos) {
        rep.most = *least;
      } else if (comma + 1 == count.size()) {
        rep.most = kMany;
      } else {
        rep.most = 0;
        for (char c : count.substr(comma + 1)) {
          rep.most = std::min<uint32_t>(rep.most * 10 + static_cast<uint32_t>(c - '0'), 100000);
        }
      }
      break;
    }
    default:
      return rep;
  }
  if (r.peek() == '?') r.get();
  return rep;
}

// Whether a token of an escape or class takes characters outside ASCII;
// nullopt when that is not known.
std::optional<bool> WideToken(const ReToken& t) {
  switch (t.kind) {
    case ReToken::Chars:
      return t.hi >= 0x80;
    case ReToken::Perl:
      return t.letter == 'D' || t.letter == 'W' || t.letter == 'S';
    case ReToken::Unicode:
      return true;
    case ReToken::Assertion:
      return false;
    default:
      return std::nullopt;
  }
}

// One step of an expression's structure, as WalkStructure reports it.
struct Step {
  enum Kind { Open, Close, Alternative, Atom } kind;
  size_t from = 0;      // where it starts in the source
  Repeat repeat{};      // of a group (Close) or an atom
  bool wide = false;    // an atom: a class or dot that takes characters outside ASCII
  bool letter = false;  // an atom: a single ASCII letter
};

// Calls step(s) for each group opened and closed, alternative bar and atom
// of re in order; false, stopping there, at what it does not know.
template <typename F>
bool WalkStructure(std::string_view re, F&& step) {
  ReSource r{re};
  while (!r.done()) {
    const size_t from = r.i;
    Step s{Step::Atom, from};
    switch (r.peek()) {
      case '\\': {
        r.get();
        const ReToken t = readEscape(r);
        const std::optional<bool> wide = WideToken(t);
        if (!wide) return false;
        s.wide = *wide && t.kind != ReToken::Chars;
        break;
      }
      case '[': {
        r.get();
        bool wide = false, known = true;
        const ReClass c = readClass(r, [&](const ReToken& m) {
          const std::optional<bool> w = WideToken(m);
          known = known && w.has_value();
          wide = wide || w.value_or(true);
        });
        if (c == ReClass::Unknown || !known) return false;
        s.wide = wide || c == ReClass::Negated;
        break;
      }
      case '.':
        r.get();
        s.wide = true;
        break;
      case '|':
        r.get();
        step(Step{Step::Alternative, from});
        continue;
      case ')':
        r.get();
        step(Step{Step::Close, from, ReadRepeat(r)});
        continue;
      case '(':
        r.get();
        if (r.peek() == '?') {
          r.get();
          if (r.peek() == 'P' || r.peek() == '<') {
            if (r.peek() == 'P') r.get();
            if (r.peek() != '<') return false;
            const size_t close = r.s.find('>', r.i);
            if (close == std::string_view::npos) return false;
            r.i = close + 1;
          } else {
            while (!r.done() && (r.peek() == '-' || (r.peek() >= 'a' && r.peek() <= 'z') ||
                                 (r.peek() >= 'A' && r.peek() <= 'Z'))) {
              r.get();
            }
            if (r.peek() == ')') {  // flags alone
              r.get();
              continue;
            }
            if (r.peek() != ':') return false;
            r.get();
          }
        }
        step(Step{Step::Open, from});
        continue;
      default: {
        const uint32_t c = readCodePoint(r);
        s.letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        break;
      }
    }
    s.repeat = ReadRepeat(r);
    step(s);
  }
  return true;
}

}  // namespace

std::string headBeforeWideRun(std::string_view re) {
  // The least count each group is read with, by where it opens.
  std::vector<std::pair<size_t, uint32_t>> least;
  std::vector<size_t> open;
  bool balanced = true;
  const bool known = WalkStructure(re, [&](const Step& s) {
    if (s.kind == Step::Open) open.push_back(s.from);
    if (s.kind != Step::Close) return;
    if (open.empty()) {
      balanced = false;
      return;
    }
    least.emplace_back(open.back(), s.repeat.least);
    open.pop_back();
  });
  if (!known || !balanced || !open.empty()) return {};
  auto least_of = [&](size_t from) {
    for (const auto& [at, n] : least) {
      if (at == from) return n;
    }
    return uint32_t{0};
  };
  // The groups open before the cut, each with whether an alternative bar
  // came in it; the outermost level first.
  std::vector<std::pair<size_t, bool>> levels = {{0, false}};
  bool letter = false;
  size_t cut = std::string_view::npos;
  WalkStructure(re, [&](const Step& s) {
    if (cut != std::string_view::npos) return;
    switch (s.kind) {
      case Step::Open:
        levels.emplace_back(s.from, false);
        break;
      case Step::Close:
        levels.pop_back();
        break;
      case Step::Alternative:
        levels.back().second = true;
        break;
      case Step::Atom:
        letter = letter || s.letter;
        if (s.wide && s.repeat.most > 1) cut = s.from;
        break;
    }
  });
  if (cut == std::string_view::npos || !letter) return {};
  // Every match begins with a match of the head only when no alternative
  // is open at the cut and each group around it is read at least once.
  for (size_t k = 0; k < levels.size(); ++k) {
    if (levels[k].second || (k > 0 && least_of(levels[k].first) == 0)) return {};
  }
  return std::string(re.substr(0, cut)) + std::string(levels.size() - 1, ')');
}

bool oneLineOnly(std::string_view re) {
  bool one_line = true;
  ForEachAtom(re,
              [&](const Atom& a, size_t, size_t) { one_line = one_line && a.holds == Holds::No; });
  return one_line;
}

bool tellsApart(std::string_view re, unsigned kinds) {
  bool apart = false;
  ForEachAtom(re, [&](const Atom& a, size_t, size_t) {
    apart = apart || (a.chars & kUnknownChars) || ApartKinds(a, kinds) != 0;
  });
  return apart;
}

std::string readAlike(std::string_view re, unsigned kinds) {
  std::string out;
  size_t copied = 0;
  bool known = true;
  ForEachAtom(re, [&](const Atom& a, size_t from, size_t to) {
    known = known && !(a.chars & kUnknownChars);
    const uint64_t apart = known ? ApartKinds(a, kinds) : 0;
    if (apart == 0) return;
    out.append(re.substr(copied, from - copied));
    if (a.single) {
      out.append(Widening(apart));
    } else if (const uint64_t whole = KindsOf(a.chars);
               (a.chars | apart) == whole && AlnumOnlyClass(re.substr(from, to - from))) {
      // A class of digits and letters alone, read alike, is the whole kinds
      // it takes: one class, which an alike class elsewhere repeats.
      out.append(Widening(whole));
    } else {
      out.append("(?:")
          .append(re.substr(from, to - from))
          .append("|")
          .append(Widening(apart))
          .append(")");
    }
    copied = to;
  });
  if (!known) return {};
  out.append(re.substr(copied));
  return out;
}

std::string gateReading(std::string_view re, unsigned kinds) {
  std::string head = headBeforeWideRun(re);
  const std::string_view read = head.empty() ? re : std::string_view(head);
  return tellsApart(read, kinds) ? readAlike(read, kinds) : head;
}

}  // namespace velisk::lite
