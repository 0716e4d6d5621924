/*
 * Replaces cell values by the rules of a plan: with a redaction preset, a numbered token, or a
 * JavaScript snippet run in one interpreter. NewExecutor installs the helper script, starts the
 * deadline and compiles the snippets; Cell then gets a replacement from cellValue, which calls
 * callSnippet where needed. The memos and claims_ keep replacements steady and apart, while
 * pending_ and known_ feed the search in Mentions. Amend corrects a replacement afterwards and
 * should come before the row is settled. ValidateSnippet sends a few samples down the same path.
 */
#include "tabular/executor.h"

#include <algorithm>

#include "base/utf8.h"
#include "synthetic/script.h"
#include "synthetic/snippet.h"
#include "tabular/fill.h"
#include "tabular/labels.h"
#include "tabular/placeholder.h"
#include "tabular/text.h"

namespace velisk::tabular {

const base::Error ErrExecutionTimedOut = base::Error::Fixed("columnar execution timed out");

namespace {

// Wraps one snippet call. The faker is seeded before fn runs, so its draws follow from the cell's
// seed and not from where an earlier cell stopped. A null or undefined result becomes the empty
// string, and other results are turned into text.
constexpr std::string_view kCellGlue =
    R"JS(globalThis.__veliskCell = function (fn, c, seed, keySeed) {
  const faker = veliskFaker.localeFaker(c.locale);
  faker.seed(seed);
  const ctx = {
    value: c.value,
    column: c.column,
    label: c.label,
    rowIndex: c.rowIndex,
    row: c.row,
    fakeRow: c.fakeRow,
    locale: c.locale,
    faker: faker,
    helpers: veliskFaker.cellHelpers(faker, c.locale, keySeed, seed),
  };
  const v = fn(ctx);
  return v === null || v === undefined ? "" : String(v);
};
)JS";

constexpr size_t kTrialSamples = 20;
constexpr int kRedraws = 32;
std::string ColKey(std::string_view sheet, std::string_view name) {
  std::string k(sheet);
  // The NUL keeps pairs such as "ab", "c" and "a", "bc" apart, and Pairs splits the key at it
  // again.
  k.push_back('\0');
  k.append(name);
  return k;
}

std::string Quoted(std::string_view s) { return synthetic::Quote(s); }

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement containing the pattern is not
  // expanded again. The pattern must not be empty.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

js::Value RowObject(js::Scope& s, const RowValues& row) {
  js::Value o = s.NewObject();
  for (const auto& [k, v] : row) (void)s.Set(o, k, s.String(v));
  return o;
}

}  // namespace

bool SnippetUsesFakeRow(std::string_view snippet) {
  // This is a plain substring test, so the word counts inside a comment or a string as well.
  return snippet.find("fakeRow") != std::string_view::npos;
}

uint32_t cellSeed(int64_t seed, std::string_view column_key, std::string_view text) {
  // An FNV-1a hash over the seed, the column key and the text, of which the low 32 bits are kept.
  // Changing the order or the bytes fed in changes the replacements that a given seed produces.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](unsigned char b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  auto u = static_cast<uint64_t>(seed);
  // Shifting takes the low byte first on any machine, so the result does not depend on byte order.
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(u >> (8 * i)));
  for (char c : column_key) mix(static_cast<unsigned char>(c));
  // The zero byte marks where the key ends, so moving a character from the key to the text changes
  // the input.
  mix(0);
  for (char c : text) mix(static_cast<unsigned char>(c));
  return static_cast<uint32_t>(h);
}

std::string replaceToken(int64_t n, const ColumnRule& r) {
  std::string num = std::to_string(n);
  // With n = 3, the template "Person NUM" gives "Person 3"; a blank template falls back to the
  // label type and number in brackets.
  if (!IsBlank(r.Replacement)) {
    std::string out = r.Replacement;
    ReplaceAll(out, "NUM", num);
    ReplaceAll(out, "num", num);
    return out;
  }
  return "[" + LabelType(r.Label) + "_" + num + "]";
}

