// Language identification from word frequencies, the locales it implies,
// and the regional refinements (a Brazilian phone, a Mexican identifier,
// South-African evidence).
//
//   if (auto d = LanguageDetector::Load()) locales = d->Detect(text);
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lite/core/finding.h"
#include "lite/lexicon/vlb_table.h"
#include "lite/text/string_hash.h"

namespace velisk::lite {

// The 14 locales used when none are configured or identified.
extern const std::vector<std::string> defaultLocales;

// Every locale that language identification and its regional refinements
// can give a text, sorted.
const std::vector<std::string>& identifiedLocales();

// Two-letter language code -> three-letter code ("es" -> "spa"); empty when
// the language has no row.
std::string_view lang3Code(std::string_view lang2);

// Three-letter codes of the locales' languages, in order, without repeats;
// empty when exactly 14 locales are given.
std::vector<std::string> localeLangs3(const std::vector<std::string>& locales);

struct LangGuess {
  std::string Lang;  // three-letter code
  double Confidence = 0;
};

struct langIndex {
  std::vector<std::string> langs;
  std::vector<double> unk;
  // Per word, its log-probability in each of langs (NaN where a language
  // lacks the word, and past langs.size()), held in the map's own node.
  static constexpr size_t kMaxLangs = 16;
  std::unordered_map<std::string, std::array<float, kMaxLangs>, StringHash, std::equal_to<>> rows;

  std::vector<LangGuess> detectLanguages(std::string_view text) const;
};

// Builds the index from the identification tables of source; none when no
// table loads.
std::optional<langIndex> buildLangIndex(const TableSource& source);
// The process-wide index over the embedded tables, built once.
const langIndex* loadLangIndex();

// The locales of a text. A detector exists only when an index loaded.
class LanguageDetector {
 public:
  explicit LanguageDetector(const langIndex* index) : index_(index) {}
  // Over the process-wide index; none when it did not load.
  static std::optional<LanguageDetector> Load();

  std::vector<std::string> Detect(std::string_view text) const;
  std::vector<std::string> FakeLocales(std::string_view text) const;
  std::string Lang(std::string_view text) const;

 private:
  const langIndex* index_;
};

std::vector<LangGuess> detectLanguages(std::string_view text);
std::vector<std::string> langSentences(std::string_view text);
std::vector<std::string> langWords(std::string_view text);

// Language part of a locale: lower case, "-" read as "_", cut at "_".
std::string langRoot(std::string_view locale);
std::string regionOf(const Finding& f);
std::string refineRegion(const std::vector<Finding>& findings, std::string_view locale);

bool afrikaansText(std::string_view text);
int zaEvidence(std::string_view text, const std::vector<Finding>& findings);
std::string zaRegion(std::string_view text, const std::vector<Finding>& findings, std::string_view locale);

}  // namespace velisk::lite
