// PatternRecognizer: the generic registry entry built from one entity type,
// a few RE2 patterns with fixed scores, cheap pre-checks that skip texts which
// cannot match, an optional check-digit validator and context words.
//
// Building one:
//
//   RecognizerPtr r = std::make_unique<PatternRecognizer>(PatternDef{
//       .RName = "es_dni", .Type = "ID", .Locale = {"es", "ca"},
//       .Patterns = {{"es_dni", R"(\b\d{8}-?[A-Z]\b)", 0.5}},
//       .Context = {"dni", "nif"},
//       .Validate = validateDNI,
//       .Pre = hasDigitRun(8)});
//
// Every field not set is empty or false. Patterns compile when the definition is
// turned into a recognizer, that is once per registry build.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lite/core/recognizer.h"
#include "lite/core/start_bytes.h"

namespace re2 {
class RE2;
}

namespace velisk::lite {

// Verdict of a validator on one candidate value.
enum class ValidationResult : int {
  Neutral = 0,  // no opinion: the finding keeps its pattern's score
  Valid = 1,    // check digits hold: the score becomes 1.0
  Invalid = 2,  // the candidate is dropped
};

using Validator = std::function<ValidationResult(std::string_view)>;
// A cheap test on the whole text that must hold before any pattern runs.
using PreCheck = std::function<bool(const Scan&)>;
// A test on one match: groups[0] is the match, groups[i] its group i (a view
// with no data when the group took no part).
using MatchCheck = std::function<bool(std::span<const std::string_view> groups)>;

// A hand-written matcher standing for an expression: the expression's
// leftmost-first match in text[from, to), its \b reading the bytes around
// that span as RE2 does, put in match, or false when there is none.
using MatchFinder = bool (*)(std::string_view text, size_t from, size_t to, TextRange& match);

// One regular expression of a pattern recognizer.
struct Pattern {
  // Compiles re with RE2 (UTF-8, leftmost-first). A pattern that does not
  // compile aborts: patterns are constants of the program.
  Pattern(std::string name, std::string_view re, double score, int group = 0, MatchCheck keep = {});

  std::string Name;  // findings get Source "regex:" + Name
  std::shared_ptr<const re2::RE2> Re;
  double Score = 0;
  // <= 0: the finding covers the whole match; n > 0: capture group n, or the
  // whole match when that group took no part.
  int Group = 0;
  // When set, a match it refuses is no match: the search goes on at the byte
  // after that match's start. It lets a cheap expression stand for a costly
  // one that finds less (a bounded repetition of a Unicode class compiles
  // into one copy of the class per repetition): re must find, from each
  // start, either the costly expression's match there or, when that one has
  // none there, a match that Keep refuses.
  MatchCheck Keep;
  // The bytes a match can begin with (start_bytes.h); none when a match may
  // be empty or that is not known.
  std::optional<StartBytes> Starts;
  // When set, where matches can begin (start_bytes.h): the scan then tries
  // Re anchored at those places only, for an expression whose places are
  // rare and whose scan would otherwise read long stretches between matches.
  StartFinder Begins = nullptr;
  // When set, what finds Re's matches in place of RE2, for an Re with no
  // empty match and with no Keep. With a Group, it gives that group's span
  // where the group takes part, and the group must then end where the
  // match does, as the scan goes on from there.
  MatchFinder Find = nullptr;
  // When set, what the pattern gate reads in place of Re (see
  // Recognizer::GateForm): it must match every text that Re matches.
  std::string Gate;