// keySeed_ reads cfg_ because cfg has already been moved from, which relies on cfg_ being declared
// before it in the class.
Executor::Executor(const Plan& plan, ExecConfig cfg, std::unique_ptr<js::Interpreter> vm)
    : plan_(plan), cfg_(std::move(cfg)), keySeed_(std::to_string(cfg_.Seed)), vm_(std::move(vm)) {
  if (cfg_.Timeout.count() <= 0) cfg_.Timeout = kDefaultTimeout;
  // Replacements taken before this run count as claimed from the start, so cellValue steers other
  // originals away from them.
  claims_ = std::move(cfg_.Taken);
}

// The timer thread uses vm_ and must be joined first; destroying a joinable std::thread would end
// the program.
Executor::~Executor() { Close(); }

void Executor::startTimer() {
  // One deadline covers the executor's whole life from here on, compiling included; it is not
  // renewed for each cell.
  auto deadline = std::chrono::steady_clock::now() + cfg_.Timeout;
  timer_ = std::thread([this, deadline] {
    std::unique_lock lock(timer_mu_);
    // The wait returns the predicate, so false means that the time ran out before Close was
    // called.
    if (!timer_cv_.wait_until(lock, deadline, [this] { return closed_; })) {
      vm_->Interrupt(ErrExecutionTimedOut);
    }
  });
}

void Executor::Close() {
  {
    // Setting the flag under the lock keeps the timer from missing the wake-up between its check
    // and its wait. A second Close finds nothing to join.
    std::lock_guard lock(timer_mu_);
    closed_ = true;
  }
  timer_cv_.notify_all();
  if (timer_.joinable()) timer_.join();
}

base::Status Executor::compileRule(const ColumnRule& r) {
  std::string_view snippet = TrimSpace(r.Snippet);
  auto compiled = [&]() -> base::Result<js::Persistent> {
    if (snippet.empty()) return base::Fail("empty snippet");
    if (snippet.size() > kMaxSnippetBytes)
      return base::Failf("snippet exceeds {} bytes", kMaxSnippetBytes);
    // The parentheses make the source an expression: a bare "function (ctx) {...}" would be read
    // as a declaration and fail for want of a name.
    std::string source = "(" + std::string(snippet) + ")";
    return vm_->Do([&](js::Scope& s) -> base::Result<js::Persistent> {
      auto fn = s.Eval(source, "");
      if (!fn) return base::FailWrap("compile snippet", fn.error());
      if (!s.IsFunction(*fn))
        return base::Fail("snippet must evaluate to a function (ctx) => value");
      return s.Keep(*fn);
    });
  }();
  if (!compiled) return base::FailWrap(fmt::format("column {}", Quoted(r.Name)), compiled.error());
  cols_[ColKey(r.Sheet, r.Name)].fn = *compiled;
  return base::Ok();
}

base::Result<std::unique_ptr<Executor>> NewExecutor(const Plan& plan, ExecConfig cfg) {
  js::Options opts;
  opts.memory_limit = cfg.MemoryLimit > 0 ? cfg.MemoryLimit : kDefaultMemoryLimit;
  auto vm = js::Interpreter::New(opts);
  if (!vm) return base::Fail(vm.error());
  auto glue = (*vm)->Do([](js::Scope& s) -> base::Result<js::Persistent> {
    if (auto st = s.SetGlobal("eval", s.Undefined()); !st) return base::Fail(st.error());
    if (auto st = synthetic::LoadFakerBridge(s); !st)
      return base::FailWrap("load faker bridge", st.error());
    if (auto r = s.Eval(kCellGlue, "velisk-cell-glue.js"); !r) {
      return base::FailWrap("install cell glue", r.error());
    }
    auto fn = s.GetGlobal("__veliskCell");
    if (!fn || !s.IsFunction(*fn)) return base::Fail("cell glue missing after install");
    return s.Keep(*fn);
  });
  if (!glue) return base::Fail(glue.error());
  std::unique_ptr<Executor> ex(new Executor(plan, std::move(cfg), std::move(*vm)));
  ex->call_ = *glue;
  // Armed before any snippet is compiled: compiling runs snippet code too.
  ex->startTimer();
  for (const ColumnRule& r : plan.Columns) {
    // Rules with a Method take no snippet. If one snippet fails to compile, returning destroys ex,
    // whose destructor stops the timer.
    if (!r.Enabled || !r.IsPII || !r.Method.empty()) continue;
    if (auto st = ex->compileRule(r); !st) return base::Fail(st.error());
  }
  return ex;
}

