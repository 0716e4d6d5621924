// Finders (MatchFinder, pattern.h) for number and code expressions that
// match often in dense text, where one RE2 call per match costs more than
// reading the bytes by hand. Each finds exactly what RE2 finds for the
// expression it is named after:
//
//   Pattern("card", R"(\b(?:\d[ -]?){13,19}\b)", 0.3).FoundBy(findCardNumber)
//   Pattern("uk_nhs", R"(\b\d{3}[ -]?\d{3}[ -]?\d{4}\b)", 0.3)
//       .FoundBy(findDigitGroups<DigitGroups{.digits = {3, 3, 4}, .join = {' ', '-'}}>)
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

// \b\d{2,6}(?:[- ]\d{2,6}){1,4}\b
bool findAccountGrouped(std::string_view text, size_t from, size_t to, TextRange& match);
// \b\d{8,14}\b
bool findAccountBare(std::string_view text, size_t from, size_t to, TextRange& match);
// \b(?:\d[ -]?){13,19}\b
bool findCardNumber(std::string_view text, size_t from, size_t to, TextRange& match);
// \b[A-Z]{1,4}[-/]\d{4,12}(?:[-/][A-Z0-9]{1,6})?\b
// |\b\d{4,12}(?:[-/][A-Z0-9]{1,6}){1,2}\b|\b\d{5,12}\b
bool findRefNumber(std::string_view text, size_t from, size_t to, TextRange& match);

// \b[A-Z]{6}[0-9A-Z]{2}(?:[0-9A-Z]{3})?\b
bool findBIC(std::string_view text, size_t from, size_t to, TextRange& match);
// \b[A-Z][AEIOUX][A-Z]{2}\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])
// [HM][A-Z]{2}[B-DF-HJ-NP-TV-Z]{3}[A-Z0-9]\d\b
bool findCURP(std::string_view text, size_t from, size_t to, TextRange& match);
// \b[A-CEGHJ-PR-TW-Za-ceghj-pr-tw-z][A-CEGHJ-NPR-TW-Za-ceghj-npr-tw-z]
// [ \-]?\d{2}[ \-]?\d{2}[ \-]?\d{2}[ \-]?[A-Da-d]\b
bool findNINO(std::string_view text, size_t from, size_t to, TextRange& match);
// \b[B-DF-HJ-NP-TV-Z]{3} ?\d{3} ?L\b|\b[B-DF-HJ-NP-TV-Z]{3}\d{3}(?:GP|MP|NW|FS|NC|EC)\b
// |\b(?:C[A-NP-Z][A-Z]?|N[A-NP-Z][A-Z]?) ?\d{3,6}\b
bool findZAPlateWeak(std::string_view text, size_t from, size_t to, TextRange& match);
// \b(?:[1235689]\d{2}|45\d|7\d{2})[ .]\d{3}[ .]\d{3}\b|\b(?:45|7\d)\d{7}\b
bool findNIFSpaced(std::string_view text, size_t from, size_t to, TextRange& match);
// \b[CFGHJKLMNPRTVWXYZ0-9]{9}\d?\b
bool findGermanIDCard(std::string_view text, size_t from, size_t to, TextRange& match);
// \b(?:\d{2})?\d{6}[-+]\d{4}\b
bool findPersonnummer(std::string_view text, size_t from, size_t to, TextRange& match);

// \b[A-Z]{2}\d{2}(?:[ \x{00A0}\-]?[A-Z0-9]{4}){2,7}(?:[ \x{00A0}\-]?[A-Z0-9]{1,3})?\b
bool findIBANSpaced(std::string_view text, size_t from, size_t to, TextRange& match);
// \bIT ?\d{2} ?[A-Z] ?\d{5} ?\d{5} ?[0-9A-Z]{12}\b
// |\bES ?\d{2} ?\d{4} ?\d{4} ?\d{2} ?\d{10}\b
// |\bFR ?\d{2} ?\d{5} ?\d{5} ?[0-9A-Z]{11} ?\d{2}\b
bool findIBANFields(std::string_view text, size_t from, size_t to, TextRange& match);

// \b(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\b
bool findIPv4(std::string_view text, size_t from, size_t to, TextRange& match);
// The end of that expression's match anchored at i, less its first \b,
// within [i, to); 0 for none. Each octet is a whole run of digits.
size_t dottedQuadEnd(std::string_view text, size_t i, size_t to);

// \b(?:0\d|1[0-2]|2[1-9]|3[0-2]|6[1-9]|7[0-2]|80)\d{7}\b
bool findABA(std::string_view text, size_t from, size_t to, TextRange& match);
// \b(?:DE|AT|ES|FR|IT|PT|SE|NL|BE)\d{2} ?[A-Z0-9]{3} ?[A-Z0-9]{8,20}\b
bool findSEPACreditorID(std::string_view text, size_t from, size_t to, TextRange& match);

// \b, groups of a fixed number of digits, each after the first opened by
// one of the join bytes (none of them a digit), which may be left out
// unless joinRequired, then the tail byte (a word byte) if it is set and
// present, \b. The first digit is one that first holds, and the check
// (GroupsCheck), when given, takes the match.
struct DigitGroups {
  std::array<uint8_t, 6> digits{};  // the groups' lengths; 0 after the last
  std::array<char, 2> join{};       // 0: no byte
  bool joinRequired = false;
  uint16_t first = 0x3FF;  // bit d: the first digit may be d
  char tail = 0;
};

// A test of a digit-groups match: one it refuses is none. As the shape
// places every byte, it can stand for classes the shape leaves out.
using GroupsCheck = bool (*)(std::string_view match);

bool findDigitGroupsOf(const DigitGroups& g, GroupsCheck accept, std::string_view text, size_t from,
                       size_t to, TextRange& match);

template <DigitGroups G, GroupsCheck Accept = nullptr>
bool findDigitGroups(std::string_view text, size_t from, size_t to, TextRange& match) {
  return findDigitGroupsOf(G, Accept, text, from, to, match);
}

}  // namespace velisk::lite
