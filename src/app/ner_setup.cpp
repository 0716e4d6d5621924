/*
 * Decides whether a command's engine gets a named-entity sidecar, starts it and connects the two.
 * An unknown model id is the only error; a missing model folder or a failed start is reported on
 * err and yields a null handle, which callers must accept as success.
 */
#include "app/ner_setup.h"

#include <cstdlib>

#include "base/context.h"
#include "lite/ner/assets.h"
#include "lite/ner/ner_client.h"

namespace velisk::app {
namespace {

// A variable that is set but empty counts as unset, so the built-in path is used.
std::string FromEnv(const char* env, const char* built) {
  const char* v = std::getenv(env);
  return v != nullptr && *v != '\0' ? v : built;
}

}  // namespace

double NERThreshold(const std::string& sensitivity) {
  if (sensitivity == "low") return 0.5;
  if (sensitivity == "high") return 0.25;
  return 0.35;
}

base::Result<std::unique_ptr<lite::SidecarRuntime>> StartNER(lite::Engine& engine,
                                                             const std::string& model,
                                                             const std::string& sensitivity,
                                                             std::FILE* err,
                                                             const std::string& command) {
  if (!lite::IsLiteModelID(model)) {
    return base::Fail("unknown model \"" + model + "\" (want " + lite::kLiteModelID + " or " +
                      lite::kInstantModelID + ")");
  }
  if (model == lite::kInstantModelID) return nullptr;
  const std::string dir = FromEnv("VELISK_NER_MODEL", VELISK_DEFAULT_NER_MODEL);
  if (!lite::NERAssetsPresent(dir)) {
    std::fprintf(err, "%s: named-entity model not found in %s; running rules-only\n",
                 command.c_str(), dir.c_str());
    return nullptr;
  }
  // One value serves both the sidecar and its client, so the two cannot disagree on the cut-off.
  const double threshold = NERThreshold(sensitivity);
  auto rt = lite::StartSidecar(base::Background(),
                               FromEnv("VELISK_NER_BIN", VELISK_DEFAULT_NER_BIN), dir, threshold);
  if (!rt) {
    std::fprintf(err, "%s: lite: NER sidecar unavailable; running rules-only: %s\n",
                 command.c_str(), rt.error().what());
    return nullptr;
  }
  // The client is built from the sidecar's address, so this must come before the handle is moved
  // out below. The caller has to hold that handle for as long as the engine detects.
  engine.AttachNER(
      std::make_shared<lite::NERClient>(lite::NewNERClient((*rt)->BaseURL(), threshold)));
  return std::move(*rt);
}

}  // namespace velisk::app
