// An embedded JavaScript interpreter (ES2022) on its own worker thread.
//
// A JavaScript context belongs to the thread that made it, so every
// Interpreter owns one worker thread and runs everything on it. Callers post
// a task with Do(); the task gets a Scope, the only way to touch script
// values, and Do() blocks until the task has run:
//
//   auto vm = Interpreter::New();
//   auto sum = (*vm)->Do([](Scope& s) -> base::Result<double> {
//     auto fn = s.Eval("(a, b) => a + b");
//     if (!fn) return base::Fail(fn.error());
//     auto r = s.Call(*fn, {s.Number(1), s.Number(2)});
//     if (!r) return base::Fail(r.error());
//     return s.ToNumber(*r);
//   });
//
// Values live as long as the task that made them; Keep() turns one into a
// Persistent handle that lives as long as the interpreter. Several calls in
// one task run back to back with nobody else in between.
//
// Interrupt() (any thread) stops the running script and is sticky: every
// later call fails with the same cause. The memory cap bounds what the
// interpreter's own runtime holds, by the engine's count: its collected heap
// and the malloc memory its values own (array elements, string characters,
// buffers), measured after each collection and every 10 ms of a task.
// Memory of other threads or interpreters never counts. A script that
// exceeds the cap fails with ErrOutOfMemory and the interpreter stays usable.
// With a time limit, a task still running past it is stopped (checked every
// 10 ms) and fails with ErrTimeLimit; the interpreter stays usable too.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace velisk::js {

// "script interrupted": the cause when Interrupt() was given none.
extern const base::Error ErrInterrupted;
// "script out of memory": the script heap reached the interpreter's cap.
extern const base::Error ErrOutOfMemory;
// "script ran past its time limit": a task took longer than Options allow.
extern const base::Error ErrTimeLimit;

struct Options {
  // Upper bound in bytes of the memory the interpreter's scripts hold.
  size_t memory_limit = size_t{512} << 20;
  // Longest time one task (one Do) may run; zero: no limit.
  std::chrono::nanoseconds time_limit{0};
};

// A script compiled once per process and run in any number of interpreters.
// Compilation happens on first use, in the first interpreter that runs it.
class CompiledScript {
 public:
  // source must outlive the object (typically an embedded constant).
  CompiledScript(std::string_view name, std::string_view source);
  ~CompiledScript();
  CompiledScript(const CompiledScript&) = delete;
  CompiledScript& operator=(const CompiledScript&) = delete;

  std::string_view name() const { return name_; }
  std::string_view source() const { return source_; }
  // True once the compiled form exists.
  bool Compiled() const;

  struct Cache;

 private:
  friend class Scope;
  std::string name_;
  std::string_view source_;
  std::unique_ptr<Cache> cache_;
};

// A script value; valid only inside the task (Scope) that produced it.
class Value {
 public:
  Value() = default;

 private:
  friend class Scope;
  explicit Value(uint32_t slot) : slot_(slot) {}
  uint32_t slot_ = 0;  // slot 0 is undefined
};

// A script value kept alive across tasks, for the life of its interpreter.
class Persistent {
 public:
  Persistent() = default;
  bool valid() const { return id_ != 0; }

 private:
  friend class Scope;
  explicit Persistent(uint32_t id) : id_(id) {}
  uint32_t id_ = 0;
};

class Interpreter;

// Access to the interpreter from inside a task. Every script error comes back
// as an error whose text is the exception's string form ("Error: boom").
class Scope {
 public:
  // Compiles and runs source as a global script; the completion value.
  base::Result<Value> Eval(std::string_view source, std::string_view filename = "<eval>");
  // Runs a script compiled once per process.
  base::Result<Value> Run(CompiledScript& script);

  Value Global();
  base::Result<Value> GetGlobal(std::string_view name) { return Get(Global(), name); }
  base::Status SetGlobal(std::string_view name, Value v) { return Set(Global(), name, v); }
  base::Result<Value> Get(Value object, std::string_view name);
  base::Status Set(Value object, std::string_view name, Value v);

  Value Undefined() { return Value(0); }
  Value Null();
  Value Bool(bool b);
  Value Number(double d);
  // Invalid UTF-8 becomes U+FFFD.
  Value String(std::string_view utf8);
  base::Result<Value> ParseJson(std::string_view json);
  Value NewObject();

  // Calls fn with `this` undefined.
  base::Result<Value> Call(Value fn, std::span<const Value> args);
  base::Result<Value> Call(Value fn, std::initializer_list<Value> args) {
    return Call(fn, std::span<const Value>(args.begin(), args.size()));
  }

  bool IsUndefined(Value v);
  bool IsNull(Value v);
  bool IsNullish(Value v) { return IsUndefined(v) || IsNull(v); }
  bool IsFunction(Value v);
  bool IsString(Value v);
  // The script's String(v), in UTF-8 (lone surrogates become U+FFFD).
  base::Result<std::string> ToString(Value v);
  // The script's truth value.
  bool ToBool(Value v);
  base::Result<double> ToNumber(Value v);
  // JSON.stringify(v); "undefined" for values JSON cannot hold.
  base::Result<std::string> ToJson(Value v);

  Persistent Keep(Value v);
  Value Restore(Persistent p);

  // Bytes in use by the script heap.
  size_t HeapBytes();
  // Runs a full garbage collection.
  void CollectGarbage();

  struct Impl;

 private:
  friend class Interpreter;
  explicit Scope(Impl* impl) : impl_(impl) {}
  Impl* impl_;
};

class Interpreter {
 public:
  // Starts the worker thread and makes the context there.
  static base::Result<std::unique_ptr<Interpreter>> New(const Options& options = {});
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs fn(Scope&) on the worker thread and returns its result. Tasks run one
  // at a time in the order posted. Called from inside a task, runs inline.
  // After Interrupt(), fn does not run and the result is the interrupt cause
  // when fn returns a base::Result or base::Status, else a default value.
  template <class F>
  auto Do(F&& fn) -> std::invoke_result_t<F, Scope&> {
    using R = std::invoke_result_t<F, Scope&>;
    std::optional<R> out;
    std::optional<base::Error> stopped;
    RunTask([&](Scope& s) { out.emplace(fn(s)); }, &stopped);
    if (!out) {
      if constexpr (IsExpected<R>::value) {
        return R(std::unexpected<base::Error>(*stopped));
      } else {
        return R{};
      }
    }
    return std::move(*out);
  }

  // Stops the running script, if any, and fails every later call with cause.
  // Safe from any thread; the first cause wins.
  void Interrupt(base::Error cause = ErrInterrupted);
  // The cause of Interrupt(), once called.
  std::optional<base::Error> Interrupted() const;

  struct Impl;

 private:
  template <class T>
  struct IsExpected : std::false_type {};
  template <class T, class E>
  struct IsExpected<std::expected<T, E>> : std::true_type {};

  explicit Interpreter(std::unique_ptr<Impl> impl);
  void RunTask(const std::function<void(Scope&)>& task, std::optional<base::Error>* stopped);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velisk::js
