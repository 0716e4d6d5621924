#include "js/interpreter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace velisk::js {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Interpreter> NewVm(Options opt = {}) {
  auto vm = Interpreter::New(opt);
  EXPECT_TRUE(vm.has_value()) << vm.error().message();
  return std::move(*vm);
}

// Evaluates source and returns its string form, or the error text.
std::string EvalText(Interpreter& vm, std::string_view source) {
  auto r = vm.Do([&](Scope& s) -> base::Result<std::string> {
    auto v = s.Eval(source);
    if (!v) return base::Fail(v.error());
    return s.ToString(*v);
  });
  return r ? *r : "error: " + r.error().message();
}

// What the generator script and the column snippets rely on.
TEST(Interpreter, EngineCapabilities) {
  auto vm = NewVm();
  struct Case {
    const char* source;
    const char* want;
  } cases[] = {
      {"'\\u00e9'.normalize('NFD').length", "2"},
      {"'e\\u0301'.normalize('NFC') === '\\u00e9'", "true"},
      {"'\\ufb01'.normalize('NFKD')", "fi"},
      {"/^\\p{Lu}\\p{Ll}+$/u.test('\\u00c9mile')", "true"},
      {"/\\p{Lu}/u.test('\\u00e9')", "false"},
      {"Math.imul(0x01000193, 0x811c9dc5) >>> 0", "84696351"},
      {"[1, 2, 3].map((x) => x * 2).join()", "2,4,6"},
      {"class A { #x = 1; get x() { return this.#x; } }; new A().x", "1"},
      {"[1, [2, [3]]].flat(Infinity).at(-1)", "3"},
      {"'a-b-c'.replaceAll('-', '+')", "a+b+c"},
      {"Object.fromEntries([['k', 5]]).k ?? 0", "5"},
      {"new Intl.DateTimeFormat('en', {timeZone: 'UTC'}).format(0).length > 0", "true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EvalText(*vm, c.source), c.want) << c.source;
  }
}

TEST(Interpreter, BusyLoopStopsOnInterrupt) {
  auto vm = NewVm();
  std::chrono::steady_clock::time_point fired;
  std::thread timer([&] {
    std::this_thread::sleep_for(50ms);
    fired = std::chrono::steady_clock::now();
    vm->Interrupt(base::Error("time limit exceeded"));
  });
  std::string got = EvalText(*vm, "for (;;) {}");
  auto stopped = std::chrono::steady_clock::now();
  timer.join();
  EXPECT_EQ(got, "error: time limit exceeded");
  // Promptly, not at some later check: far below the run time of a test.
  EXPECT_LT(stopped - fired, 10s);
  // Sticky: the interpreter refuses every later call with the same cause.
  EXPECT_EQ(EvalText(*vm, "1 + 1"), "error: time limit exceeded");
  ASSERT_TRUE(vm->Interrupted());
  auto st = vm->Do([](Scope&) -> base::Status { return base::Ok(); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "time limit exceeded");
}

TEST(Interpreter, InterruptWithoutCauseAndCatchBlocks) {
  auto vm = NewVm();
  std::thread timer([&] {
    std::this_thread::sleep_for(30ms);
    vm->Interrupt();
  });
  // A script cannot swallow the interrupt with try/catch.
  auto r = vm->Do([](Scope& s) { return s.Eval("for (;;) { try { for (;;) {} } catch (e) {} }"); });
  timer.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), ErrInterrupted));
}

TEST(Interpreter, TasksPastTheTimeLimitFailAndTheVmLivesOn) {
  // Room enough for the plain tasks below on a loaded machine.
  auto vm = NewVm({.time_limit = 250ms});
  // Endless loops end however slow the machine, try/catch or not; a task
  // that goes on calling after the limit gets the same error at once.
  for (std::string_view loop : {"for (;;) {}", "for (;;) { try { for (;;) {} } catch (e) {} }",
                                "(function f() { for (;;) f.x = 1; })()"}) {
    EXPECT_EQ(EvalText(*vm, loop), "error: script ran past its time limit") << loop;
  }
  auto twice = vm->Do([](Scope& s) -> base::Result<Value> {
    auto first = s.Eval("for (;;) {}");
    EXPECT_TRUE(!first && base::Is(first.error(), ErrTimeLimit));
    return s.Eval("1 + 1");
  });
  ASSERT_FALSE(twice);
  EXPECT_TRUE(base::Is(twice.error(), ErrTimeLimit)) << twice.error().message();
  // Not sticky: the next task has a limit of its own.
  EXPECT_EQ(EvalText(*vm, "6 * 7"), "42");
  EXPECT_FALSE(vm->Interrupted());
}

