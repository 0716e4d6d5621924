// Label-anchored recognizers: values with no shape of their own (policy
// numbers, file references, sort codes, security codes, passwords) found by
// the label written in front of them.
//
// One process-wide Aho-Corasick pass finds the literal stems of every label
// in the text as folded by lowerASCIILatin1 (folding each byte as it reads); each recognizer then
// runs its expressions only inside short windows around stems that have a digit within 120 bytes,
// and where its labels tell how far before a stem they start, only at the places those stems allow,
// from stems followed by a byte its labels may go on with.
// Each group's expressions are compiled on their first use, once per process.
// Each thread keeps the groups of recent matches, and in long texts the
// matches of recent windows, for text read again.
#pragma once

#include <re2/re2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lite/core/label.h"
#include "lite/core/pattern.h"
#include "lite/core/recognizer.h"
#include "lite/core/start_bytes.h"
#include "lite/recognizers/recognizers.h"

namespace velisk::lite {

// One label as written in a table: a lower-case RE2 fragment matched
// case-insensitively, and a literal stem every writing of it contains, in
// ASCII.
struct labelEntry {
  std::string frag;
  std::string stem;
  bool weak = false;
  std::vector<std::string> locales;  // empty: every locale
  // Matched by an expression of its own, compiled and run only in windows
  // where its stem occurs (ignoring case as the expression does, when the
  // label opens with the stem): for a label whose expression is large and
  // rarely needed. Ignored in a group with weak labels.
  bool apart = false;
};

// One entry per fragment, all sharing weak and locales.
std::vector<labelEntry> labelEntries(const std::vector<std::string>& fragments, bool weak,
                                     const std::vector<std::string>& locales);
// The stem of a fragment: explicit after "||", else its longest run of two
// or more letters once optional parts and classes are removed.
std::string labelStem(std::string_view fragment);
// ASCII and Latin-1 capitals to lower case, byte length unchanged.
std::string lowerASCIILatin1(std::string_view text);

// Windows around stem hits: [start, end) byte ranges of the text (folded or
// not: folding keeps digits and where code points begin).
struct LabelWindow {
  size_t start, end;
};
using stemHits = std::map<std::string, std::vector<size_t>, std::less<>>;
std::vector<LabelWindow> labelWindows(std::string_view text, const stemHits& hits,
                                      const std::vector<std::string>& hit_stems);

// The stem hits of every label stem of every recognizer in
// lowerASCIILatin1(text), found without making that copy. Only hits that
// could open a window are kept: those with a digit within 120 bytes after
// the stem.
stemHits stemHitsFor(std::string_view text);

// Every label expression starts with this frame: at the window's start or
// after one character that is no letter, digit or "_", then the labels,
// matched ignoring case.
inline constexpr std::string_view labelFrame = R"((?:^|[^\p{L}\p{N}_])(?i:)";

// A label expression whose frame character is checked by hand: RE2 runs
// only the rest, so each expression no longer compiles the large class of
// the frame for itself. The rest's large Unicode classes (of non-letters,
// of letters, of characters that are no digit or currency sign) run as
// small classes that agree on ASCII (the classes of non-letters on
// Latin-1) and take every character beyond, where that stays exact; a
// match where such a run holds a character its large class refuses is
// searched again with the whole rest, compiled then.
class framedExpr {
 public:
  // source starts with labelFrame. id, when given, is one NewId handed out
  // and used for no other expression.
  framedExpr(std::string_view source, const re2::RE2::Options& options);
  framedExpr(std::string_view source, const re2::RE2::Options& options, uint64_t id);
  // A number for an expression made later, never handed out twice.
  static uint64_t NewId();
  ~framedExpr();
  // Whether the rest compiled as it runs first. Where large classes run
  // small, the whole rest is compiled only when a match needs it: WholeOk()
  // compiles it then and says whether it compiled; Next finds nothing where
  // it would be needed and did not.
  bool ok() const;
  bool WholeOk() const;
  int NumberOfCapturingGroups() const;
  // How many of the rest's large classes run as small ones (for tests).
  size_t SmallClasses() const;
  // What RE2(source).Match(win, pos, win.size(), RE2::UNANCHORED, sub, nsub)
  // answers, nsub >= 1; *frame, when given, is the frame character's length
  // (0 where "^" held). A caller that knows no match's labels start after
  // last (a window's last stem) passes it, to have fewer places tried.
  // probe: where many places are to be tried, one unanchored search first
  // says whether there is a match at all. Its automaton's states cost more
  // to build than those of the anchored matches, so that it pays only over
  // much text.
  // places, when given: ascending, every place of win where a match's rest
  // may start; only those are tried.
  bool Next(std::string_view win, size_t pos, re2::StringPiece* sub, int nsub,
            size_t* frame = nullptr, size_t last = std::string_view::npos, bool probe = true,
            const std::vector<size_t>* places = nullptr) const;

