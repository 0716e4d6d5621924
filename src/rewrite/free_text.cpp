/*
 * Builds a cell's new text from two sets of spans, the executor's mentions and the replacer's
 * matches. Apply merges them into one list, sorts it, picks spans that do not overlap and writes
 * the result from left to right, reporting each applied span to the executor. The pass stores only
 * references, so the executor and the replacer must outlive it.
 */
#include "rewrite/free_text.h"

#include <algorithm>
#include <vector>

#include "tabular/text.h"

namespace velisk::rewrite {

freeTextPass::freeTextPass(tabular::CellExecutor& executor, const anonymize::Replacer& replacer)
    : executor_(executor), replacer_(replacer) {
  // When several pairs share a replacement, try_emplace keeps the type of the first.
  for (const anonymize::Mapping& m : replacer.Pairs()) typeOf_.try_emplace(m.Replacement, m.Type);
}

base::Result<anonymize::Applied> freeTextPass::Apply(std::string_view sheet,
                                                     std::string_view column, int64_t row,
                                                     std::string_view text) {
  // A cell without a letter (an id, an amount) is no text to name anyone in.
  const std::vector<tabular::Mention> known = tabular::HasLetter(text)
                                                  ? executor_.Mentions(sheet, row, text)
                                                  : std::vector<tabular::Mention>{};
  auto matches = replacer_.Matches(text);
  if (!matches) return base::Fail(matches.error());
  if (known.empty() && matches->empty()) return anonymize::Applied{std::string(text), 0};
  // Both kinds by start, the longer first and a known value before a text
  // pair of its length; of two that overlap the longer is applied.
  std::vector<tabular::Mention> spans = known;
  for (const anonymize::Match& m : *matches) {
    auto type = typeOf_.find(m.Replacement);
    spans.push_back({static_cast<size_t>(m.Start), static_cast<size_t>(m.End), m.Replacement,
                     type == typeOf_.end() ? "OTHER" : type->second});
  }
  // The sort must be stable: known values were put in the list first, and only that order places
  // them ahead of equal text pairs.
  std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
    if (a.Start != b.Start) return a.Start < b.Start;
    return a.End - a.Start > b.End - b.Start;
  });
  // Points into spans, which must not grow or be reordered from here on.
  std::vector<const tabular::Mention*> chosen;
  for (const tabular::Mention& m : spans) {
    if (chosen.empty() || m.Start >= chosen.back()->End) {
      // Spans 0..4 and 2..9 overlap, and the second, 7 long against 4, takes the place of the
      // first. It cannot reach back into the span before that, because starts only increase.
      chosen.push_back(&m);
    } else if (m.End - m.Start > chosen.back()->End - chosen.back()->Start) {
      chosen.back() = &m;
    }
  }
  anonymize::Applied out;
  size_t at = 0;
  bool exact = true;
  for (const tabular::Mention* m : chosen) {
    out.Text.append(text.substr(at, m->Start - at)).append(m->Fake);
    at = m->End;
    ++out.Count;
    executor_.Tally(m->Type, 1);
    exact = exact && m->Exact;
  }
  out.Text.append(text.substr(at));
  if (!exact) {
    executor_.RecordText(
        {std::string(sheet), std::string(column), "", std::string(text), out.Text});
  }
  return out;
}

}  // namespace velisk::rewrite