TEST(Interpreter, AllocationOverTheCapFailsAndTheVmLivesOn) {
  auto vm = NewVm({.memory_limit = size_t{64} << 20});
  const char* hogs[] = {
      "(() => { const a = []; for (;;) a.push({x: [1, 2, 3], y: 'v' + a.length}); })()",
      "(() => { const s = []; for (let i = 0; ; i++) s.push(new Array(100000).fill(i)); })()",
      "(() => { const s = []; for (let i = 0; ; i++) s.push('ab'.repeat(1e6) + i); })()",
      "(() => { const s = []; for (;;) s.push(new Uint8Array(1 << 24).fill(7)); })()",
  };
  for (const char* hog : hogs) {
    std::string got = EvalText(*vm, hog);
    EXPECT_EQ(got, "error: script out of memory") << hog;
    vm->Do([](Scope& s) { s.CollectGarbage(); return 0; });
    EXPECT_EQ(EvalText(*vm, "[1, 2].length"), "2");
  }
}

// The cap counts what this interpreter holds, not what the process holds:
// another thread takes 500 MB while a script that stays well under its own
// 64 MB cap, but collects many times, runs.
TEST(Interpreter, OtherThreadsMemoryDoesNotCount) {
  auto vm = NewVm({.memory_limit = size_t{64} << 20});
  std::promise<void> take, taken, release;
  std::thread other([&] {
    take.get_future().wait();
    std::vector<char> block(size_t{500} << 20, 1);
    taken.set_value();
    release.get_future().wait();
  });
  auto got = vm->Do([&](Scope& s) -> base::Result<std::string> {
    s.CollectGarbage();
    take.set_value();
    taken.get_future().wait();
    auto v = s.Eval(R"((() => {
      const rows = [];
      for (let i = 0; i < 200000; i++) rows.push({id: i, name: 'name ' + i});
      const recent = [];
      for (let i = 0; i < 200; i++) {
        const s = ('x' + i).repeat(1 << 18);
        s.indexOf('q');  // makes the characters exist
        recent[i % 8] = s;
      }
      return rows.length + ' ' + recent.length;
    })())");
    if (!v) return base::Fail(v.error());
    return s.ToString(*v);
  });
  release.set_value();
  other.join();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, "200000 8");
}

// Scripts that grow without end fail within reach of the cap, by the
// memory they hold however it is held, and the interpreter goes on.
TEST(Interpreter, MemoryBombsStopNearTheCap) {
  constexpr size_t kCap = size_t{64} << 20;
  auto vm = NewVm({.memory_limit = kCap});
  struct Case {
    const char* source;
    const char* want;
  } cases[] = {
      {"new Array(1e9).fill(0).length", "error: script out of memory"},
      {"Array.from({length: 1e9}, (_, i) => i).length", "error: script out of memory"},
      {"(() => { const a = []; for (let i = 0; i < 1e9; i++) a[i] = i; })()",
       "error: script out of memory"},
      {"(() => { const a = []; for (let i = 0; i < 1e9; i++) a.push({i}); })()",
       "error: script out of memory"},
      {"(() => { const a = []; for (;;) a.push(new Float64Array(1 << 20)); })()",
       "error: script out of memory"},
      // Doubling a string that is read each time (so its characters exist).
      {"(() => { let s = 'x'; for (;;) { s += s; s.indexOf('y'); } })()",
       "error: script out of memory"},
      // Doubling without reading builds only a tree of pieces, until the
      // length limit.
      {"(() => { let s = 'ab'; for (;;) s += s; })()",
       "error: InternalError: allocation size overflow"},
  };
  auto peak = [] {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<size_t>(ru.ru_maxrss) << 10;
  };
  size_t before = peak();
  for (const Case& c : cases) {
    EXPECT_EQ(EvalText(*vm, c.source), c.want) << c.source;
    EXPECT_EQ(EvalText(*vm, "[1, 2].length"), "2") << c.source;
  }
  // The process's peak grew by a few caps at most (none of these would stop
  // short of gigabytes on its own). Sanitizers' shadow memory would count too.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak() - before, 8 * kCap);
#endif
}

TEST(Interpreter, ErrorsCarryTheExceptionText) {
  auto vm = NewVm();
  struct Case {
    const char* source;
    const char* want;
  } cases[] = {
      {"throw new Error('boom')", "error: Error: boom"},
      {"throw 'plain'", "error: plain"},
      {"nope()", "error: ReferenceError: nope is not defined"},
      {"function f() { f(); } f()", "error: InternalError: too much recursion"},
      {"let = ;", "error: SyntaxError: expected expression, got ';'"},
  };
  for (const auto& c : cases) EXPECT_EQ(EvalText(*vm, c.source), c.want) << c.source;
}