 private:
  struct loose;
  const re2::RE2& exact() const;

  std::string source_;
  re2::RE2::Options options_;
  // Never the same for two expressions of a process: it keys the groups
  // each thread keeps of recent matches (2 * id_ the rest, + 1 the whole).
  uint64_t id_;
  std::unique_ptr<re2::RE2> body_;  // the rest, its large classes loose when loose_
  std::unique_ptr<loose> loose_;
  std::optional<StartBytes> starts_;         // of the rest, when known
  std::unique_ptr<const StartPairs> pairs_;  // the same, for two bytes
};

class labelledRecognizer : public Recognizer {
 public:
  using Builder = std::function<std::string(const std::vector<std::string>& strong,
                                            const std::vector<std::string>& weak)>;
  using Lead = std::function<bool(std::string_view label, std::string_view value)>;

  labelledRecognizer(std::string name, std::string typ, double score,
                     std::vector<labelEntry> entries, Builder build, Validator validate = nullptr,
                     Lead lead = nullptr, std::map<std::string, std::string> roles = {});
  ~labelledRecognizer() override;

  const std::vector<std::string>& Locales() const override;
  std::string_view Name() const override { return name_; }
  std::vector<Finding> Recognize(const Scan& scan) const override;
  std::vector<std::string> Types() const override { return {typ_}; }

  const std::vector<labelEntry>& entries() const { return entries_; }
  // The expression source of each group, in group order (for tests).
  std::vector<std::string> GroupSources() const;
  // The expression source of each group's parts, in group order (for tests).
  std::vector<std::string> PartSources() const;
  // The stems of each group, in group order, and of the group of each part
  // (for tests).
  std::vector<std::vector<std::string>> GroupStems() const;
  std::vector<std::vector<std::string>> PartGroupStems() const;
  // Whether every group's expression compiles, the whole one too where its
  // large classes run small (for tests).
  bool AllGroupsCompile() const;
  // The same recognizer with no label apart: each group is one expression
  // (for tests).
  std::unique_ptr<labelledRecognizer> WithoutApart() const;
  // How many parts try only the places of a window their stem hits allow,
  // and the same recognizer trying every place (for tests).
  size_t PartsTriedAtStems() const;
  std::unique_ptr<labelledRecognizer> TryingEveryPlace() const;

  struct Part;  // a run of one group's labels, matched by one expression

 private:
  struct Group;
  const std::vector<std::unique_ptr<Group>>& groups() const;
  const framedExpr* regex(const Part& p) const;

  std::string name_, typ_;
  Label type_, source_;  // of each finding
  double score_;
  std::vector<labelEntry> entries_;
  Builder build_;
  Validator validate_;
  Lead lead_;
  std::map<std::string, std::string> roles_;
  mutable std::once_flag groups_once_;
  mutable std::atomic<bool> grouped_{false};
  mutable std::vector<std::unique_ptr<Group>> groups_;
  // The groups' stem masks together; whether a group has an unstemmed label.
  mutable uint64_t stem_mask_ = 0;
  mutable bool unstemmed_ = false;
  bool every_place_ = false;
};

// Value checks and the lead rule shared by the label tables.
ValidationResult validateLabelledRef(std::string_view value);
ValidationResult validateRegistryRef(std::string_view value);
ValidationResult validateLabelledID(std::string_view value);
ValidationResult validateCredential(std::string_view value);
ValidationResult validateLabelledAccount(std::string_view value);
ValidationResult validateLabelledPlate(std::string_view value);
bool refLead(std::string_view label, std::string_view value);

}  // namespace velisk::lite
