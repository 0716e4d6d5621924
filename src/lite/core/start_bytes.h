// The bytes that a match of an RE2 expression can begin with, read from the
// expression's source, so that a scan can move on to the next such byte
// before each search instead of letting the automaton read every byte.
//
//   auto starts = startBytes(R"(\b\d{8}[ -]?[A-Z]\b)");  // the ten digits
//   startBytes(R"(\d*)");                                // nullopt: may be empty
//
// The answer is conservative: a byte left out can open no match, whatever
// the text; what the reader does not know for sure (Unicode classes, case
// folding beyond ASCII) takes every byte from 0x80 up or every byte.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velisk::lite {

// starts[b]: a match may begin with byte b.
using StartBytes = std::array<bool, 256>;

// For expressions compiled with RE2's default options (UTF-8, case
// sensitive). nullopt when a match may be empty or the source holds syntax
// the reader does not know (then every position may start a match).
std::optional<StartBytes> startBytes(std::string_view re);

// The first two bytes that a match can begin with: pairs[a][b] when a match
// may begin with byte a and then b. A first byte from 0x80 up, and one that
// may be a whole match alone, takes every second byte.
using StartPairs = std::array<std::bitset<256>, 256>;

// As startBytes, for the first two bytes; nullopt where startBytes is.
std::optional<StartPairs> startPairs(std::string_view re);

// Whether a match may begin at text[at], as far as its first two bytes
// tell; at < text.size(). At the text's last byte, only the first counts.
inline bool mayStartPair(std::string_view text, size_t at, const StartPairs& pairs) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return at + 1 == text.size() ? pairs[p[at]].any() : pairs[p[at]][p[at + 1]];
}

// Where the matches of one expression can begin, known more narrowly than
// by their first byte: the first position in [from, to) of text that may
// begin a match, or to. It never passes over a position where a match of
// the expression within [from, to) begins.
using StartFinder = size_t (*)(std::string_view text, size_t from, size_t to);

// The first position in [from, to) whose byte may start a match, or to.
inline size_t nextStart(std::string_view text, size_t from, size_t to, const StartBytes& starts) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  while (from < to && !starts[p[from]]) ++from;
  return from;
}

}  // namespace velisk::lite