TEST(Interpreter, GlobalsCallsAndConversions) {
  auto vm = NewVm();
  auto r = vm->Do([](Scope& s) -> base::Result<std::string> {
    auto obj = s.ParseJson(R"({"name": "Ana", "n": 2})");
    if (!obj) return base::Fail(obj.error());
    if (auto st = s.SetGlobal("input", *obj); !st) return base::Fail(st.error());
    auto fn = s.Eval("(function (word, times, o) { 'use strict'; return this === undefined && typeof word === 'string' ? "
                     "word.repeat(times) + '|' + input.name + o.n : 'bad'; })");
    if (!fn) return base::Fail(fn.error());
    auto out = s.Call(*fn, {s.String("ab"), s.Number(2), *obj});
    if (!out) return base::Fail(out.error());
    return s.ToString(*out);
  });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "abab|Ana2");

  // Replacing a global is seen by code that reads it afterwards.
  auto replaced = vm->Do([](Scope& s) -> base::Result<std::string> {
    if (auto st = s.SetGlobal("input", s.String("other")); !st) return base::Fail(st.error());
    auto v = s.Eval("typeof input + ':' + input");
    if (!v) return base::Fail(v.error());
    return s.ToString(*v);
  });
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, "string:other");
}

TEST(Interpreter, StringsRoundTripThroughUtf8) {
  auto vm = NewVm();
  auto r = vm->Do([](Scope& s) -> base::Result<std::vector<std::string>> {
    std::vector<std::string> out;
    auto echo = s.Eval("(x) => x");
    if (!echo) return base::Fail(echo.error());
    for (std::string_view in : {std::string_view("Ña\xe2\x80\xa8 😀"), std::string_view("a\xff" "b")}) {
      auto v = s.Call(*echo, {s.String(in)});
      if (!v) return base::Fail(v.error());
      auto t = s.ToString(*v);
      if (!t) return base::Fail(t.error());
      out.push_back(*t);
    }
    auto lone = s.Eval("'x\\ud800y'");
    auto t = s.ToString(*lone);
    out.push_back(*t);
    auto json = s.ToJson(*s.ParseJson(R"({"k":["é",1,null]})"));
    out.push_back(*json);
    return out;
  });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)[0], "Ña\xe2\x80\xa8 😀");
  EXPECT_EQ((*r)[1], "a\xef\xbf\xbd" "b");
  EXPECT_EQ((*r)[2], "x\xef\xbf\xbdy");
  EXPECT_EQ((*r)[3], R"({"k":["é",1,null]})");
}

TEST(Interpreter, PersistentValuesOutliveTheirTask) {
  auto vm = NewVm();
  auto kept = vm->Do([](Scope& s) -> base::Result<Persistent> {
    auto fn = s.Eval("let count = 0; () => ++count");
    if (!fn) return base::Fail(fn.error());
    return s.Keep(*fn);
  });
  ASSERT_TRUE(kept);
  for (int want = 1; want <= 3; ++want) {
    vm->Do([](Scope& s) { s.CollectGarbage(); return 0; });
    auto n = vm->Do([&](Scope& s) -> base::Result<double> {
      auto v = s.Call(s.Restore(*kept), {});
      if (!v) return base::Fail(v.error());
      return s.ToNumber(*v);
    });
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, want);
  }
}

TEST(Interpreter, CompiledScriptIsSharedByInterpreters) {
  static const char kSource[] = "var shared = (() => { let n = 0; return { next: () => ++n }; })(); shared.next();";
  CompiledScript script("shared.js", kSource);
  std::vector<std::unique_ptr<Interpreter>> vms;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) vms.push_back(NewVm());
  EXPECT_FALSE(script.Compiled());
  std::vector<std::string> got(vms.size());
  for (size_t i = 0; i < vms.size(); ++i) {
    threads.emplace_back([&, i] {
      got[i] = *vms[i]->Do([&](Scope& s) -> base::Result<std::string> {
        auto r = s.Run(script);
        if (!r) return "error: " + r.error().message();
        auto again = s.Eval("shared.next()");
        return s.ToString(*again);
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(script.Compiled());
  for (const auto& g : got) EXPECT_EQ(g, "2");
}

TEST(Interpreter, NestedDoRunsInline) {
  auto vm = NewVm();
  auto r = vm->Do([&](Scope& s) -> base::Result<std::string> {
    if (auto st = s.SetGlobal("v", s.Number(7)); !st) return base::Fail(st.error());
    return vm->Do([](Scope& inner) -> base::Result<std::string> {
      auto v = inner.Eval("v * 6");
      if (!v) return base::Fail(v.error());
      return inner.ToString(*v);
    });
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "42");
}

}  // namespace
}  // namespace velisk::js
