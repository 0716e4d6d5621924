/*
 * Carries cancellation, deadlines and keyed values down a tree of shared states. A child holds its
 * parent strongly, while the parent reaches the child only through a callback with a weak pointer,
 * so an unused child can be freed. Ending a state records its error once, wakes the waiters and
 * runs its callbacks, which end the children in turn. One detached timer thread ends states at
 * their deadlines; readers also check the clock, so a late timer does not hide an expired
 * deadline.
 */
#include "base/context.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velisk::base {

const Error ErrCanceled = Error::Fixed("context canceled");
const Error ErrDeadlineExceeded = Error::Fixed("context deadline exceeded");

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;
  std::string key;
  std::any value;
  bool has_value = false;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::optional<Error> err;
  std::optional<Error> cause;
  // Set, with release, once err is: Done() reads it without taking mu, and
  // err never changes after.
  std::atomic<bool> ended{false};
  // Starts at 1, so that 0 can mean "no callback" in parent_hook and in the result of OnDone.
  uint64_t next_id = 1;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t parent_hook = 0;

  ~State() {
    // Removes the hook of a child dropped without being cancelled. Erasing an id that is already
    // gone, after the parent ended or Detach ran, does nothing.
    if (parent && parent_hook) {
      std::lock_guard lock(parent->mu);
      parent->callbacks.erase(parent_hook);
    }
  }

  void Cancel(const Error& e, const Error& why) {
    std::map<uint64_t, std::function<void()>> run;
    {
      std::lock_guard lock(mu);
      // The first end wins: a deadline passing after a cancel changes neither err nor cause.
      if (err) return;
      err = e;
      cause = why;
      ended.store(true, std::memory_order_release);
      // Taken out under the lock but run after it is released, since a callback may lock mu again,
      // as the ones from NewChild do.
      run.swap(callbacks);
    }
    cv.notify_all();
    for (auto& [id, fn] : run) fn();
  }
};

namespace {

// One thread that cancels contexts when their deadlines pass.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* timer = new DeadlineTimer();  // lives for the process
    return *timer;
  }

  void Add(Context::Clock::time_point when, std::weak_ptr<Context::State> state) {
    {
      std::lock_guard lock(mu_);
      queue_.emplace(when, std::move(state));
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    // After each wait the loop looks at the front of the queue again, because a nearer deadline
    // may have been added: if it waits for 10 s and one at 3 s arrives, it wakes and waits for
    // that one.
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto it = queue_.begin();
      if (Context::Clock::now() < it->first) {
        cv_.wait_until(lock, it->first);
        continue;
      }
      auto state = it->second.lock();
      queue_.erase(it);
      if (state) {
        // Cancel runs callbacks that may call Add, which needs mu_. The shared_ptr keeps the state
        // alive meanwhile.
        lock.unlock();
        state->Cancel(ErrDeadlineExceeded, ErrDeadlineExceeded);
        lock.lock();
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Context::Clock::time_point, std::weak_ptr<Context::State>> queue_;
  bool started_ = false;
};

std::shared_ptr<Context::State> NewChild(const std::shared_ptr<Context::State>& parent) {
  auto child = std::make_shared<Context::State>();
  child->parent = parent;
  if (parent) {
    child->deadline = parent->deadline;
    std::weak_ptr<Context::State> weak = child;
    std::unique_lock lock(parent->mu);
    // A parent that has ended has already taken its callbacks, so a hook would not run; the child
    // is ended here directly, with copies made under the lock. Its parent_hook stays 0.
    if (parent->err) {
      Error e = *parent->err, c = *parent->cause;
      lock.unlock();
      child->Cancel(e, c);
    } else {
      uint64_t id = parent->next_id++;
      // The raw parent pointer is valid whenever weak.lock() succeeds, because a living child
      // holds its parent.
      parent->callbacks.emplace(id, [weak, p = parent.get()] {
        if (auto c = weak.lock()) {
          std::lock_guard plock(p->mu);
          c->Cancel(*p->err, *p->cause);
        }
      });
      child->parent_hook = id;
    }
  }
  return child;
}

// Detaches a cancelled child from its parent so long-lived parents do not
// collect callbacks of finished children.
void Detach(const std::shared_ptr<Context::State>& s) {
  if (s->parent && s->parent_hook) {
    std::lock_guard lock(s->parent->mu);
    s->parent->callbacks.erase(s->parent_hook);
  }
}

}  // namespace

// Both read the flag rather than take the lock: callers ask often, between
// short steps of work.
bool Context::Done() const {
  if (!state_) return false;
  if (state_->ended.load(std::memory_order_acquire)) return true;
  return state_->deadline && Clock::now() >= *state_->deadline;
}

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  if (state_->ended.load(std::memory_order_acquire)) return state_->err;
  if (state_->deadline && Clock::now() >= *state_->deadline) return ErrDeadlineExceeded;
  return std::nullopt;
}

