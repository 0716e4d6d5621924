// The organisation recognizer: names of companies, practices, schools,
// banks and other organisations, found without a list of known names in two
// passes over the text. The legal-form pass finds a legal form (S.L., GmbH,
// Pty Ltd, ...) and walks back over the capitalised words before it; the
// run pass reports capitalised runs opened by a head word (Clínica, Banco,
// Kanzlei) or closed or carried by a tail word (Dental, Partners). Both cut
// off a leading honorific, person name and linking word ("Dr Jane Smith of
// Acme Holdings" starts at Acme).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lite/core/finding.h"

namespace re2 {
class RE2;
}

namespace velisk::lite {

class Scan;
struct KeywordList;

// The word statistics that tell ordinary title-case phrases from names.
class orgWordStats {
 public:
  virtual ~orgWordStats() = default;
  // Three-letter codes of the languages that have a word table.
  virtual std::vector<std::string> languages() const = 0;
  // The word is mostly written in lower case in one of the languages.
  virtual bool lowerIn(std::string_view word, const std::vector<std::string>& langs) const = 0;
  // A calendar or nationality word.
  virtual bool closedWord(std::string_view word) const = 0;
};

// The statistics of the process-wide name model; null without one.
const orgWordStats* orgStats();

// One word of a run or of a backward walk: byte offsets and the word.
struct orgWord {
  int64_t s = 0;
  int64_t e = 0;
  std::string_view w;
};

// The legal forms, one RE2 fragment each, that the pass's expression joins.
const std::vector<std::string_view>& orgLegalForms();
// The legal-form pass's expression: a form between a blank or comma (or the
// text's start) and a character that is no letter or number (or its end);
// group 1 is the form.
const re2::RE2& orgLegalFormPattern();
// fn(start, end) of group 1 for each match of the pattern in text, as a loop
// of unanchored matches from the end of the last (one byte on after an
// empty one) finds them.
void eachLegalForm(std::string_view text, const std::function<void(int64_t, int64_t)>& fn);
// The words and legal-form openings the two passes start from, as the
// keyword search reads them (eachKeywordHit).
KeywordList orgKeywords();
// The whole word is one legal form, as "^(?:forms),?$" reads it.
bool orgLegalFormWord(std::string_view word);
// The fragments ordered longest first (stable) and joined with "|".
std::string longestFirst(const std::vector<std::string_view>& fragments);
// Up to count words before pos, nearest first, never across a line feed,
// an opening bracket, a colon, a semicolon or a sentence end.
std::vector<orgWord> orgWordsBefore(std::string_view text, int64_t pos, int count);
// A word ending in "." that is a short capitalised abbreviation (Co., Dr.).
bool orgAbbrev(std::string_view word);
// The first character is an upper-case letter or a decimal digit.
bool startsUpperNonAscii(std::string_view word);  // word[0] is not ASCII
inline bool startsUpperRune(std::string_view word) {
  if (word.empty()) return false;
  const auto c = static_cast<unsigned char>(word[0]);
  if (c >= 0x80) return startsUpperNonAscii(word);
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
// The start of the name before a legal form at pos, or -1.
int64_t orgNameBefore(std::string_view text, int64_t pos);
// start moved past a leading honorific, person name and linking word.
int64_t orgAfterPerson(std::string_view text, int64_t start, int64_t end);
// Called with each run in text order; the run lives only during the call.
using CapitalRunFn = std::function<void(const std::vector<orgWord>& run)>;
// Calls fn for every run of two or more capitalised words joined by single
// spaces and joining words, one run at a time; of text[from, to) only, when
// it starts at a word's start.
void eachCapitalRun(std::string_view text, const CapitalRunFn& fn);
void eachCapitalRun(std::string_view text, size_t from, size_t to, const CapitalRunFn& fn);
// Every content word of the run is an ordinary lower-case word of langs
// (all languages of the model when empty); false without statistics.
bool genericPhrase(const std::vector<orgWord>& run, const std::vector<std::string>& langs,
                   const orgWordStats* stats);
// The run is in capitals and fills its line but for heading punctuation.
bool capsLine(const Scan& scan, const std::vector<orgWord>& run);

// The lines the run pass walks: those a search of the text finds a word
// on that the rules may yield a name for, or every line (for tests).
enum class orgRunLines { kSearched, kEvery };

// The ORG findings of a text: the legal-form pass in match order, then the
// run pass in run order.
std::vector<Finding> orgFindings(const Scan& scan, const orgWordStats* stats,
                                 orgRunLines walked = orgRunLines::kSearched);

}  // namespace velisk::lite