  // This pattern with Gate set to form.
  Pattern GatedBy(std::string form) && {
    Gate = std::move(form);
    return std::move(*this);
  }
  // This pattern with Gate set to the gate's reading of Re with the letters
  // it writes out read alike too (each as any letter of its case): every
  // letter written out splits the byte classes of the gate's automaton,
  // which then builds more states on each new text, while the wider form
  // sends the pattern's scan to a few more blocks. For patterns of a few
  // letters written out before digits or codes (country prefixes).
  Pattern GatedLettersAlike() &&;
  // This pattern with Begins set to find.
  Pattern BeginningAt(StartFinder find) && {
    Begins = find;
    return std::move(*this);
  }
  // This pattern with Find set to find.
  Pattern FoundBy(MatchFinder find) && {
    Find = find;
    return std::move(*this);
  }
};

// The values one PatternRecognizer carries, in field order.
struct PatternDef {
  std::string RName{};
  std::string Type{};
  std::vector<std::string> Locale{};
  std::vector<Pattern> Patterns{};
  std::vector<std::string> Context{};  // lower case, accent-free
  Validator Validate{};
  std::vector<std::string> Needs{};  // at least one must occur (case-sensitive)
  PreCheck Pre{};
  bool NeedsContext = false;  // a Context word must occur in the folded text
  bool TrimRetry = false;     // shorten an invalid candidate and retry
  std::map<std::string, std::string> roles{};
};

class PatternRecognizer final : public Recognizer {
 public:
  explicit PatternRecognizer(PatternDef def);

  const std::vector<std::string>& Locales() const override { return def_.Locale; }
  std::string_view Name() const override { return def_.RName; }
  std::vector<Finding> Recognize(const Scan& scan) const override;
  std::vector<std::string> Types() const override { return {def_.Type}; }
  std::vector<const re2::RE2*> GatePatterns() const override;
  std::string_view GateForm(const re2::RE2& re) const override;
  std::vector<std::string> GateWords() const override;
  bool SilentUnlessGateMatches() const override { return true; }

  const PatternDef& def() const { return def_; }

  // Validates text[start, end): returns the (possibly shortened) end and the
  // verdict. With TrimRetry an invalid span is cut back to its last blank,
  // hyphen or no-break space (never below 5 bytes) up to three times.
  std::pair<int64_t, ValidationResult> validate(std::string_view text, int64_t start,
                                                int64_t end) const;

 private:
  PatternDef def_;
  // What every finding gets, made once: the type, "regex:" + pattern name
  // per pattern, the roles and the context words.
  Label type_;
  std::vector<Label> sources_;
  RoleMap roles_;
  std::shared_ptr<const std::vector<std::string>> triggers_;
};

// Pre-checks. hasDigitRun/hasAlnumRun ask the scan's shared textRuns
// (Scan::HasDigitRun); the fixed ones are byte passes done once per scan.
PreCheck hasDigitRun(int64_t n);
PreCheck hasAlnumRun(int64_t n);
// A slash preceded by 2 to 4 ASCII letters that follow a dot.
bool hasDomainPath(const Scan& scan);
// Two ASCII capitals, an optional blank, two ASCII digits.
bool hasIBANStart(const Scan& scan);
// A VAT prefix followed within four bytes of blanks, hyphens and capitals by
// a digit.
bool hasVATStart(const Scan& scan);

// The same tests on a plain text.
bool hasDomainPath(std::string_view text);
bool hasIBANStart(std::string_view text);
bool hasVATStart(std::string_view text);
// The first position in [from, to) where hasVATStart's VAT prefix with its
// digit within [from, to) begins, or to: a StartFinder for VAT numbers.
size_t nextVATStart(std::string_view text, size_t from, size_t to);

// The twelve VAT country prefixes.
extern const std::vector<std::string_view> vatPrefixes;

// Whether any non-empty word occurs as a substring of the folded text.
bool anyTriggerIn(std::string_view folded, const std::vector<std::string>& words);
// Whether any word occurs in the text as a substring, case-sensitively.
bool containsAny(std::string_view text, const std::vector<std::string>& words);

// The registry row of one pattern definition.
inline RecognizerPtr MakePattern(PatternDef def) {
  return std::make_unique<PatternRecognizer>(std::move(def));
}

}  // namespace velisk::lite
