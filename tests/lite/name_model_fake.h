// A name model over a few words, for the tests of the name stages.
#pragma once

#include <map>
#include <set>
#include <string>

#include "lite/lexicon/name_model_view.h"

namespace velisk::lite {

// Answers from its public containers, which a test fills with the few words it needs. A word that
// is not listed gets the neutral answer: default counts, false, or an empty region.
class FakeNameModel : public nameModelView {
 public:
  std::map<std::string, nameWordCounts> words;  // by lower-case key
  std::set<std::string> skipped, common;        // units as written
  std::map<std::string, std::pair<bool, bool>> caseForms;
  std::map<std::string, std::string> regions;   // name -> region

  // The key must come in lower case already, as "Ana" would not find "ana"; the second argument
  // plays no part.
  nameWordCounts counts(std::string_view key, std::string_view) const override {
    auto it = words.find(std::string(key));
    return it == words.end() ? nameWordCounts{} : it->second;
  }
  bool unitSkipped(std::string_view unit) const override {
    return skipped.contains(std::string(unit));
  }
  // The other arguments are ignored, so a unit gets the same answer wherever it stands.
  bool unitCommonWord(std::string_view unit, std::string_view,
                      const std::vector<std::string>&) const override {
    return common.contains(std::string(unit));
  }
  std::pair<bool, bool> unitCaseForms(std::string_view unit, std::string_view,
                                      const std::vector<std::string>&) const override {
    auto it = caseForms.find(std::string(unit));
    return it == caseForms.end() ? std::pair{false, false} : it->second;
  }
  std::string nameRegion(std::string_view name, std::string_view) const override {
    auto it = regions.find(std::string(name));
    return it == regions.end() ? "" : it->second;
  }
};

}  // namespace velisk::lite
