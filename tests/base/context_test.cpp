#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace velisk::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelSeenFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Background());
  std::atomic<bool> woke{false};
  std::thread waiter([&, c = ctx] {
    c.Wait();
    woke = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke);
  cancel();
  waiter.join();
  EXPECT_TRUE(woke);
  ASSERT_TRUE(ctx.Err());
  EXPECT_EQ(ctx.Err()->message(), "context canceled");
  EXPECT_TRUE(Is(*ctx.Err(), ErrCanceled));
}

TEST(Context, DeadlineEndsWaitsAndChildren) {
  // Taken before the deadline is set, so a slow start cannot eat into it.
  auto start = std::chrono::steady_clock::now();
  auto [ctx, cancel] = WithTimeout(Background(), 30ms);
  auto [child, child_cancel] = WithCancel(ctx);
  std::promise<void> hook;
  child.OnDone([&] { hook.set_value(); });
  std::thread waiter([c = child] { c.Wait(); });
  waiter.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
  ASSERT_TRUE(child.Err());
  EXPECT_EQ(child.Err()->message(), "context deadline exceeded");
  // The timer thread cancels, so hooks registered on children run too.
  EXPECT_EQ(hook.get_future().wait_for(1min), std::future_status::ready);
  child_cancel();
  cancel();
}

TEST(Context, CauseValuesAndWaitForTimeout) {
  auto [ctx, cancel] = WithCancelCause(WithValue(Background(), "user", std::string("1")));
  EXPECT_FALSE(ctx.WaitFor(5ms));
  cancel(Error("shutting down"));
  EXPECT_EQ(ctx.Err()->message(), "context canceled");
  EXPECT_EQ(ctx.Cause()->message(), "shutting down");
  ASSERT_NE(ctx.Value("user"), nullptr);
  EXPECT_EQ(std::any_cast<std::string>(*ctx.Value("user")), "1");
  EXPECT_EQ(ctx.Value("other"), nullptr);
  // A child made after the parent ended is born done.
  auto [late, late_cancel] = WithCancel(ctx);
  EXPECT_TRUE(late.Done());
  late_cancel();
}

// Done() reads a flag rather than the state under its lock: it must agree
// with Err() whichever way the context ended, also through its parents.
TEST(Context, DoneAgreesWithErr) {
  auto [live, live_cancel] = WithCancel(Background());
  auto [ended, ended_cancel] = WithCancel(Background());
  auto [child, child_cancel] = WithCancel(ended);  // ends with its parent
  auto value = WithValue(child, "k", 1);
  ended_cancel();
  auto [late, late_cancel] = WithCancel(ended);  // born done
  auto [past, past_cancel] = WithDeadline(live, std::chrono::steady_clock::now() - 1s);
  auto [caused, caused_cancel] = WithCancelCause(live);
  caused_cancel(Error("stop"));
  const struct {
    const char* name;
    Context ctx;
    const char* err;  // nullptr: not done
  } cases[] = {
      {"background", Background(), nullptr},
      {"live", live, nullptr},
      {"cancelled", ended, "context canceled"},
      {"child of cancelled", child, "context canceled"},
      {"value below cancelled", value, "context canceled"},
      {"made after cancel", late, "context canceled"},
      {"past deadline", past, "context deadline exceeded"},
      {"cancelled with cause", caused, "context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ctx.Done(), c.err != nullptr);
    ASSERT_EQ(c.ctx.Err().has_value(), c.err != nullptr);
    if (c.err) EXPECT_EQ(c.ctx.Err()->message(), c.err);
  }
  live_cancel();
  child_cancel();
  late_cancel();
  past_cancel();
}

// Threads poll a context, its child and a value below it while another
// cancels: whoever sees Done() must also see the error.
TEST(Context, PollersSeeTheErrorOnceDone) {
  for (int round = 0; round < 200; ++round) {
    auto [ctx, cancel] = WithCancelCause(Background());
    auto [child, child_cancel] = WithCancel(ctx);
    auto value = WithValue(child, "k", 1);
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> pollers;
    for (const Context& c : {ctx, child, value}) {
      pollers.emplace_back([&, c] {
        while (!go) {
        }
        while (true) {
          const bool done = c.Done();
          const auto err = c.Err();
          if (!done) continue;
          if (!err || err->message() != "context canceled") ++bad;
          break;
        }
      });
    }
    go = true;
    cancel(Error("why"));
    for (auto& t : pollers) t.join();
    EXPECT_EQ(bad.load(), 0) << "round " << round;
    child_cancel();
  }
}

}  // namespace
}  // namespace velisk::base
