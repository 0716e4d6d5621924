// The column snippet executor: turns every cell of a PII column into its
// replacement for one run over one file, by the column's rule: a redaction
// fill, a numbered token ("[EMAIL_1]") or the fake that the column's
// JavaScript snippet returns, in an interpreter of its own with the
// generator script loaded.
//
//   auto ex = NewExecutor(plan, {.Seed = plan.Seed, .DictBefore = dictionary});
//   if (!ex) return ex.error();
//   for (each data row i) {
//     RowValues fake_row;
//     for (const ColumnRule& r : plan.ActiveRules(sheet)) {      // ascending index
//       auto fake = (*ex)->Cell(r, i, row, fake_row, row[r.Name]);
//       if (!fake) return fake.error();                           // abandon the copy
//       fake_row[r.Name] = *fake;
//     }
//   }
//   std::vector<ValuePair> pairs = (*ex)->Pairs();
//   (*ex)->Close();
//
// Errors: NewExecutor fails with "load faker bridge: …", "install cell glue:
// …", "cell glue missing after install" or "column %q: …" around "empty
// snippet", "snippet exceeds 20000 bytes", "compile snippet: …" and "snippet
// must evaluate to a function (ctx) => value". Cell fails with "column %q
// has no compiled snippet", "column %q snippet failed: …" (a throw, a script
// fault, the memory cap) or "column %q snippet interrupted: …" once the time
// limit has passed; that cause is ErrExecutionTimedOut, and every later
// snippet call of the executor fails the same way, while cells that need no
// snippet are still served. A failing Cell changes nothing.
//
// The time limit counts from when the interpreter is ready, before any
// snippet is compiled, so a snippet that loops while it is compiled is
// stopped too. One caller at a time; distinct executors are independent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "js/interpreter.h"
#include "tabular/cell_executor.h"
#include "tabular/known_values.h"
#include "tabular/plan.h"
#include "tabular/value_pair.h"

namespace velisk::tabular {

// "columnar execution timed out": the cause of an interrupted snippet.
extern const base::Error ErrExecutionTimedOut;

inline constexpr size_t kMaxSnippetBytes = 20000;
inline constexpr std::chrono::milliseconds kDefaultTimeout{120000};
inline constexpr size_t kDefaultMemoryLimit = size_t{256} << 20;

struct ExecConfig {
  int64_t Seed = 0;  // every cell seed and the helpers' key seed derive from it
  // Replacements known before the run, consulted by memoizing columns only.
  std::map<std::string, std::string, std::less<>> DictBefore{};
  // Fake -> original of replacements made outside the columns (the text
  // pairs of the loose text): a column's numbered token or memoized fake
  // passes over a fake that stands for another original here.
  std::unordered_map<std::string, std::string> Taken{};
  // Wall-clock limit of the whole executor; 0 means kDefaultTimeout.
  std::chrono::milliseconds Timeout{0};
  // Cap of the interpreter's memory in bytes; 0 means kDefaultMemoryLimit.
  size_t MemoryLimit = 0;
};

class Executor final : public CellExecutor {
 public:
  ~Executor() override;  // closes
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // The replacement of one cell. Blank and placeholder cells come back
  // unchanged and are not recorded. Rules are told apart by sheet and header
  // name: two rules of one sheet with one name share a snippet, a memo and
  // a counter. row_index counts data rows from 0; row holds the row's
  // originals, fake_row the fakes of the columns already done. A memoizing
  // snippet whose fake already stands for another original of the run (in
  // any column) is drawn again with another seed, up to 32 times, so that
  // the copy can be turned back; only a snippet with too few values to give
  // keeps a shared fake. Likewise a numbered token that another original
  // already has (in another column of its class) is passed over for the
  // column's next number.
  base::Result<std::string> Cell(const ColumnRule& r, int64_t row_index, const RowValues& row,
                                 const RowValues& fake_row, std::string_view value) override;

  // The memo entry or first recorded fake of value in the rule's column
  // becomes `written` when it is `given`; a dictionary's entry so amended
  // is reported by Pairs like the run's own.
  void Amend(const ColumnRule& r, std::string_view value, std::string_view given,
             std::string_view written) override;

  // The known values of the cells replaced so far in text (see
  // CellExecutor); every cell this executor replaced is learned.
  std::vector<Mention> Mentions(std::string_view sheet, int64_t row,
                                std::string_view text) override;
  void Tally(std::string_view type, int64_t n) override;
  // Kept unless its new text already stands for another original text.
  void RecordText(const ValuePair& text) override;