base::Result<std::string> Executor::callSnippet(const ColumnRule& r, const Column& col,
                                                uint32_t seed, int64_t row_index,
                                                const RowValues& row, const RowValues& fake_row,
                                                std::string_view value) {
  auto out = vm_->Do([&](js::Scope& s) -> base::Result<std::string> {
    js::Value c = s.NewObject();
    auto put = [&](std::string_view k, js::Value v) { return s.Set(c, k, v); };
    if (auto st = put("value", s.String(value)); !st) return base::Fail(st.error());
    (void)put("column", s.String(r.Name));
    (void)put("label", s.String(r.Label));
    (void)put("rowIndex", s.Number(static_cast<double>(row_index)));
    (void)put("row", RowObject(s, row));
    (void)put("fakeRow", RowObject(s, fake_row));
    (void)put("locale", s.String(r.Locale));
    // The arguments follow the order of the glue function's parameters. A 32-bit seed fits exactly
    // into a JavaScript number.
    auto v = s.Call(s.Restore(call_), {s.Restore(*col.fn), c, s.Number(seed), s.String(keySeed_)});
    if (!v) return base::Fail(v.error());
    return s.ToString(*v);
  });
  if (out) return out;
  if (base::Is(out.error(), ErrExecutionTimedOut)) {
    return base::FailWrap(fmt::format("column {} snippet interrupted", Quoted(r.Name)),
                          out.error());
  }
  return base::FailWrap(fmt::format("column {} snippet failed", Quoted(r.Name)), out.error());
}

base::Result<std::string> Executor::Cell(const ColumnRule& r, int64_t row_index,
                                         const RowValues& row, const RowValues& fake_row,
                                         std::string_view value) {
  auto fake = cellValue(r, row_index, row, fake_row, value);
  // An unchanged value is neither counted nor learned; blanks and placeholders leave this way too.
  if (!fake || *fake == value) return fake;
  // Cells of the current row are held back until another row or sheet begins, which leaves Amend
  // time to correct them before known_ learns them.
  if (!pending_.empty() &&
      (pending_.back().first != row_index || pending_.back().second.Sheet != r.Sheet)) {
    settle();
  }
  pending_.push_back({row_index, {r.Sheet, r.Name, r.Label, std::string(value), *fake}});
  ++replaced_[LabelType(r.Label)];
  return fake;
}

void Executor::settle() const {
  for (const auto& [row, cell] : pending_) known_.Learn(row, cell);
  pending_.clear();
}

std::vector<Mention> Executor::Mentions(std::string_view sheet, int64_t row,
                                        std::string_view text) {
  // Without this the current row's own cells would be missing from the search. Once settled, they
  // are out of Amend's reach in known_, so amend first.
  settle();
  return known_.Find(sheet, row, text);
}

void Executor::Tally(std::string_view type, int64_t n) {
  auto it = replaced_.find(type);
  if (it == replaced_.end()) it = replaced_.emplace(std::string(type), 0).first;
  it->second += n;
}

void Executor::RecordText(const ValuePair& text) {
  // Pairs are keyed by the fake: a second text with the same fake is not added, and the first
  // original stands.
  auto [it, fresh] = textClaims_.try_emplace(text.Fake, text.Original);
  if (fresh) texts_.push_back(text);
}

