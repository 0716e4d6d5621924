// Reading the source of an RE2 expression token by token: the escapes,
// classes, literals and repetition counts, as RE2 reads them. The readers
// that answer questions about an expression from its source (one_line.h,
// start_bytes.h) share it and keep the structure (groups, alternation,
// flags) to themselves.
//
//   ReSource r{R"(\d{2}[^a-z])"};
//   r.get();                                   // the backslash
//   ReToken d = readEscape(r);                 // Perl, 'd'
//   std::optional<uint32_t> n = readCount(r);  // 2
//   r.get();                                   // [
//   ReClass c = readClass(r, [](const ReToken& m) { /* Chars, 'a' to 'z' */ });
//
// What the readers do not know (octal escapes, \C, \Q...\E, POSIX classes)
// comes back as Unknown, and the position after it is then unspecified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velisk::lite {

// The source and the position reached in it.
struct ReSource {
  std::string_view s;
  size_t i = 0;

  bool done() const { return i >= s.size(); }
  char peek(size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : '\0'; }
  char get() { return s[i++]; }
};

// What an escape or a member of a class stands for.
struct ReToken {
  enum Kind { Chars, Perl, Unicode, Assertion, Unknown };
  Kind kind = Unknown;
  uint32_t lo = 0, hi = 0;  // Chars: the code points lo to hi (one outside a class)
  char letter = 0;          // Perl: d, w, s, D, W or S; Assertion: b, B, A or z
  std::string_view name{};  // Unicode: the class name, without braces or ^
  bool negated = false;     // Unicode: \P, or a ^ before the name
};

// After a backslash (read already): the escape.
ReToken readEscape(ReSource& r);

// The literal character at r, as its code point (from its UTF-8 sequence).
uint32_t readCodePoint(ReSource& r);

// At a brace: the least count of {n}, {n,} or {n,m}, reading it; nullopt,
// reading nothing, when RE2 reads the brace as itself.
std::optional<uint32_t> readCount(ReSource& r);

// Inside a class: one member at r (a character, an escape, or a range of
// two characters), as Chars, Perl or Unicode; Unknown for a POSIX class, an
// assertion, a range whose ends are not characters or run backwards, or
// what readEscape does not know.
ReToken readClassMember(ReSource& r);

enum class ReClass { Plain, Negated, Unknown };

// After a class's '[' (read already): calls member(token) with each member
// in order and reads the closing ']'. Unknown when a member is (nothing more
// is read then) or the class has no end.
template <typename F>
ReClass readClass(ReSource& r, F&& member) {
  const bool negated = r.peek() == '^';
  if (negated) r.get();
  for (bool first = true;; first = false) {
    if (r.done()) return ReClass::Unknown;
    if (r.peek() == ']' && !first) {
      r.get();
      return negated ? ReClass::Negated : ReClass::Plain;
    }
    const ReToken m = readClassMember(r);
    if (m.kind == ReToken::Unknown) return ReClass::Unknown;
    member(m);
  }
}

}  // namespace velisk::lite
