// The detector model of a command: "lite-v1" runs the named-entity sidecar
// beside the rules, "instant-v1" the rules alone.
//
//   auto ner = StartNER(**engine, options.model, options.sensitivity, err, "velisk detect");
//   if (!ner) return fail(ner.error().message());   // unknown model id
//   ... detect; *ner keeps the sidecar running until it goes out of scope
//
// For "lite-v1" the sidecar program and its model folder come from
// VELISK_NER_BIN and VELISK_NER_MODEL, else from where the build put them.
// When the model files are missing or the sidecar does not start, one line
// on err says so ("<command>: … running rules-only") and the engine runs
// without it; that is not an error.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/error.h"
#include "lite/engine.h"
#include "lite/ner/sidecar.h"

namespace velisk::app {

// The default detector model of the commands: the rules alone, until the
// named-entity model keeps the labelled corpus's name cover and
// over-redaction (lite-v1 today lowers the one and raises the other).
inline constexpr const char* kDefaultDetectorModel = "instant-v1";

// The sidecar's threshold for a sensitivity: 0.5 "low", 0.25 "high", else 0.35.
double NERThreshold(const std::string& sensitivity);

// Starts the sidecar for model and attaches its client to engine; nullptr
// for "instant-v1" or when running rules-only. Fails only for a model id
// that is neither: "unknown model \"x\" (want lite-v1 or instant-v1)".
base::Result<std::unique_ptr<lite::SidecarRuntime>> StartNER(lite::Engine& engine,
                                                             const std::string& model,
                                                             const std::string& sensitivity,
                                                             std::FILE* err,
                                                             const std::string& command);

}  // namespace velisk::app