base::Result<std::string> Executor::cellValue(const ColumnRule& r, int64_t row_index,
                                              const RowValues& row, const RowValues& fake_row,
                                              std::string_view value) {
  if (IsBlank(value) || IsPlaceholder(value)) return std::string(value);
  std::string key = ColKey(r.Sheet, r.Name);
  // This returns before cols_ is touched, so redacted values do not appear in Pairs.
  if (r.Method == "redact") {
    return fillForPreset(r.RedactPreset, static_cast<int64_t>(base::utf8::Length(value)));
  }
  Column& col = cols_[key];
  std::string v(value);
  // Only a different original is a conflict; the same value in two columns may share a
  // replacement.
  auto claimedByOther = [&](const std::string& f) {
    auto it = claims_.find(f);
    return it != claims_.end() && it->second != v;
  };
  if (r.Method == "replace") {
    // A repeated value gets its earlier token and leaves the counter alone, so numbers follow the
    // order of first appearance in the column.
    if (auto it = col.memo.find(v); it != col.memo.end()) return it->second.fake;
    // A number that another column's token already took is passed over:
    // each token stands for one original.
    std::string token = replaceToken(++col.counter, r);
    while (claimedByOther(token)) token = replaceToken(++col.counter, r);
    claims_.try_emplace(token, v);
    col.memo.emplace(std::move(v), memoEntry{token, false});
    return token;
  }
  if (r.Memoize) {
    if (auto it = col.memo.find(v); it != col.memo.end()) return it->second.fake;
    // A replacement from the earlier dictionary wins over a new draw. The true flag makes Pairs
    // leave it out as already known.
    if (auto it = cfg_.DictBefore.find(v); it != cfg_.DictBefore.end()) {
      claims_.try_emplace(it->second, v);
      col.memo.emplace(std::move(v), memoEntry{it->second, true});
      return it->second;
    }
  }
  // A rule that has no Method and was not enabled reaches this point without a function, unless
  // the memo or dictionary answered first.
  if (!col.fn) return base::Failf("column {} has no compiled snippet", Quoted(r.Name));
  // A memoized column seeds from the value, so the same value draws alike in whichever row it
  // comes first. Otherwise row 7 seeds from "row:7", and equal values in different rows get
  // different seed texts.
  uint32_t seed = cellSeed(cfg_.Seed, key, r.Memoize ? v : "row:" + std::to_string(row_index));
  auto fake = callSnippet(r, col, seed, row_index, row, fake_row, value);
  if (!fake) return fake;
  if (r.Memoize) {
    // Each redraw hashes the value, a NUL and "~1", "~2" and so on, so a rerun with the same
    // claims repeats the same draws. If the last one is still taken it is kept, and the claim
    // stays with its first owner.
    for (int draw = 1; draw <= kRedraws && claimedByOther(*fake); ++draw) {
      std::string redraw = v;
      redraw.push_back('\0');
      redraw += "~" + std::to_string(draw);
      fake = callSnippet(r, col, cellSeed(cfg_.Seed, key, redraw), row_index, row, fake_row, value);
      if (!fake) return fake;
    }
    claims_.try_emplace(*fake, v);
    col.memo.emplace(std::move(v), memoEntry{*fake, false});
  } else if (col.recorded.emplace(std::move(v), *fake).second && col.recorded.size() == 1) {
    // recorded keeps the first replacement of an original, and later ones are not listed. The
    // label is saved with the first entry.
    col.recorded_label = r.Label;
  }
  return fake;
}

void Executor::Amend(const ColumnRule& r, std::string_view value, std::string_view given,
                     std::string_view written) {
  for (auto& [row, cell] : pending_) {
    // The given text must match as well, so a cell that received another replacement for the same
    // value stays as it is.
    if (cell.Sheet == r.Sheet && cell.Column == r.Name && cell.Original == value &&
        cell.Fake == given) {
      cell.Fake = std::string(written);
    }
  }
  auto c = cols_.find(ColKey(r.Sheet, r.Name));
  if (c == cols_.end()) return;
  const std::string v(value);
  if (auto m = c->second.memo.find(v); m != c->second.memo.end() && m->second.fake == given) {
    // Clearing the dictionary flag makes the amended pair show up in Pairs, since it now differs
    // from the dictionary.
    m->second = memoEntry{std::string(written), false};
  } else if (auto f = c->second.recorded.find(v);
             f != c->second.recorded.end() && f->second == given) {
    f->second = std::string(written);
  }
}

