// One generator per test binary: making one runs the whole script, so the
// tests share it and reseed it where they need a fresh start.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "synthetic/entity.h"
#include "synthetic/generator.h"

namespace velisk::synthetic {

inline Generator& SharedGenerator() {
  static std::unique_ptr<Generator> g = [] {
    auto made = Generator::New(7);
    if (!made) ADD_FAILURE() << made.error().message();
    return made ? std::move(*made) : nullptr;
  }();
  return *g;
}

// A fresh start: the given seed, empty caches, default controls.
inline Generator& FreshGenerator(int64_t seed = 7) {
  Generator& g = SharedGenerator();
  EXPECT_TRUE(g.Reseed(seed));
  g.SetControl(Control());
  return g;
}

inline Part P(std::string original, std::string transform = "") {
  Part p;
  p.Original = std::move(original);
  p.Transform = std::move(transform);
  return p;
}

inline Entity E(std::string id, std::string type, std::string locale, std::vector<Part> parts,
                bool keep = false) {
  Entity e;
  e.ID = std::move(id);
  e.Type = std::move(type);
  e.Locale = std::move(locale);
  e.Parts = std::move(parts);
  e.Keep = keep;
  return e;
}

}  // namespace velisk::synthetic
