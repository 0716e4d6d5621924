/*
 * Keeps one OCR engine for the process and answers repeated pictures from a cache. Read hashes the
 * picture and looks it up, and on a miss loads the engine if needed, runs it under the run lock
 * and stores the result under the state lock. The state lock is free while the pipeline runs, so
 * cached pictures can still be served meanwhile.
 */
#include "ocr/engine.h"

#include <openssl/evp.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "base/log.h"

namespace velisk::ocr {

const base::Error ErrNotAvailable = base::Error::Fixed("ocr: not available");

namespace {

constexpr size_t kCacheSize = 256;
constexpr int kMinSide = 16;

using Key = std::array<unsigned char, 32>;

// The cache and order hold the same keys, each once; order lists them oldest first for eviction.
struct State {
  std::mutex runLock;
  std::mutex stateLock;
  // Guarded by stateLock.
  Factory factory;
  std::unique_ptr<OCR> engine;
  std::optional<base::Error> loadError;
  std::map<Key, Lines> cache;
  std::deque<Key> order;
};

State& state() {
  static State s;
  return s;
}

std::string Took(std::chrono::steady_clock::duration d) {
  return std::to_string(std::chrono::duration<double, std::milli>(d).count()) + "ms";
}

// The loaded engine, loading it when needed. Needs the run lock; takes the
// state lock for the whole load.
base::Result<OCR*> engine() {
  State& s = state();
  std::lock_guard lock(s.stateLock);
  // The pointer stays valid after the state lock is released only because the caller holds the run
  // lock, which Configure and Close also need before they destroy the engine.
  if (s.engine) return s.engine.get();
  if (!s.factory) return base::Fail(ErrNotAvailable);
  if (s.loadError) return base::Fail(*s.loadError);
  const auto start = std::chrono::steady_clock::now();
  auto backend = s.factory();
  // A null back end counts as a failure like an error does, and is kept so that later reads do not
  // retry the load.
  if (!backend || *backend == nullptr) {
    const base::Error cause =
        backend ? base::Error("factory returned no back end") : backend.error();
    s.loadError = base::Join(ErrNotAvailable, cause);
    base::log::Warn("ocr: models failed to load", {{"err", cause.message()}});
    return base::Fail(*s.loadError);
  }
  s.engine = OCR::New(std::move(*backend));
  base::log::Info("ocr: models loaded", {{"took", Took(std::chrono::steady_clock::now() - start)}});
  return s.engine.get();
}

}  // namespace

Key pixelKey(const image::Image& img) {
  unsigned char bounds[16] = {};
  // The size is hashed too, because a 20 × 40 and a 40 × 20 picture can have identical pixel
  // bytes.
  const uint32_t fields[4] = {0, 0, static_cast<uint32_t>(img.width),
                              static_cast<uint32_t>(img.height)};
  for (int f = 0; f < 4; ++f) {
    for (int b = 0; b < 4; ++b)
      bounds[f * 4 + b] = static_cast<unsigned char>(fields[f] >> (8 * b));
  }
  Key key{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, bounds, sizeof bounds);
  EVP_DigestUpdate(ctx, img.pix.data(), img.pix.size());
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, key.data(), &n);
  EVP_MD_CTX_free(ctx);
  return key;
}

void Configure(Factory factory) {
  State& s = state();
  // Waits for a running pipeline to finish, so the engine is never closed in the middle of a read.
  std::lock_guard run(s.runLock);
  std::lock_guard lock(s.stateLock);
  if (s.engine) s.engine->Close();
  s.engine.reset();
  s.factory = std::move(factory);
  s.loadError.reset();
  s.cache.clear();
  s.order.clear();
}

bool Available() {
  State& s = state();
  std::lock_guard lock(s.stateLock);
  return s.factory && !s.loadError;
}

void Close() {
  State& s = state();
  std::lock_guard run(s.runLock);
  std::lock_guard lock(s.stateLock);
  if (s.engine) s.engine->Close();
  s.engine.reset();
}

base::Result<Lines> Read(const image::Image& img) {
  static const Lines kNone = std::make_shared<const std::vector<Result>>();
  if (img.width < kMinSide || img.height < kMinSide) return kNone;
  State& s = state();
  const Key key = pixelKey(img);
  {
    std::lock_guard lock(s.stateLock);
    if (auto it = s.cache.find(key); it != s.cache.end()) return it->second;
  }
  // An early exit that spares the conversion. The answer can change before the run lock is taken,
  // so engine() checks again.
  if (!Available()) return base::Fail(ErrNotAvailable);
  // Converted before taking the run lock, so that other readers are not held up by it.
  const Image converted = FromImage(img);
  base::Result<std::vector<Result>> lines;
  std::chrono::steady_clock::duration took{};
  {
    std::lock_guard run(s.runLock);
    auto ocr = engine();
    if (!ocr) return base::Fail(ocr.error());
    const auto start = std::chrono::steady_clock::now();
    lines = (*ocr)->Run(converted);
    took = std::chrono::steady_clock::now() - start;
  }
  if (!lines) return base::Fail(lines.error());
  base::log::Debug(
      "ocr: read",
      {{"w", converted.W}, {"h", converted.H}, {"lines", lines->size()}, {"took", Took(took)}});
  auto shared = std::make_shared<const std::vector<Result>>(std::move(*lines));
  std::lock_guard lock(s.stateLock);
  // Another thread may have stored the same picture while this one ran. Pushing the key again
  // would put it in order twice, and evicting the first copy would drop an entry still listed.
  if (auto it = s.cache.find(key); it != s.cache.end()) return shared;
  s.cache.emplace(key, shared);
  s.order.push_back(key);
  while (s.order.size() > kCacheSize) {
    s.cache.erase(s.order.front());
    s.order.pop_front();
  }
  return shared;
}

}  // namespace velisk::ocr