std::vector<ValuePair> Executor::Pairs() const {
  std::vector<ValuePair> out;
  for (const auto& [key, col] : cols_) {
    size_t zero = key.find('\0');
    std::string sheet = key.substr(0, zero);
    std::string name = key.substr(zero + 1);
    std::string label;
    for (const ColumnRule& r : plan_.Columns) {
      if (r.Sheet == sheet && r.Name == name) {
        label = r.Label;
        break;
      }
    }
    for (const auto& [orig, e] : col.memo) {
      if (!e.fromDict) out.push_back({sheet, name, label, orig, e.fake});
    }
    for (const auto& [orig, fake] : col.recorded)
      out.push_back({sheet, name, col.recorded_label, orig, fake});
  }
  // Sorting makes the list independent of the order in which the maps are walked.
  std::stable_sort(out.begin(), out.end(), [](const ValuePair& a, const ValuePair& b) {
    if (a.Sheet != b.Sheet) return a.Sheet < b.Sheet;
    if (a.Column != b.Column) return a.Column < b.Column;
    return a.Original < b.Original;
  });
  return out;
}

SnippetTrial ValidateSnippet(const std::vector<std::string>& samples, const ColumnRule& rule,
                             const std::vector<RowValues>& rows, std::chrono::milliseconds limit) {
  SnippetTrial trial;
  trial.usesFakeRow = SnippetUsesFakeRow(rule.Snippet);
  ColumnRule r = rule;
  r.Enabled = true;
  r.IsPII = true;
  // An empty Method sends the trial down the snippet path whatever the rule says.
  r.Method.clear();
  // Such a snippet's result depends on the row, so remembering it by value would hide differences
  // between rows.
  if (trial.usesFakeRow) r.Memoize = false;
  Plan plan;
  plan.Seed = 1;
  plan.Columns = {r};
  auto ex = NewExecutor(plan, {.Seed = 1, .Timeout = limit});
  if (!ex) {
    trial.error = ex.error();
    return trial;
  }
  size_t evaluated = 0, unchanged = 0, empty = 0;
  size_t n = std::min(kTrialSamples, samples.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& s = samples[i];
    if (IsBlank(s) || IsPlaceholder(s)) continue;
    // rows may be shorter than samples; the snippet then sees a row holding just its own column.
    RowValues row = i < rows.size() ? rows[i] : RowValues{};
    row[r.Name] = s;
    auto fake = (*ex)->Cell(r, static_cast<int64_t>(i), row, {}, s);
    if (!fake) {
      trial.error = fake.error();
      return trial;
    }
    ++evaluated;
    if (*fake == s) ++unchanged;
    if (IsBlank(*fake)) ++empty;
    trial.pairs.push_back({r.Sheet, r.Name, r.Label, s, *fake});
    if (i >= rows.size()) continue;
    for (const auto& [name, original] : rows[i]) {
      std::string_view other = TrimSpace(original);
      // Another column equal to the sample itself is passed over, since returning that text is the
      // unchanged case counted above.
      if (name == r.Name || other.empty() || other == TrimSpace(s) || IsPlaceholder(other))
        continue;
      if (TrimSpace(*fake) == other) {
        trial.error = base::Error(
            fmt::format("snippet output copies column {} (sample {})", Quoted(name), i + 1));
        return trial;
      }
    }
  }
  // With nothing but blanks and placeholders there is nothing to judge, and the trial ends without
  // an error. Of 20 samples, 16 unchanged are accepted (80 > 80 is false) and 17 are refused.
  if (evaluated > 0) {
    if (empty == evaluated) {
      trial.error = base::Error("snippet returns empty output for every sample");
    } else if (5 * unchanged > 4 * evaluated) {
      trial.error = base::Error(fmt::format(
          "snippet returns the input unchanged for {} of {} samples", unchanged, evaluated));
    }
  }
  return trial;
}

}  // namespace velisk::tabular
