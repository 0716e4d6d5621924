// The local LLMs on offer: the built-in catalog of three downloadable models,
// the tables that map ids and file names of earlier releases to today's, and
// the reasoning-effort words.
//
//   if (auto st = FillCatalog(); !st) { fatal(st.error()) }   // once, at start-up
//   const ModelDef* m = CatalogByID(CanonicalModelID(stored_id));
//   if (m == nullptr) m = &Catalog().front();
//
// The catalog is written only by FillCatalog, before other threads run, and
// is read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace velisk::model {

struct ModelDef {
  std::string id;
  std::string name;
  std::string description;
  std::string size;
  std::string parameters;
  std::string model_url;   // set by FillCatalog
  std::string model_file;
  std::string mmproj_url;  // set by FillCatalog; empty without a projector
  std::string mmproj_file;
  bool is_default = false;
};

// The JSON form for the front end ("mmproj_url"/"mmproj_file" left out when empty).
base::OrderedJson ToJson(const ModelDef& m);

const std::vector<ModelDef>& Catalog();
// The entry with exactly this id, or nullptr.
const ModelDef* CatalogByID(std::string_view id);
// The catalog id for an id stored by an earlier release, else id itself.
std::string CanonicalModelID(std::string_view id);

// The compiled-in "sources.json".
extern const char* const kSourcesJSON;
// Fills the catalog's URLs from a sources text; the errors name what is
// missing ("model: sources.json missing entry for …").
base::Status LoadSources(std::string_view text);
// LoadSources(kSourcesJSON).
base::Status FillCatalog();

// Earlier file names in the models folder and today's names.
const std::vector<std::pair<std::string, std::string>>& LegacyModelFiles();
const std::vector<std::pair<std::string, std::string>>& LegacyModelIDs();

// "", "off", "low", "medium", "high".
bool ValidReasoningEffort(std::string_view effort);
// llama-server's budget: off 0, medium 2048, high 8192, else 512.
int64_t ReasoningBudgetTokens(std::string_view effort);
// The word for remote endpoints: low/medium/high, "off" -> "minimal", else "".
std::string OpenAIReasoningEffort(std::string_view effort);

// The size and SHA-256 (lower-case hex) a downloaded file must have.
struct FilePin {
  int64_t size = 0;
  std::string sha256;
  bool known() const { return size > 0 && sha256.size() == 64; }
};
// The pin of a catalog file name; nullopt for other files. A catalog file
// whose pin is not known (known() false) is never downloaded.
std::optional<FilePin> PinFor(std::string_view file_name);

}  // namespace velisk::model
