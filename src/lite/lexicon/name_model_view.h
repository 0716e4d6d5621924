// What the name recognizers, name expansion and synthetic assembly ask of
// the name model and of language identification, behind one narrow
// interface so that those stages can be exercised with small word tables.
//
//   const nameModelView* m = nameModel();   // null while no model is loaded
//   if (m && m->counts("customer", "Customer").text > 10) ...
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lite/core/finding.h"

namespace velisk::lite {

// The statistics of one word.
struct nameWordCounts {
  double given = 0;        // seen as a given name
  double family = 0;       // seen as a family name
  double text = 0;         // seen as an ordinary word
  double lowerShare = -1;  // share of lower-case occurrences, -1 when unknown
};

class nameModelView {
 public:
  virtual ~nameModelView() = default;
  // Statistics of the word whose lower-case key is given, written surface.
  virtual nameWordCounts counts(std::string_view key, std::string_view surface) const = 0;
  // A calendar or greeting word.
  virtual bool unitSkipped(std::string_view unit) const = 0;
  // An everyday lower-case word rather than a name.
  virtual bool unitCommonWord(std::string_view unit, std::string_view lang,
                              const std::vector<std::string>& langs) const = 0;
  // Whether the all-capitals and the all-lower-case forms may be matched.
  virtual std::pair<bool, bool> unitCaseForms(std::string_view unit, std::string_view lang,
                                              const std::vector<std::string>& langs) const = 0;
  // The regional locale a person name belongs to, or empty.
  virtual std::string nameRegion(std::string_view name, std::string_view locale) const = 0;
};

// The view of the process-wide name model; null when it is not loaded.
const nameModelView* nameModel();

// Helpers of language identification and the model's word sets, as these
// stages use them.
namespace namedeps {
// Whether language identification takes the text for Afrikaans.
bool afrikaans(std::string_view text);
// The document's region locale: locale refined by the regions the findings
// point to, then by South-African evidence.
std::string documentRegion(std::string_view text, const std::vector<Finding>& findings,
                           std::string_view locale);
// Language part of a locale: lower case, "-" read as "_", cut at "_".
std::string langRoot(std::string_view locale);
}  // namespace namedeps

}  // namespace velisk::lite