std::optional<Error> Context::Cause() const {
  if (!state_) return std::nullopt;
  {
    std::lock_guard lock(state_->mu);
    if (state_->cause) return state_->cause;
  }
  return Err();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

bool Context::WaitFor(Clock::duration timeout) const {
  if (!state_) return false;
  auto until = Clock::now() + timeout;
  // Waits for the nearer of the two: a timeout of 5 s with 2 s left to the deadline ends after 2
  // s, and Done then reports true by the clock.
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  std::unique_lock lock(state_->mu);
  state_->cv.wait_until(lock, until, [&] { return state_->err.has_value(); });
  lock.unlock();
  return Done();
}

void Context::Wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mu);
  if (state_->deadline) {
    state_->cv.wait_until(lock, *state_->deadline, [&] { return state_->err.has_value(); });
  } else {
    state_->cv.wait(lock, [&] { return state_->err.has_value(); });
  }
}

uint64_t Context::OnDone(std::function<void()> fn) const {
  if (!state_) return 0;
  std::unique_lock lock(state_->mu);
  // An ended context runs fn at once on the caller's thread; otherwise fn runs on the thread that
  // ends the context.
  if (state_->err) {
    lock.unlock();
    fn();
    return 0;
  }
  uint64_t id = state_->next_id++;
  state_->callbacks.emplace(id, std::move(fn));
  return id;
}

void Context::Unregister(uint64_t id) const {
  if (!state_ || id == 0) return;
  std::lock_guard lock(state_->mu);
  state_->callbacks.erase(id);
}

const std::any* Context::Value(const std::string& key) const {
  // The nearest match wins, so a child's value hides the parent's under the same key. The pointer
  // goes into the state and is valid only while something keeps that state alive.
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->has_value && s->key == key) return &s->value;
  }
  return nullptr;
}

Context Background() { return Context(std::make_shared<Context::State>()); }

std::pair<Context, std::function<void()>> WithCancel(const Context& parent) {
  auto child = NewChild(parent.state_);
  // Held weakly, so keeping the cancel function does not keep the context alive; once the state is
  // gone, calling it does nothing.
  std::weak_ptr<Context::State> weak = child;
  return {Context(child), [weak] {
            if (auto s = weak.lock()) {
              s->Cancel(ErrCanceled, ErrCanceled);
              Detach(s);
            }
          }};
}

std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context& parent) {
  auto child = NewChild(parent.state_);
  std::weak_ptr<Context::State> weak = child;
  return {Context(child), [weak](Error cause) {
            if (auto s = weak.lock()) {
              // Err still gives ErrCanceled; the given error shows only through Cause.
              s->Cancel(ErrCanceled, cause);
              Detach(s);
            }
          }};
}

std::pair<Context, std::function<void()>> WithDeadline(const Context& parent,
                                                      Context::Clock::time_point deadline) {
  auto child = NewChild(parent.state_);
  // A child can only shorten the inherited deadline: with the parent at 10 s, asking for 30 s
  // keeps 10 s.
  if (!child->deadline || deadline < *child->deadline) child->deadline = deadline;
  DeadlineTimer::Get().Add(*child->deadline, child);
  std::weak_ptr<Context::State> weak = child;
  return {Context(child), [weak] {
            if (auto s = weak.lock()) {
              s->Cancel(ErrCanceled, ErrCanceled);
              Detach(s);
            }
          }};
}

std::pair<Context, std::function<void()>> WithTimeout(const Context& parent,
                                                     Context::Clock::duration timeout) {
  return WithDeadline(parent, Context::Clock::now() + timeout);
}

Context WithValue(const Context& parent, std::string key, std::any value) {
  auto child = NewChild(parent.state_);
  child->key = std::move(key);
  child->value = std::move(value);
  child->has_value = true;
  return Context(child);
}

}  // namespace velisk::base