  // Every pair of the run (memo entries not taken from DictBefore, and the
  // first fake of each distinct original of non-memoizing columns), sorted
  // by sheet, column and original in byte order. Nothing is left out: there
  // is no cap on the number of pairs.
  std::vector<ValuePair> Pairs() const;
  // The recorded texts (RecordText), in the order they were made.
  const std::vector<ValuePair>& TextPairs() const { return texts_; }

  // The values replaced so far per label class ("NAME", "EMAIL", ...):
  // every changed cell and every tallied replacement.
  const std::map<std::string, int64_t, std::less<>>& Replaced() const { return replaced_; }

  // Stops the timer; safe to call twice and after the timer fired.
  void Close();

 private:
  friend base::Result<std::unique_ptr<Executor>> NewExecutor(const Plan& plan, ExecConfig cfg);
  struct memoEntry {
    std::string fake;
    bool fromDict = false;
  };
  struct Column {
    std::optional<js::Persistent> fn;
    std::unordered_map<std::string, memoEntry> memo;
    std::unordered_map<std::string, std::string> recorded;  // non-memoized: first fake per original
    std::string recorded_label;
    int64_t counter = 0;
  };

  Executor(const Plan& plan, ExecConfig cfg, std::unique_ptr<js::Interpreter> vm);
  base::Status compileRule(const ColumnRule& r);
  void startTimer();
  base::Result<std::string> cellValue(const ColumnRule& r, int64_t row_index, const RowValues& row,
                                      const RowValues& fake_row, std::string_view value);
  // Learns the cells of the latest row, which Amend may still correct.
  void settle() const;
  base::Result<std::string> callSnippet(const ColumnRule& r, const Column& col, uint32_t seed,
                                        int64_t row_index, const RowValues& row,
                                        const RowValues& fake_row, std::string_view value);

  Plan plan_;
  ExecConfig cfg_;
  std::string keySeed_;
  std::unique_ptr<js::Interpreter> vm_;
  js::Persistent call_;
  std::unordered_map<std::string, Column> cols_;
  // Fake -> the first original it stands for, over every memoizing column.
  std::unordered_map<std::string, std::string> claims_;
  // The replaced cells of the latest row, learned lazily so that Amend can
  // still correct them; then the values known from all cells.
  mutable std::vector<std::pair<int64_t, ValuePair>> pending_;
  mutable KnownValues known_;
  std::map<std::string, int64_t, std::less<>> replaced_;
  std::vector<ValuePair> texts_;
  std::unordered_map<std::string, std::string> textClaims_;  // new text -> its original

  std::mutex timer_mu_;
  std::condition_variable timer_cv_;
  bool closed_ = false;
  std::thread timer_;
};

// A new interpreter (its global eval removed), the generator script and the
// cell glue loaded, the timer started, then the snippet of every enabled PII
// rule with an empty Method compiled, in plan order.
base::Result<std::unique_ptr<Executor>> NewExecutor(const Plan& plan, ExecConfig cfg);

// The outcome of a trial run; pairs are kept also when error is set.
struct SnippetTrial {
  std::vector<ValuePair> pairs;
  bool usesFakeRow = false;
  std::optional<base::Error> error;
};

// Runs r's snippet (enabled, PII, Method empty; not memoizing when it reads
// fakeRow) on the first 20 samples in a fresh executor with seed 1 and a
// limit (250 ms unless given); blank samples and placeholders are skipped. Fails with the
// first Cell error, "snippet returns empty output for every sample" or
// "snippet returns the input unchanged for %d of %d samples" (more than four
// fifths). When rows are given (one per sample, every column's original),
// each is the sample's ctx.row and a fake that equals the original of
// another column of its row fails with "snippet output copies column %q
// (sample %d)": a snippet must not leak other columns' originals.
SnippetTrial ValidateSnippet(const std::vector<std::string>& samples, const ColumnRule& r,
                             const std::vector<RowValues>& rows = {},
                             std::chrono::milliseconds limit = std::chrono::milliseconds(250));

// The snippet text contains "fakeRow".
bool SnippetUsesFakeRow(std::string_view snippet);

// Low 32 bits of 64-bit FNV-1a over the seed (8 bytes, little-endian), the
// column key, a 0x00 byte and the text.
uint32_t cellSeed(int64_t seed, std::string_view column_key, std::string_view text);

// The numbered token n of rule r: its Replacement with "NUM" and then "num"
// replaced by n, or "[" + LabelType + "_" + n + "]" when it is blank.
std::string replaceToken(int64_t n, const ColumnRule& r);

}  // namespace velisk::tabular
