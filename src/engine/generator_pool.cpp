/*
 * Lends generators from idle_ and takes them back. mu_ is held only while the list changes; making
 * and reseeding run outside it, so a slow start does not block other callers.
 */
#include "engine/generator_pool.h"

namespace velisk::engine {

// A moved-from lease has an empty gen_, so each generator goes back once. The pool must outlive
// its leases.
GeneratorPool::Lease::~Lease() {
  if (pool_ != nullptr && gen_) pool_->Return(std::move(gen_));
}

base::Result<GeneratorPool::Lease> GeneratorPool::Acquire(int64_t seed) {
  std::unique_ptr<synthetic::Generator> gen;
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      gen = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!gen) {
    auto made = synthetic::Generator::New(seed);
    if (!made) return base::Fail(made.error());
    return Lease(this, std::move(*made));
  }
  // A generator that fails to reseed is destroyed here instead of going back to the pool.
  if (auto st = gen->Reseed(seed); !st) return base::Fail(st.error());
  return Lease(this, std::move(gen));
}

base::Status GeneratorPool::Warm() {
  auto made = synthetic::Generator::New(1);
  if (!made) return base::Fail(made.error());
  Return(std::move(*made));
  return base::Ok();
}

void GeneratorPool::Return(std::unique_ptr<synthetic::Generator> gen) {
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(gen));
}

}  // namespace velisk::engine
