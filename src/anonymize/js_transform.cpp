/*
 * Runs a user's script over the fields in an interpreter made for the call and turns its answer
 * into pairs. Control goes from the size checks to the bridge load, then to seed and locale, the
 * script, its anonymize function and last the check of the returned rows. A watch thread runs
 * beside these steps and shares a mutex-guarded state with the caller; it can interrupt the
 * interpreter on cancellation at once, but for time only after Start. Fields and context reach the
 * script as parsed JSON, so it works on copies.
 */
#include "anonymize/js_transform.h"

#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/log.h"
#include "base/time.h"
#include "base/utf8.h"
#include "js/interpreter.h"
#include "synthetic/script.h"
#include "synthetic/snippet.h"

namespace velisk::anonymize {
namespace {

// f.index counts from 0 over the whole list, not per type: a NAME at index 0 asks for
// person.NAME_1.fullName, an EMAIL at index 1 for internet.EMAIL_2.email. A type outside the
// switch leaves expr null and gives "[TYPE]"; an empty type becomes OTHER.
constexpr std::string_view kDefaultScript =
    R"js(// Default transform: a synthetic value per field, by its type.
function anonymize(fields, context) {
  var rows = [];
  for (var i = 0; i < fields.length; i++) {
    var f = fields[i];
    var type = String(f.type || '').toUpperCase() || 'OTHER';
    var n = f.index + 1;
    var expr = null;
    switch (type) {
      case 'NAME': expr = 'person.NAME_' + n + '.fullName'; break;
      case 'EMAIL': expr = 'internet.EMAIL_' + n + '.email'; break;
      case 'PHONE': expr = 'phone.PHONE_' + n + '.number'; break;
      case 'ADDRESS': expr = 'location.ADDRESS_' + n + '.fullAddress'; break;
      case 'ID':
      case 'CARD':
      case 'ACCOUNT': expr = 'id.ID_' + n + '.value'; break;
    }
    var replacement = expr === null
      ? '[' + type + ']'
      : veliskFaker.generate(expr, type, f.original);
    rows.push({ type: type, original: f.original, replacement: replacement });
  }
  return rows;
}
)js";

// RunJSTransform compares the message texts of these two errors to recognise an interrupt that
// came before its task ran.
const base::Error kTimedOut = base::Error::Fixed("javascript transform timed out");
const base::Error kCancelled = base::Error::Fixed("context cancelled");

// Interrupts vm at the time limit ("javascript transform timed out") or when
// ctx ends ("context cancelled"), whichever comes first. The thread is
// joined by the destructor, so it never outlives the interpreter it holds.
// Interrupts the interpreter when ctx is done, or once the time limit has
// passed after Start: loading the bundled libraries does not count against
// the script's limit.
class Watch {
 public:
  Watch(const base::Context& ctx, js::Interpreter& vm)
      : ctx_(ctx), state_(std::make_shared<State>()) {
    // The callback may fire after this object is gone: it holds the state only.
    on_done_ = ctx_.OnDone([state = state_] {
      std::lock_guard lock(state->mu);
      state->cancelled = true;
      state->cv.notify_all();
    });
    // The thread holds vm by reference, so the interpreter must outlive this object.
    thread_ = std::thread([this, &vm] {
      std::unique_lock lock(state_->mu);
      for (;;) {
        // Checked before cancelled, so a run that has already finished is not interrupted when
        // both flags are set.
        if (state_->stopped) return;
        if (state_->cancelled) break;
        if (!state_->deadline) {
          // Without a deadline only a notify ends the wait; the one from Start sends the loop
          // round to the timed wait below.
          state_->cv.wait(lock);
        } else if (state_->cv.wait_until(lock, *state_->deadline) == std::cv_status::timeout) {
          // A flag may be set just as the wait times out, so both are read again; if one is set,
          // the top of the loop decides.
          if (!state_->stopped && !state_->cancelled) break;
        }
      }
      // The mutex is still held here, so the destructor cannot set stopped and go on to the join
      // until Interrupt has returned.
      vm.Interrupt(state_->cancelled ? kCancelled : kTimedOut);
    });
  }
  ~Watch() {
    {
      std::lock_guard lock(state_->mu);
      state_->stopped = true;
      state_->cv.notify_all();
    }
    // The lock above must be released first: the thread needs the mutex to leave its wait, and a
    // join under the lock would hang.
    thread_.join();
    ctx_.Unregister(on_done_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Starts the time limit.
  void Start(std::chrono::milliseconds limit) {
    std::lock_guard lock(state_->mu);
    // The limit is a point on the steady clock, so changes of the system time neither shorten nor
    // stretch it.
    state_->deadline = std::chrono::steady_clock::now() + limit;
    state_->cv.notify_all();
  }

 private:
  // Shared by the owner, the thread and the context's callback; mu guards every other member.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool stopped = false;
    bool cancelled = false;
    // Empty until Start is called; until then no time limit applies.
    std::optional<std::chrono::steady_clock::time_point> deadline;
  };
  base::Context ctx_;
  std::shared_ptr<State> state_;
  uint64_t on_done_ = 0;
  std::thread thread_;
};

// A field as the script sees it: text with invalid UTF-8 made valid.
struct Known {
  std::string original;  // the field's own bytes
  bool kept = false;     // of the last field with this original
};

// "%v": the cause's text, not the cause.
base::Error Failed(const base::Error& cause) {
  return base::Error(fmt::format("javascript transform failed: {}", cause.message()));
}

// Writes the first count fields, so count must not exceed the size of the list. The index is the
// field's position in that list.
std::string FieldsJson(const std::vector<Mapping>& fields, size_t count) {
  std::string out = "[";
  for (size_t i = 0; i < count; ++i) {
    const Mapping& f = fields[i];
    if (i > 0) out += ',';
    out +=
        fmt::format(R"({{"index":{},"type":{},"original":{},"replacement":{}}})", i,
                    synthetic::JsonStringLiteral(f.Type), synthetic::JsonStringLiteral(f.Original),
                    synthetic::JsonStringLiteral(f.Replacement));
  }
  out += ']';
  return out;
}

std::string ContextJson(std::string_view profile_name, const JSTransformSettings& s) {
  return fmt::format(R"({{"profileName":{},"seed":{},"locale":{},"method":"js"}})",
                     synthetic::JsonStringLiteral(profile_name), s.Seed,
                     synthetic::JsonStringLiteral(s.Locale));
}

// Casting a double beyond the int64_t range is undefined, so values are clamped a little inside
// its ends, which lie near 9.22e18. NaN gives 0, so a length that is no number reads as an empty
// answer; 2.9 becomes 2.
int64_t ToInteger(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// Checks the script's answer and turns it into pairs; every field the
// answer does not cover is carried over (all of fields, also those the
// script was not shown).
base::Result<std::vector<Mapping>> parseJSOutput(js::Scope& s, js::Value answer,
                                                 const std::vector<Mapping>& fields, size_t shown,
                                                 int64_t max_rows) {
  // Keyed by the valid UTF-8 form, since that is the text a row can hand back. Originals with the
  // same form share one entry, and the last one's bytes and keep flag win.
  std::unordered_map<std::string, Known> known;
  for (size_t i = 0; i < shown; ++i) {
    known[base::utf8::ToValid(fields[i].Original)] = {fields[i].Original, fields[i].Kept};
  }
  if (s.IsNullish(answer)) return base::Fail("javascript transform returned null or undefined");
  // Only the length is asked for, so any object that has one is read like an array.
  auto length = s.Get(answer, "length");
  if (!length) return base::Fail(Failed(length.error()));
  if (s.IsUndefined(*length)) return base::Fail("javascript transform must return an array");
  auto number = s.ToNumber(*length);
  if (!number) return base::Fail(Failed(number.error()));
  const int64_t n = ToInteger(*number);
  if (n > max_rows) {
    return base::Failf("javascript transform returned {} items, max allowed is {}", n, max_rows);
  }

  std::vector<Mapping> out;
  std::unordered_set<std::string> taken;
  // A length of zero or below skips the loop, and every field is then carried over.
  for (int64_t i = 0; i < n; ++i) {
    auto row = s.Get(answer, std::to_string(i));
    if (!row) return base::Fail(Failed(row.error()));
    if (s.IsNullish(*row)) continue;
    auto original = s.Get(*row, "original");
    auto replacement = s.Get(*row, "replacement");
    if (!original || !replacement) {
      return base::Fail(Failed(!original ? original.error() : replacement.error()));
    }
    // A row lacking either value fails the whole answer, unlike a null row, which is skipped.
    if (s.IsUndefined(*original) || s.IsUndefined(*replacement)) {
      return base::Failf("javascript transform returned invalid row at index {}", i);
    }
    auto orig = s.ToString(*original);
    auto repl = s.ToString(*replacement);
    if (!orig || !repl) return base::Fail(Failed(!orig ? orig.error() : repl.error()));
    if (orig->empty()) continue;
    auto field = known.find(*orig);
    if (field == known.end()) {
      // Only originals the script was shown are accepted, so it cannot add new ones. The log gets
      // the row's index and not its text.
      base::log::Debug("anonymize.js_transform: skipping unknown original", {{"index", i}});
      continue;
    }
    // An empty replacement does not mark the original as taken, so a later row can still supply
    // one. After the first usable row, others for the same original are dropped.
    if (repl->empty() || taken.contains(*orig)) continue;
    std::string type;
    auto type_value = s.Get(*row, "type");
    if (!type_value) return base::Fail(Failed(type_value.error()));
    if (!s.IsUndefined(*type_value)) {
      auto t = s.ToString(*type_value);
      if (!t) return base::Fail(Failed(t.error()));
      type = std::move(*t);
    }
    // Original takes the field's own bytes, not the script's text, because the two differ where
    // invalid UTF-8 was made valid.
    out.push_back(Mapping{.Type = std::move(type),
                          .Original = field->second.original,
                          .Replacement = std::move(*repl),
                          .Kept = field->second.kept});
    taken.insert(std::move(*orig));
  }
  // Carried-over fields follow the script's rows, in their own order. taken is not extended here,
  // so two uncovered fields with equal originals both come back. A PHONE without a replacement
  // gets "[PHONE]".
  for (const Mapping& f : fields) {
    if (taken.contains(base::utf8::ToValid(f.Original))) continue;
    out.push_back(Mapping{.Type = f.Type,
                          .Original = f.Original,
                          .Replacement = f.Replacement.empty() ? "[" + f.Type + "]" : f.Replacement,
                          .Kept = f.Kept});
  }
  return out;
}

}  // namespace

std::string_view DefaultJSTransformScript() { return kDefaultScript; }

base::Result<std::vector<Mapping>> RunJSTransform(const base::Context& ctx,
                                                  const std::vector<Mapping>& fields,
                                                  std::string_view profile_name,
                                                  const JSTransformSettings& settings) {
  if (settings.Code.size() > kJSTransformMaxCode) {
    return base::Failf("javascript code exceeds maximum size of {} bytes", kJSTransformMaxCode);
  }
  // shown cuts only what the script sees. With 12000 fields it gets 10000 and may answer up to
  // 20000 rows; parseJSOutput still receives all 12000 and carries over the rest.
  size_t shown = fields.size();
  if (shown > kJSTransformMaxFields) {
    base::log::Warn("anonymize.js_transform: truncating fields",
                    {{"original", shown}, {"max", kJSTransformMaxFields}});
    shown = kJSTransformMaxFields;
  }
  // A negative limit falls back to the default just as zero does.
  const auto limit = settings.TimeLimit.count() > 0 ? settings.TimeLimit : kJSTransformTimeLimit;

  auto vm = js::Interpreter::New({.memory_limit = settings.MemoryLimit});
  if (!vm) return base::FailWrap("javascript interpreter", vm.error());
  js::Interpreter& interp = **vm;
  // Declared after vm and so destroyed before it: the thread is joined while the interpreter still
  // exists.
  Watch watch(ctx, interp);

  auto out = interp.Do([&](js::Scope& s) -> base::Result<std::vector<Mapping>> {
    // Removing eval fails only by an interrupt, which then ends the load.
    auto loaded = s.SetGlobal("eval", s.Undefined());
    if (loaded) loaded = synthetic::LoadFakerBridge(s);
    if (!loaded) return base::FailWrap("load faker bridge", loaded.error());
    // Seeding and locale are best effort: a missing bridge or function is passed over and a failed
    // call is ignored. The seed crosses as a double, which is exact up to 2^53.
    if (auto bridge = s.GetGlobal("veliskFaker"); bridge && !s.IsNullish(*bridge)) {
      auto call = [&](std::string_view name, js::Value arg) {
        auto fn = s.Get(*bridge, name);
        if (fn && s.IsFunction(*fn)) (void)s.Call(*fn, {arg});
      };
      if (settings.Seed != 0) call("setSeed", s.Number(static_cast<double>(settings.Seed)));
      if (!settings.Locale.empty()) call("setLocale", s.String(settings.Locale));
    }
    watch.Start(limit);
    // From here on the limit runs: an interrupt in any step is a time-out.
    auto failed = [&](const base::Error& e) -> std::unexpected<base::Error> {
      // Asked before e is looked at, so a stopped step is reported as a time-out and not as a
      // script failure. A cancelled context takes this path too and differs only in the cause's
      // text.
      if (auto cause = interp.Interrupted()) {
        return base::Failf("javascript transform timed out after {}: {}",
                           base::FormatDuration(limit), cause->message());
      }
      return base::Fail(Failed(e));
    };
    // The script's top-level code already runs here, so it uses up the same limit as the later
    // call of anonymize.
    if (auto r = s.Eval(settings.Code, "transform.js"); !r) return failed(r.error());
    auto fn = s.GetGlobal("anonymize");
    if (!fn) return failed(fn.error());
    if (!s.IsFunction(*fn)) {
      return base::Fail("javascript code must define function anonymize(fields, context)");
    }
    auto field_values = s.ParseJson(FieldsJson(fields, shown));
    if (!field_values) return failed(field_values.error());
    auto context = s.ParseJson(ContextJson(profile_name, settings));
    if (!context) return failed(context.error());

    auto answer = s.Call(*fn, {*field_values, *context});
    if (!answer) return failed(answer.error());
    // Reading rows can run script code, such as getters or toString, so it happens inside the task
    // while the watch is still active.
    return parseJSOutput(s, *answer, fields, shown, 2 * static_cast<int64_t>(shown));
  });
  // An interrupt before the task began ends its first step.
  if (!out && (out.error().message() == kCancelled.message() ||
               out.error().message() == kTimedOut.message())) {
    return base::FailWrap("load faker bridge", out.error());
  }
  return out;
}

}  // namespace velisk::anonymize
