/*
 * Filters plate-shaped text by looking up its letter groups in fixed word sets. Each set is split
 * from one blank-separated text on first use and then shared, unchanged, by later calls. The
 * validators cut out the deciding group and answer Neutral or Invalid, while hasESPlateShape scans
 * a longer text without using the sets. Lookups are case-sensitive.
 */
#include "lite/validators/validators_plates.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "lite/text/ascii.h"
#include "lite/validators/validators.h"

namespace velisk::lite {

// The German district codes, one blank-separated text (plate_districts.cpp).
extern const std::string_view kDEPlateDistrictText;

namespace {

constexpr auto kNeutral = ValidationResult::Neutral;
constexpr auto kInvalid = ValidationResult::Invalid;

using WordSet = std::unordered_set<std::string_view>;

// The set holds views into text, not copies, so the text must outlive it; the callers pass string
// literals or the district constant. Repeated blanks yield no empty words.
WordSet splitWords(std::string_view text) {
  WordSet out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    if (j > i) out.insert(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

const WordSet& esProvinces() {
  static const WordSet set = splitWords(
      "A AB AL AV B BA BI BU C CA CC CE CO CR CS CU GC GE GI GR GU H HU IB J L LE LO LU M MA ML "
      "MU NA O OR OU P PM PO S SA SE SG SO SS T TE TF TO V VA VI Z ZA");
  return set;
}

const WordSet& esFalseSuffixes() {
  static const WordSet set = splitWords("RPM KWH MWH GHZ MHZ BMW PVP DGT BCN MDP");
  return set;
}

const WordSet& deDistricts() {
  static const WordSet set = splitWords(kDEPlateDistrictText);
  return set;
}

const WordSet& deStandardWords() {
  static const WordSet set = splitWords("EN ISO IEC VDE TS TR SPEC");
  return set;
}

const WordSet& seFalsePrefixes() {
  static const WordSet set =
      splitWords("SEK NOK DKK EUR USD GBP CHF PDF CAD MWH KWH TEL FAX BOX KAP MOM");
  return set;
}

// The pieces of text between blanks and hyphens; at most max pieces.
std::vector<std::string_view> plateParts(std::string_view text, size_t max) {
  // The pieces are views into the caller's text. With max 2, "M-AB 123" gives "M" and "AB", and
  // the rest is not scanned.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < text.size() && parts.size() < max) {
    size_t j = text.find_first_of(" -", i);
    if (j == std::string_view::npos) j = text.size();
    if (j > i) parts.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

bool isESPlateProvince(std::string_view code) { return esProvinces().contains(code); }
bool isDEPlateDistrict(std::string_view code) { return deDistricts().contains(code); }
bool isDEPlateStandardWord(std::string_view word) { return deStandardWords().contains(word); }

ValidationResult validateESPlate(std::string_view v) {
  // A leading capital marks the old provincial form, where the first piece alone decides.
  if (!v.empty() && isUpper(v[0])) {
    auto parts = plateParts(v, 1);
    return noneIf(!parts.empty() && isESPlateProvince(parts[0]));
  }
  std::string u = upperAlnum(v);
  // Four digits come before the letters, so "1234 KWH" becomes 1234KWH and is refused for KWH.
  if (u.size() == 7 && esFalseSuffixes().contains(std::string_view(u).substr(4))) return kInvalid;
  return kNeutral;
}

ValidationResult validateDEPlate(std::string_view v) {
  auto parts = plateParts(v, 2);
  if (parts.size() < 2) return kInvalid;
  return noneIf(isDEPlateDistrict(parts[0]) && !isDEPlateStandardWord(parts[1]));
}

ValidationResult validateSEPlate(std::string_view v) {
  if (v.size() < 3 || seFalsePrefixes().contains(v.substr(0, 3))) return kInvalid;
  return kNeutral;
}

bool hasESPlateShape(std::string_view text) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (isDigit(c)) {
      ++run;
      continue;
    }
    // The run must be exactly four digits: "1234 B" matches at the blank, while "12345B" has a run
    // of five and does not.
    if (run == 4) {
      if (isUpper(c)) return true;
      if ((c == ' ' || c == '-') && i + 1 < text.size() && isUpper(text[i + 1])) return true;
    }
    // run is 0 only at the start or after a non-digit, so a capital directly behind a digit does
    // not count here.
    if (run == 0 && isUpper(c) && i + 2 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '-') &&
        isDigit(text[i + 2]))
      return true;
    run = 0;
  }
  return false;
}

}  // namespace velisk::lite
