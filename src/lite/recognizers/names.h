// The name recognizers: person names found by what is written around them
// -- a title in front (Mr, Frau, Mnr), a greeting (Dear, Estimada), a field
// label (Nombre:) or a closing formula on the line before a signature
// (Regards,). The name model throws out single words that are ordinary
// words rather than names; without a model those tests pass everything.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>
#include <re2/set.h>

#include "lite/core/pattern.h"
#include "lite/core/recognizer.h"
#include "lite/lexicon/name_model_view.h"

namespace velisk::lite {

struct KeywordList;

// The check of "honorific_name": the first word is the title; invalid when
// no word follows it, when every following word is a title abbreviation, or
// when the one name word is a common word the model never saw as a name.
// Never valid.
ValidationResult validateHonorificName(std::string_view value,
                                       const nameModelView* model = nameModel());
// The first word is a department or team word (Departamento, Team, ...).
bool isGenericNameHead(std::string_view value);
// The model sees the word mostly in lower case and rarely as a name.
bool lowercaseWord(std::string_view word, const nameModelView* model = nameModel());
// Some stem occurs as a substring in the lower case of text (runes::Lower),
// found without lower-casing a copy of text. Stems are lower-case UTF-8.
bool anyStem(std::string_view text, const std::vector<std::string_view>& stems);
// anyStem for several lists at once (at most 32), in one walk over the text:
// bit l of the answer is anyStem(text, *lists[l]).
uint32_t anyStemOf(std::string_view text,
                   std::span<const std::vector<std::string_view>* const> lists);

// Fixed stem lists (at most 32, kept alive by the caller) searched by one
// automaton: In(text) is anyStemOf(text, lists). Each code point of a stem
// becomes the class of every code point that lower-cases to it, so the text
// is read as it is; it is read in pieces that overlap by the longest match,
// and no more once every list is found. Building one enumerates the code
// points (a few milliseconds).
class StemLists {
 public:
  explicit StemLists(std::span<const std::vector<std::string_view>* const> lists);
  uint32_t In(std::string_view text) const;

 private:
  std::vector<const std::vector<std::string_view>*> lists_;
  uint32_t always_ = 0;          // lists holding the empty stem
  std::vector<uint32_t> bitOf_;  // the list bit of each expression in the set
  std::unique_ptr<re2::RE2::Set> set_;
  size_t overlap_ = 0;  // bytes of the longest match, less one
};

// The expressions of "anchored_name" that open with keywords: greeting,
// field label and closing formula, in that order.
std::array<const RE2*, 3> anchoredExpressions();

// Calls f(i, sub) for each match of anchoredExpressions()[i] for every i
// where active[i], with the match in sub[0] and its group in sub[1]: for each
// expression, the matches a search of the whole text finds one after the
// other, each from the end of the last. Calls come in the order of the
// matches' starts, in the scan's text. The keywords of all three come from
// one search of the text (eachKeywordHit); each expression is tried only where
// its own keywords may match.
void forEachAnchoredMatch(const Scan& scan, std::array<bool, 3> active,
                          const std::function<void(size_t, const re2::StringPiece*)>& f);
// The keywords of the three, as the keyword search reads them (eachKeywordHit).
KeywordList anchoredKeywords();

// The three recognizers over the given model (null for none).
std::vector<RecognizerPtr> nameRecognizersWith(const nameModelView* model);

// "anchored_name": names after greetings, labels, closing formulas and the
// Afrikaans "me.". model may be null.
RecognizerPtr newAnchoredNameRecognizer(const nameModelView* model = nameModel());

}  // namespace velisk::lite
