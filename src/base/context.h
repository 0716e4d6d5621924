// Cancellation, deadlines and request-scoped values, shared across threads.
//
// A Context is a cheap handle; copies see the same state. Children are
// cancelled with their parent. Typical use:
//
//   auto [ctx, cancel] = WithTimeout(Background(), std::chrono::seconds(5));
//   while (!ctx.Done()) { ... }
//   if (auto err = ctx.Err()) return Fail(*err);   // "context deadline exceeded"
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"

namespace velisk::base {

extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // True once cancelled or past its deadline.
  bool Done() const;
  // ErrCanceled or ErrDeadlineExceeded once done, else nothing.
  std::optional<Error> Err() const;
  // The cause given to the cancel that ended it (defaults to Err()).
  std::optional<Error> Cause() const;
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until done or the time-out passes; returns Done().
  bool WaitFor(Clock::duration timeout) const;
  // Blocks until done.
  void Wait() const;

  // Runs fn once, when the context ends (at once if it already has). fn runs
  // on the cancelling thread and must not block. Returns an id for Unregister.
  uint64_t OnDone(std::function<void()> fn) const;
  void Unregister(uint64_t id) const;

  // The value stored under key by WithValue on this context or an ancestor.
  const std::any* Value(const std::string& key) const;

  struct State;

 private:
  friend Context Background();
  friend std::pair<Context, std::function<void()>> WithCancel(const Context&);
  friend std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context&);
  friend std::pair<Context, std::function<void()>> WithDeadline(const Context&, Clock::time_point);
  friend Context WithValue(const Context&, std::string, std::any);
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// The root context: never done.
Context Background();

// A child that ends when the returned function is called or the parent ends.
std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
// As WithCancel; the function's error becomes Cause().
std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context& parent);
// A child that also ends at the deadline with ErrDeadlineExceeded.
std::pair<Context, std::function<void()>> WithDeadline(const Context& parent,
                                                      Context::Clock::time_point deadline);
std::pair<Context, std::function<void()>> WithTimeout(const Context& parent,
                                                     Context::Clock::duration timeout);
// A child carrying one value.
Context WithValue(const Context& parent, std::string key, std::any value);

}  // namespace velisk::base
