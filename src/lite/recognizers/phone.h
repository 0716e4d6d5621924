// Phones: the "phone" recognizer and the number/year test it shares with the
// value shapes.
//
// A loose candidate shape proposes digit strings; rules throw out legal and
// file references, dates, South-African identity numbers and amounts of money;
// the phone-number library then scores what is left: 0.55 when the number is
// valid for one of the regions the text's locales imply, 0.4 when it is only
// possible (or possible for local dialling) there. The library stays behind
// this interface: its headers are included by phone.cpp alone, which also
// reads the library's metadata (see phoneLibraryScore).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "base/time.h"
#include "lite/core/recognizer.h"

namespace velisk::lite {

// True when the value, trimmed, is a number, a slash and a year no later than
// next year ("123/2019", "0/2020"); a month and year such as "06/2020" is not.
bool NumberOfYear(std::string_view value);
bool NumberOfYear(std::string_view value, const base::Clock& clock);

// The regions to parse with for the detection's locales, each once, in the
// locales' order; "US" and "GB" always close the list.
std::vector<std::string> localeRegions(std::span<const std::string> locales);

// True when the value is written like a South-African identity number (13
// digits with blanks or hyphens only) and passes its check.
bool zaIDShaped(std::string_view value);

// True when the text before a candidate ends with a legal reference: a law,
// a directive or an article, perhaps with its number sign ("art. ", "Ley nº").
bool legalReferenceBefore(std::string_view before);

// True when the candidate at [start, end) of text reads as an amount of money.
bool amountAround(std::string_view text, size_t start, size_t end);

// True when the candidate at [start, end) is a date, a reference, an identity
// number or an amount rather than a phone.
bool notAPhone(std::string_view text, size_t start, size_t end, const base::Clock& clock);

// The first phone candidate in text at or after pos: the match a search for
// \+?\(?\d[\d \t().\-/]{5,}\d would find, written out by hand. nullopt when
// there is none.
std::optional<TextRange> nextPhoneCandidate(std::string_view text, size_t pos);

// The candidate as it is handed to the phone-number library: its digits,
// after the "+" that may lead it. The library drops the blanks, dots, dashes,
// slashes and brackets of a candidate itself, so it answers both forms alike
// (tested against the candidates as written), and digits alone are read from
// its metadata without it. A candidate with a tab, which the library refuses,
// is kept as written.
std::string phoneLibraryInput(std::string_view candidate);

// The best score the library gives the input over the regions: 0.55 when it
// is valid somewhere, 0.4 when only possible (or possible for local dialling)
// somewhere, else 0. A number in international form is read for one region
// only, whatever the regions. Digits, after a "+" or not, are read as the
// library's parse, possibility and validity tests read them, from its own
// compiled-in metadata: its patterns of digits matched by DigitPattern, the
// few with groups by RE2, where the library runs ICU expressions many times
// slower, and its first use builds a singleton of tens of millions of
// instructions. Other inputs go to the library.
double phoneLibraryScore(const std::string& input, std::span<const std::string> regions);

// The same score from the library's own parse, possibility and validity
// tests, without the metadata: what phoneLibraryScore is tested against (for
// tests). It adds to the counters below as phoneLibraryScore does.
double phoneLibraryScorePlain(const std::string& input, std::span<const std::string> regions);

// The distinct number patterns, leading digits and international prefixes of
// the library's metadata: what DigitPattern reads in place of RE2 (for
// tests).
std::vector<std::string> phoneLibraryPatterns();

// The library's example number of each type of each region, and of each
// non-geographic calling code ("001"), in international form ("+" and digits)
// and as dialled in the region (the digits of its national format): mostly
// valid numbers to test the scores with (for tests).
struct PhoneExample {
  std::string region, international, national;
};
std::vector<PhoneExample> phoneLibraryExamples();

// Questions put to the phone-number library while scoring, for measuring;
// counted process-wide. Each parse counted is a call into the library; the
// possibility and validity questions count those the metadata answers too.
struct PhoneLibraryQuestions {
  uint64_t candidates = 0;  // inputs scored
  uint64_t parse = 0;       // readings of an input for a region by the library's parse
  uint64_t valid = 0;       // whether a reading is valid
  uint64_t possible = 0;    // whether a reading is of a possible length
};
PhoneLibraryQuestions phoneLibraryQuestions();

class PhoneRecognizer final : public Recognizer {
 public:
  // nextPhoneCandidate proposes the candidates. clock must outlive the
  // recognizer.
  explicit PhoneRecognizer(const base::Clock& clock = base::SystemClock());

  std::string_view Name() const override { return "phone"; }
  std::vector<std::string> Types() const override { return {"PHONE"}; }
  const std::vector<std::string>& Locales() const override { return locales_; }
  // The scan's locales choose the regions to parse with.
  std::vector<Finding> Recognize(const Scan& scan) const override;

 private:
  const std::vector<std::string> locales_;
  const base::Clock* clock_;
};

}  // namespace velisk::lite
