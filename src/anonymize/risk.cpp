/*
 * Scoring starts from a base number chosen by type and value, which Risk lowers with caps and the
 * detector's confidence and then clamps to 1..100. findingScores builds the score table under
 * normWS keys and scoreRisk looks mappings up with the same normalisation, so both must change
 * together. keepUnderThreshold scores first and then compares each result with the threshold that
 * WithRiskThreshold placed in the context.
 */
#include "anonymize/risk.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "anonymize/unicode.h"
#include "base/utf8.h"
#include "lite/ner/value_shape.h"

namespace velisk::anonymize {
namespace {

const std::string kRiskThresholdKey = "anonymize.risk_threshold";

// Local parts of shared, non-personal mailboxes.
const std::set<std::string, std::less<>> kRoleMailboxes = {
    "info", "contact", "contacto", "admin",  "support",    "soporte", "hello",
    "hola", "noreply", "no-reply", "office", "oficina",    "sales",   "ventas",
    "rrhh", "hr",      "press",    "prensa", "secretaria", "registro"};

const RE2& bareYear() {
  static const RE2 re(R"(^(?:1[89]|20)\d{2}$)");
  return re;
}

// Accepts either a number ending in two decimals, currency sign optional ("12.50", "1.234,56"), or
// a looser number that has a currency mark ("45 EUR"). Each alternative is anchored at both ends,
// so an amount inside longer text does not match.
const RE2& moneyAmount() {
  static const RE2 re(
      R"(^(?:[€$£]\s?)?\d{1,3}(?:[.,]\d{3})*[.,]\d{2}(?:\s?[€$£])?$|^(?:[€$£]\s?\d[\d.,]*|\d[\d.,]*\s?(?:[€$£]|EUR|USD))$)");
  return re;
}

int64_t digitCount(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    if (isDecimalDigit(r.cp)) ++n;
    i += r.len;
  }
  return n;
}

// Compares type exactly, so the caller passes it upper-cased and trimmed; an unlisted type gets
// 50.
int baseRisk(std::string_view type, std::string_view value) {
  if (type == "ID") return isDate(value) ? 15 : alnumLen(value) >= 5 ? 95 : 40;
  if (type == "IP") return 55;
  if (type == "DOB") return RE2::PartialMatch(value, bareYear()) ? 35 : 75;
  if (type == "ORG") return 35;
  if (type == "URL") return 40;
  if (type == "CARD" || type == "IBAN") return 95;
  if (type == "NAME") return fields(value).size() >= 2 ? 85 : 50;
  if (type == "EMAIL") {
    std::string lower = lowerSimple(value);
    size_t at = lower.find('@');
    return at != std::string::npos && kRoleMailboxes.contains(std::string_view(lower).substr(0, at))
               ? 35
               : 85;
  }
  if (type == "PHONE") {
    // Tested before counting digits: "12/05/2020" has 8 digits and would otherwise score 65.
    if (isDate(value) || RE2::PartialMatch(value, moneyAmount())) return 10;
    int64_t digits = digitCount(value);
    return digits < 7 ? 25 : digits <= 8 ? 65 : 80;
  }
  if (type == "ACCOUNT") return 90;
  if (type == "ADDRESS") return digitCount(value) > 0 ? 85 : fields(value).size() == 1 ? 30 : 60;
  return 50;
}

}  // namespace

bool isDate(std::string_view value) {
  static const RE2 dmy(R"(^(\d{1,2})[/.\-](\d{1,2})[/.\-](\d{2}|\d{4})$)");
  static const RE2 ymd(R"(^(\d{4})[/.\-](\d{1,2})[/.\-](\d{1,2})$)");
  int a = 0, b = 0, month = 0, day = 0;
  std::string year;
  if (RE2::PartialMatch(value, dmy, &a, &b, &year)) {
    // The second number is the month when it can be one, else the first.
    month = b < 13 ? b : a;
    day = b < 13 ? a : b;
  } else if (!RE2::PartialMatch(value, ymd, &year, &month, &day)) {
    return false;
  }
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

int64_t alnumLen(std::string_view value) {
  int64_t n = 0;
  for (size_t i = 0; i < value.size();) {
    base::utf8::Rune r = base::utf8::Decode(value, i);
    if (wordClass(r.cp) != WordClass::kOther) ++n;
    i += r.len;
  }
  return n;
}

int Risk(std::string_view type, std::string_view value, bool kept, double score) {
  const std::string t = upperSimple(trimSpace(type));
  const std::string_view v = trimSpace(value);
  double r = baseRisk(t, v);
  // The caps come before the confidence factor, which runs from 0.55 at score 0 to 1 at score 1. A
  // kept value capped at 8 with score 0.5 gives 0.775 * 8 = 6.2, so 6.
  if (!lite::ValueShape(t, v)) r = std::min(r, 5.0);
  if (kept) r = std::min(r, 8.0);
  if (score >= 0) r = std::round((0.55 + 0.45 * std::min(score, 1.0)) * r);  // NaN fails the test
  return static_cast<int>(std::clamp(r, 1.0, 100.0));
}

void scoreRisk(std::vector<Mapping>& mappings, const ScoreMap& scores) {
  for (Mapping& m : mappings) {
    auto it = scores.empty() ? scores.end() : scores.find(normWS(m.Original));
    m.Risk = Risk(m.Type, m.Original, m.Kept, it == scores.end() ? -1 : it->second);
  }
}

void keepUnderThreshold(const base::Context& ctx, std::vector<Mapping>& mappings,
                        const ScoreMap& scores) {
  // Runs even with the threshold off, so Risk is set either way. A value scored 35 under threshold
  // 40 becomes Kept and holds 35 until it is scored again, when the cap for kept values applies.
  scoreRisk(mappings, scores);
  const int threshold = riskThreshold(ctx);
  if (threshold <= 0) return;
  for (Mapping& m : mappings) {
    if (!userDefined(m) && m.Risk < threshold) m.Kept = true;
  }
}

ScoreMap findingScores(ScoreMap scores, const std::vector<lite::Finding>& findings) {
  for (const lite::Finding& f : findings) {
    std::string key = normWS(f.Text);
    // Written as a negated test so that a NaN score is skipped along with zero and negative ones.
    if (key.empty() || !(f.Score > 0)) continue;
    double& stored = scores[std::move(key)];
    stored = std::max(stored, f.Score);
  }
  return scores;
}

base::Context WithRiskThreshold(const base::Context& ctx, int threshold) {
  return base::WithValue(ctx, kRiskThresholdKey, threshold);
}

int riskThreshold(const base::Context& ctx) {
  const std::any* v = ctx.Value(kRiskThresholdKey);
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a value
  // stored as anything but int reads as 0.
  const int* threshold = v != nullptr ? std::any_cast<int>(v) : nullptr;
  return threshold != nullptr ? *threshold : 0;
}

}  // namespace velisk::anonymize
