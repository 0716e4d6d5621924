/*
 * Adapts the process-wide name model and the language identification functions to the narrow
 * interface of the header. The view keeps no state besides the model pointer, and its methods
 * forward to the model or to free functions.
 */
#include "lite/lexicon/name_model_view.h"

#include "lite/lexicon/langid.h"
#include "lite/lexicon/tiny.h"
#include "lite/lexicon/tiny_text.h"

namespace velisk::lite {

namespace {

// The view over the process-wide name model.
class tinyView final : public nameModelView {
 public:
  explicit tinyView(const tinyModel* m) : m_(m) {}

  nameWordCounts counts(std::string_view key, std::string_view surface) const override {
    const std::string folded = nfcLower(key);
    tinyWord w;
    w.key = folded;
    // Called for the statistics it leaves in w; the returned score is dropped.
    m_->wordScore(w, "", nullptr, surface);
    return {w.given, w.family, w.text, w.lowerShare};
  }
  // The qualifier matters: an unqualified call would find this method and recurse.
  bool unitSkipped(std::string_view unit) const override { return lite::unitSkipped(unit); }
  bool unitCommonWord(std::string_view unit, std::string_view lang,
                      const std::vector<std::string>& langs) const override {
    return m_->unitCommonWord(unit, lang, langs);
  }
  std::pair<bool, bool> unitCaseForms(std::string_view unit, std::string_view lang,
                                      const std::vector<std::string>& langs) const override {
    return m_->unitCaseForms(unit, lang, langs);
  }
  std::string nameRegion(std::string_view name, std::string_view locale) const override {
    return m_->nameRegion(name, locale);
  }

 private:
  const tinyModel* m_;
};

}  // namespace

const nameModelView* nameModel() {
  // Runs once, so a null from a failed load is kept as well and later calls do not retry.
  static const tinyView* view = [] {
    const tinyModel* m = loadTinyModel();
    return m != nullptr ? new tinyView(m) : nullptr;
  }();
  return view;
}

namespace namedeps {

bool afrikaans(std::string_view text) { return afrikaansText(text); }

std::string documentRegion(std::string_view text, const std::vector<Finding>& findings,
                           std::string_view locale) {
  return zaRegion(text, findings, refineRegion(findings, locale));
}

// Qualified for the same reason as unitSkipped: the plain name would be this function.
std::string langRoot(std::string_view locale) { return lite::langRoot(locale); }

}  // namespace namedeps
}  // namespace velisk::lite
