/*
 * Checks the process-wide reader behind Configure, Read, Available and Close. Configure installs a
 * factory, the first Read that misses the cache loads a back end through it, and later misses
 * reuse that back end. Results are cached by a key made from the picture, so the tests count loads
 * and detector runs to tell a hit from a miss. Because this state is shared by the whole process,
 * the fixture clears the factory after each test. The last test also pins down how Configure and
 * concurrent readers wait for each other.
 */
#include "ocr/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "scripted_backend.h"

namespace velisk::ocr {
namespace {

// A distinct 20 × 20 picture per seed.
image::Image Picture(int seed, int w = 20, int h = 20) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGB);
  for (size_t i = 0; i < img.pix.size(); ++i) img.pix[i] = static_cast<uint8_t>(i * 31 + seed * 7);
  // The pattern above repeats every 256 seeds, so the seed's second byte is stored too; without it
  // pictures 0 and 256 would be identical and the eviction test would see a hit.
  img.pix[0] = static_cast<uint8_t>(seed), img.pix[1] = static_cast<uint8_t>(seed >> 8);
  return img;
}

// Installs a factory of scripted back ends and counts the loads and runs.
struct Counting {
  // The counters are shared with the installed closures, which live on until TearDown, after the
  // test's local Counting object is gone.
  std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  void Install() {
    Configure([loads = loads, runs = runs]() -> base::Result<std::unique_ptr<Backend>> {
      ++*loads;
      auto b = std::make_unique<ScriptedBackend>();
      b->detect = [runs](const std::vector<float>&, int h, int w) {
        ++*runs;
        return base::Result<DetectOutput>(DetectOutput{std::vector<float>(size_t(w) * h), h, w});
      };
      return std::unique_ptr<Backend>(std::move(b));
    });
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override { Configure(nullptr); }
};

TEST_F(EngineTest, OffAndTinyPictures) {
  Configure(nullptr);
  EXPECT_FALSE(Available());
  // A side of 15 is below the minimum, so the answer is an empty list even with no back end; 16 ×
  // 16 is large enough to need one.
  auto tiny = Read(Picture(1, 15, 400));
  ASSERT_TRUE(tiny);
  EXPECT_TRUE((*tiny)->empty());
  auto off = Read(Picture(1, 16, 16));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message(), "ocr: not available");
  EXPECT_TRUE(base::Is(off.error(), ErrNotAvailable));
  Counting c;
  c.Install();
  EXPECT_TRUE(Available());
  EXPECT_TRUE(Read(Picture(1, 16, 16)));
  // The same picture failed earlier while nothing was configured; the one run shows that the
  // failure was not cached.
  EXPECT_EQ(*c.runs, 1);
}

TEST_F(EngineTest, AFailedLoadIsKeptUntilTheNextConfigure) {
  auto calls = std::make_shared<int>(0);
  const base::Error cause("no models here");
  Factory failing = [calls, cause]() -> base::Result<std::unique_ptr<Backend>> {
    ++*calls;
    return base::Fail(cause);
  };
  Configure(failing);
  auto first = Read(Picture(2));
  ASSERT_FALSE(first);
  // The first failure joins the general error with its cause, and base::Is finds both.
  EXPECT_EQ(first.error().message(), "ocr: not available\nno models here");
  EXPECT_TRUE(base::Is(first.error(), ErrNotAvailable));
  EXPECT_TRUE(base::Is(first.error(), cause));
  EXPECT_FALSE(Available());
  auto later = Read(Picture(3));
  ASSERT_FALSE(later);
  // The cause is reported once. Later reads get the general error alone, and the factory is not
  // called again until Configure clears the failure.
  EXPECT_EQ(later.error().message(), "ocr: not available");
  EXPECT_EQ(*calls, 1);
  Configure(failing);
  EXPECT_TRUE(Available());
  EXPECT_FALSE(Read(Picture(3)));
  EXPECT_EQ(*calls, 2);
}

