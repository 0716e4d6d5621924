// Generators kept for reuse. Making a generator starts an interpreter and
// loads the whole generator script (well over 100 ms); reseeding one clears
// every value and hint of its last use, so a reseeded generator gives what
// a new one with that seed would. A pool hands each caller a generator of
// its own and takes it back when the lease ends.
//
//   auto gen = pool.Acquire(seed);          // Result<GeneratorPool::Lease>
//   auto v = (*gen)->ResolveTemplate(...);  // only this caller uses it
//   // the lease's end returns it to the pool
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "synthetic/generator.h"

namespace velisk::engine {

class GeneratorPool {
 public:
  // Generators beyond this many idle ones are dropped when returned.
  static constexpr size_t kMaxIdle = 4;

  class Lease {
   public:
    Lease(GeneratorPool* pool, std::unique_ptr<synthetic::Generator> gen)
        : pool_(pool), gen_(std::move(gen)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = default;
    ~Lease();
    synthetic::Generator* operator->() const { return gen_.get(); }
    synthetic::Generator& operator*() const { return *gen_; }

   private:
    GeneratorPool* pool_;
    std::unique_ptr<synthetic::Generator> gen_;
  };

  // An idle generator reseeded with seed (0: from the clock), or a new one.
  // Errors are those of synthetic::Generator::New and Reseed.
  base::Result<Lease> Acquire(int64_t seed);
  // Makes one generator ahead of the first Acquire.
  base::Status Warm();

 private:
  void Return(std::unique_ptr<synthetic::Generator> gen);

  std::mutex mu_;
  std::vector<std::unique_ptr<synthetic::Generator>> idle_;
};

}  // namespace velisk::engine
