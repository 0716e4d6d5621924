// The "js" method: a user script's function anonymize(fields, context)
// turns the pairs of a document into new ones, in a fresh interpreter that
// holds the generator bridge veliskFaker and no eval.
//
//   JSTransformSettings js{.Code = std::string(DefaultJSTransformScript()), .Seed = 42};
//   auto pairs = RunJSTransform(ctx, mappings, "my profile", js);
//   if (!pairs) return base::FailWrap("js transform", pairs.error());
//
// The script sees fields [{index, type, original, replacement}, …] and
// context {profileName, seed, locale, method: "js"}, and answers rows
// [{original, replacement[, type]}, …]. Each field comes back once: from the
// first usable row for its original, else with its own replacement ("[TYPE]"
// when that is empty). Fields beyond kJSTransformMaxFields are not shown to
// the script and come back the same way, so no detected value is lost.
//
// Untrusted ground: the script's size, the fields shown, the rows accepted,
// the running time (counted from the script's start: loading the bridge does
// not count) and the interpreter's memory are all bounded. Errors (no
// pairs with any of them):
//   "javascript code exceeds maximum size of 100000 bytes"   (no interpreter is made)
//   "load faker bridge: …"
//   "javascript transform failed: …"                        (the script, or the call)
//   "javascript code must define function anonymize(fields, context)"
//   "javascript transform timed out after 2s: javascript transform timed out"
//   "javascript transform timed out after 2s: context cancelled"
//   "javascript transform returned null or undefined"
//   "javascript transform must return an array"
//   "javascript transform returned 30 items, max allowed is 20"
//   "javascript transform returned invalid row at index 3"
// A script over the memory cap fails "javascript transform failed: script out
// of memory".
//
// Every call owns its interpreter and its watch thread, and joins the thread
// before the interpreter goes; calls share nothing and may run in parallel.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/mapping.h"
#include "base/context.h"
#include "base/error.h"

namespace velisk::anonymize {

inline constexpr size_t kJSTransformMaxCode = 100000;  // bytes
inline constexpr size_t kJSTransformMaxFields = 10000;
inline constexpr std::chrono::milliseconds kJSTransformTimeLimit{2000};
inline constexpr size_t kJSTransformMemoryLimit = size_t{256} << 20;

struct JSTransformSettings {
  std::string Code{};
  int64_t Seed = 0;                              // 0: the bridge is not reseeded
  std::string Locale{};                          // empty: the bridge's locale is not set
  std::chrono::milliseconds TimeLimit{0};        // 0: kJSTransformTimeLimit
  size_t MemoryLimit = kJSTransformMemoryLimit;  // bytes the script may hold
};

// The script used when a profile or a template action has none: each field
// gets a synthetic value of its type through veliskFaker.generate ("[TYPE]"
// for types without a generator).
std::string_view DefaultJSTransformScript();

// Runs settings.Code on fields; cancelling ctx interrupts the script. The
// result holds every field's original (see above); pairs carry no generator
// text and risk 0.
base::Result<std::vector<Mapping>> RunJSTransform(const base::Context& ctx,
                                                  const std::vector<Mapping>& fields,
                                                  std::string_view profile_name,
                                                  const JSTransformSettings& settings);

}  // namespace velisk::anonymize
