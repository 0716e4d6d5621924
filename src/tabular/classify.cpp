/*
 * Scores the labels against one column at a time and turns the winner into a plan rule.
 * ClassifyHeuristic samples a column's values once with columnValues and hands them, with the
 * header, to scoreLabel, which joins a header score with the pieces of valueEvidence. Those pieces
 * come from name statistics or, through shapeEvidence, from a validator or a value pattern. The
 * functions keep no state of their own, but name labels depend on NameModelReady at the time of
 * the call.
 */
#include "tabular/classify.h"

#include <algorithm>

#include <re2/re2.h>

#include "lite/lexicon/name_stats.h"
#include "lite/lexicon/tiny.h"
#include "lite/validators/validator_registry.h"
#include "tabular/header.h"
#include "tabular/placeholder.h"
#include "tabular/text.h"

namespace velisk::tabular {

namespace {

constexpr size_t kMaxValues = 50;
constexpr double kLabelThreshold = 0.45;
constexpr double kValidatedConfidence = 0.95;
// A name column counts as fully confirmed at this share, since real names missing from the
// statistics are to be expected: 35 passing values of 50 already give a fraction of 1.0.
constexpr double kNameShareForFull = 0.7;

// Words of a header with every digit run made a blank.
std::vector<std::string> HeaderWords(std::string_view normalised) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : normalised) {
    bool gap =
        c == ' ' || (c >= '0' && c <= '9') || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (gap) {
      if (!cur.empty()) words.push_back(std::move(cur));
      // A moved-from string has no specified content, so it is cleared before the next word
      // starts.
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

bool Matches(const re2::RE2& re, std::string_view text) { return RE2::PartialMatch(text, re); }

}  // namespace

std::vector<std::string> columnValues(const std::vector<Row>& rows, size_t i) {
  std::vector<std::string> out;
  for (const Row& row : rows) {
    // The limit counts values kept, not rows read, so a column that starts with blanks is still
    // sampled from further down.
    if (out.size() >= kMaxValues) break;
    if (i >= row.size()) continue;
    std::string_view v = TrimSpace(row[i]);
    if (v.empty() || IsPlaceholder(v)) continue;
    out.emplace_back(v);
  }
  return out;
}

bool headerMentions(const ColumnLabel& label, std::string_view header) {
  std::string h = normalizeHeader(header);
  std::vector<std::string> words = HeaderWords(h);
  for (size_t i = 0; i < words.size(); ++i) {
    if (label.RolePattern && Matches(*label.RolePattern, words[i])) return true;
    if (!label.HeaderPattern) continue;
    std::string phrase;
    // Tries phrases of one to three words from each start. The whole header is left out because
    // scoreLabel rates that case higher; "email 2" gives the single word "email", which differs
    // from the header and so counts as a mention.
    for (size_t n = 0; n < 3 && i + n < words.size(); ++n) {
      if (n > 0) phrase.push_back(' ');
      phrase += words[i + n];
      if (phrase != h && Matches(*label.HeaderPattern, phrase)) return true;
    }
  }
  return false;
}

bool namePasses(std::string_view name_part, std::string_view value) {
  if (value.find_first_of("@0123456789") != std::string_view::npos) return false;
  lite::NameWordCounts c = lite::NameWords(value);
  if (c.words < 1 || c.words > 6) return false;
  if (name_part == "last") return c.words <= 2 && c.family == c.words;
  if (name_part == "first") return c.words <= 2 && c.given == c.words;
  // A full name needs two words and two thirds of them known, in whole numbers: with three words a
  // count of 2 passes (6 >= 6), with four it does not (6 < 8).
  return c.words >= 2 && 3 * (c.given + c.family) >= 2 * c.words;
}

std::vector<evidence> shapeEvidence(const ColumnLabel& label,
                                    const std::vector<std::string>& values) {
  if (values.empty()) return {};
  auto share = [&](auto pass) {
    double n = static_cast<double>(std::count_if(values.begin(), values.end(), pass));
    return n / static_cast<double>(values.size());
  };
  if (!label.Validator.empty()) {
    const lite::Validator* v = lite::findValidator(label.Validator);
    // An unknown validator yields no evidence rather than a share of 0, so the header score stands
    // unhalved; the value pattern is not tried in its place.
    if (v == nullptr) return {};
    return {{share([&](const std::string& s) { return (*v)(s) == lite::ValidationResult::Valid; }),
             true}};
  }
  if (label.ValuePattern) {
    return {{share([&](const std::string& s) { return Matches(*label.ValuePattern, s); }),
             label.StrongValue}};
  }
  return {};
}

std::vector<evidence> valueEvidence(const ColumnLabel& label,
                                    const std::vector<std::string>& values, bool exact_header) {
  if (values.empty()) return {};
  if (label.NamePart.empty() || !lite::NameModelReady()) return shapeEvidence(label, values);
  double passing =
      static_cast<double>(std::count_if(values.begin(), values.end(), [&](const std::string& v) {
        return namePasses(label.NamePart, v);
      }));
  std::vector<evidence> out = {
      {std::min(1.0, passing / static_cast<double>(values.size()) / kNameShareForFull), true}};
  // Under an exact header the shape test is a second chance: scoreLabel takes the best piece, so
  // adding one cannot lower the score.
  if (exact_header && label.ValuePattern) {
    for (const evidence& e : shapeEvidence(label, values)) out.push_back(e);
  }
  return out;
}

labelScore scoreLabel(const ColumnLabel& label, std::string_view header,
                      const std::vector<std::string>& values) {
  std::string h = normalizeHeader(header);
  bool exact = label.HeaderPattern && Matches(*label.HeaderPattern, h);
  double header_score = exact ? 0.55 : headerMentions(label, header) ? 0.3 : 0;
  std::vector<evidence> pieces = valueEvidence(label, values, exact);
  labelScore out;
  out.score = header_score;
  if (pieces.empty()) return out;
  out.no_evidence = false;
  // Each piece already includes the header score, so the maximum starts from 0 again.
  out.score = 0;
  for (const evidence& e : pieces) {
    double c = (e.strong ? 0.45 : 0.225) * e.fraction + header_score;
    // The halving covers the header's part too: an exact header with a strong share of 0.1 gives
    // (0.045 + 0.55) / 2 = 0.2975, below the threshold.
    if (e.fraction < 0.2) c /= 2;
    out.score = std::max(out.score, c);
    if (e.strong && e.fraction >= 0.5) out.strong = true;
    if (!label.Validator.empty() && e.fraction >= 0.9) out.validated = true;
  }
  return out;
}

std::vector<ColumnRule> ClassifyHeuristic(const std::vector<Row>& rows, std::string_view locale,
                                          const TableMeta& table) {
  const std::vector<ColumnLabel>& labels = Labels();
  std::vector<ColumnRule> out;
  out.reserve(table.Columns.size());
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const std::string& name = table.Columns[i];
    std::vector<std::string> values = columnValues(rows, i);
    const ColumnLabel* best = nullptr;
    labelScore best_score;
    const ColumnLabel* strong = nullptr;
    labelScore strong_score;
    for (const ColumnLabel& l : labels) {
      labelScore s = scoreLabel(l, name, values);
      // Strictly greater, so on a tie the label that comes first in Labels() stays.
      if (best == nullptr || s.score > best_score.score) {
        best = &l;
        best_score = s;
      }
      if (s.strong && (strong == nullptr || s.score > strong_score.score)) {
        strong = &l;
        strong_score = s;
      }
    }
    // A header without value evidence gives way to values that speak clearly for another label: an
    // exact header scores 0.55, yet a label whose strong test all values pass wins with 0.45.
    if (best_score.no_evidence && strong != nullptr && strong_score.score >= kLabelThreshold) {
      best = strong;
      best_score = strong_score;
    }
    ColumnRule r;
    r.Source = "heuristic";
    r.Memoize = true;
    r.Sheet = table.Sheet;
    r.Index = static_cast<int64_t>(i);
    r.Name = name;
    r.Locale = locale.empty() ? "en" : std::string(locale);
    if (best != nullptr && best_score.score >= kLabelThreshold) {
      r.Label = best->ID;
      r.IsPII = true;
      r.Enabled = true;
      r.Confidence = best_score.score;
      if (best_score.validated && r.Confidence < kValidatedConfidence)
        r.Confidence = kValidatedConfidence;
      r.Snippet = best->Snippet;
      r.OutType = best->OutType;
    }
    // Columns below the threshold get a rule as well, without label or snippet, so that positions
    // in the result match table.Columns.
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace velisk::tabular