TEST_F(EngineTest, CacheIsFirstInFirstOutOver256Pictures) {
  Counting c;
  c.Install();
  auto a = Read(Picture(0));
  ASSERT_TRUE(a);
  auto again = Read(Picture(0));
  ASSERT_TRUE(again);
  EXPECT_EQ(a->get(), again->get());  // the cached list itself
  EXPECT_EQ(*c.runs, 1);
  // Together with picture 0 this fills the cache to exactly 256 entries.
  for (int i = 1; i <= 255; ++i) ASSERT_TRUE(Read(Picture(i)));
  ASSERT_TRUE(Read(Picture(0)));  // a hit: does not refresh picture 0
  EXPECT_EQ(*c.runs, 256);
  // Eviction goes by insertion, not by last use: a least-recently-used cache would have dropped
  // picture 1 here, because picture 0 was just read.
  ASSERT_TRUE(Read(Picture(256)));  // the 257th evicts picture 0
  ASSERT_TRUE(Read(Picture(1)));    // still cached
  EXPECT_EQ(*c.runs, 257);
  ASSERT_TRUE(Read(Picture(0)));
  EXPECT_EQ(*c.runs, 258);
  EXPECT_EQ(*c.loads, 1);
}

TEST_F(EngineTest, CloseReloadsOnTheNextMissButKeepsTheCache) {
  Counting c;
  c.Install();
  ASSERT_TRUE(Read(Picture(10)));
  Close();
  // A cached picture is answered without a back end, so the load count stays at 1 until picture 11
  // misses.
  ASSERT_TRUE(Read(Picture(10)));
  EXPECT_EQ(*c.loads, 1);
  ASSERT_TRUE(Read(Picture(11)));
  EXPECT_EQ(*c.loads, 2);
}

TEST_F(EngineTest, KeyCoversBoundsAndStoredBytes) {
  const image::Image a = Picture(5);
  image::Image b = a;
  EXPECT_EQ(pixelKey(a), pixelKey(b));
  b.pix.back() ^= 1;
  EXPECT_NE(pixelKey(a), pixelKey(b));
  // Both pictures hold 400 gray pixels, so the sides have to enter the key along with the bytes.
  image::Image wide = image::Image::New(40, 10, image::Kind::kGray);
  image::Image tall = image::Image::New(10, 40, image::Kind::kGray);
  EXPECT_NE(pixelKey(wide), pixelKey(tall));
}

TEST_F(EngineTest, ConfigureWaitsForARunningReadAndReadersDoNotDeadlock) {
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false, release = false;
  Configure([&]() -> base::Result<std::unique_ptr<Backend>> {
    auto b = std::make_unique<ScriptedBackend>();
    b->detect = [&](const std::vector<float>&, int h, int w) {
      std::unique_lock lock(mu);
      inside = true;
      cv.notify_all();
      // The detector holds the read open here until the test sets release, which keeps the back
      // end in use while Configure is called.
      cv.wait(lock, [&] { return release; });
      return base::Result<DetectOutput>(DetectOutput{std::vector<float>(size_t(w) * h), h, w});
    };
    return std::unique_ptr<Backend>(std::move(b));
  });
  auto reader = std::async(std::launch::async, [] { return Read(Picture(40)).has_value(); });
  {
    std::unique_lock lock(mu);
    // Waiting for inside makes sure the read has reached the back end before Configure starts;
    // otherwise Configure could win and the read would fail.
    cv.wait(lock, [&] { return inside; });
  }
  std::atomic<bool> configured{false};
  auto configure = std::async(std::launch::async, [&] {
    Configure(nullptr);
    configured = true;
  });
  // While the read runs, other callers are not blocked by it.
  EXPECT_TRUE(Available());
  // At 15 × 15 this read returns before it needs the blocked detector.
  EXPECT_TRUE(Read(Picture(41, 15, 15)));
  EXPECT_FALSE(configured);
  {
    std::lock_guard lock(mu);
    // The flag changes under the mutex, so the waiting detector cannot test it and then miss the
    // notification.
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(reader.get());
  configure.get();
  EXPECT_TRUE(configured);
  EXPECT_FALSE(Available());

  Counting c;
  c.Install();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // The 160 reads fall on 30 pictures, with the threads' ranges overlapping, so hits and
        // misses race; still, only one load may happen.
        if (Read(Picture(100 + (t * 7 + i) % 30))) ++ok;
        if (i % 7 == 3) (void)Available();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, 160);
  EXPECT_EQ(*c.loads, 1);
}

}  // namespace
}  // namespace velisk::ocr
