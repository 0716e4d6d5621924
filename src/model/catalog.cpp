/*
 * Holds the model list in one static vector and gives callers a const view of it. The list starts
 * without URLs; FillCatalog passes the compiled-in JSON to LoadSources, which checks each catalog
 * entry and then writes the URLs in place. Until a load succeeds, the URLs are empty. The legacy
 * tables and the effort functions are plain lookups that leave the list untouched.
 */
#include "model/catalog.h"

#include <fmt/format.h>

namespace velisk::model {

namespace {
// Only LoadSources writes through this reference. It changes fields but not the number or order of
// entries, so pointers from CatalogByID stay valid.
std::vector<ModelDef>& MutableCatalog() {
  static std::vector<ModelDef> catalog = {
      {"velisk-local-llm-small", "Local LLM (Small)",
       "Smallest, fastest model for everyday PII anonymization (~2.9 GB)", "~2.9 GB", "~2B", "",
       "velisk-local-llm-small.gguf", "", "velisk-local-llm-small-mmproj.gguf", true},
      {"velisk-local-llm-medium", "Local LLM (Medium)",
       "Fast, compact model for everyday PII anonymization (~5 GB)", "~5.0 GB", "~4B", "",
       "velisk-local-llm-medium.gguf", "", "velisk-local-llm-medium-mmproj.gguf", false},
      {"velisk-local-llm-large", "Local LLM (Large)",
       "Higher quality, encoder-free unified model (~7.1 GB)", "~7.1 GB", "12B", "",
       "velisk-local-llm-large.gguf", "", "", false},
  };
  return catalog;
}
}  // namespace

base::OrderedJson ToJson(const ModelDef& m) {
  base::OrderedJson j = {{"id", m.id},
                         {"name", m.name},
                         {"description", m.description},
                         {"size", m.size},
                         {"parameters", m.parameters},
                         {"model_url", m.model_url},
                         {"model_file", m.model_file}};
  if (!m.mmproj_url.empty()) j["mmproj_url"] = m.mmproj_url;
  if (!m.mmproj_file.empty()) j["mmproj_file"] = m.mmproj_file;
  j["is_default"] = m.is_default;
  return j;
}

const std::vector<ModelDef>& Catalog() { return MutableCatalog(); }

const ModelDef* CatalogByID(std::string_view id) {
  for (const ModelDef& m : Catalog()) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// Each pair is the old id, then today's id; the second must match a ModelDef id, or CatalogByID
// finds nothing for the translated one.
const std::vector<std::pair<std::string, std::string>>& LegacyModelIDs() {
  static const std::vector<std::pair<std::string, std::string>> ids = {
      {"gemma-4-e2b", "velisk-local-llm-small"},
      {"gemma-4-e4b", "velisk-local-llm-medium"},
      {"gemma-4-12b", "velisk-local-llm-large"},
  };
  return ids;
}

const std::vector<std::pair<std::string, std::string>>& LegacyModelFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"gemma-4-E2B-it-Q4_K_M.gguf", "velisk-local-llm-small.gguf"},
      {"mmproj-e2b-F16.gguf", "velisk-local-llm-small-mmproj.gguf"},
      {"gemma-4-E4B-it-Q4_K_M.gguf", "velisk-local-llm-medium.gguf"},
      {"mmproj-F16.gguf", "velisk-local-llm-medium-mmproj.gguf"},
      {"gemma-4-12b-it-Q4_K_M.gguf", "velisk-local-llm-large.gguf"},
  };
  return files;
}

// One exact, case-sensitive step: "gemma-4-e4b" gives "velisk-local-llm-medium". An unknown id
// comes back as it is, so a following CatalogByID can still return nullptr.
std::string CanonicalModelID(std::string_view id) {
  for (const auto& [old_id, now] : LegacyModelIDs()) {
    if (old_id == id) return now;
  }
  return std::string(id);
}

base::Status LoadSources(std::string_view text) {
  auto j = base::ParseJson(text);
  if (!j) return base::Failf("model: parse sources.json: {}", j.error().message());
  // Stays null when the text is not an object or has no "models" object; the loop below then
  // reports the first catalog entry as missing.
  const base::Json* models = nullptr;
  if (j->is_object()) {
    if (auto it = j->find("models"); it != j->end() && it->is_object()) models = &*it;
  }
  // Check everything before changing anything.
  std::vector<std::pair<std::string, std::string>> urls;
  for (const ModelDef& m : Catalog()) {
    if (models == nullptr || !models->contains(m.id)) {
      return base::Failf("model: sources.json missing entry for {:?}", m.id);
    }
    auto it = models->find(m.id);
    std::string model_url = base::GetString(*it, "model_url");
    if (model_url.empty()) return base::Failf("model: sources.json entry {:?} has no model_url", m.id);
    std::string mmproj_url;
    // Asked for only where the catalog names a projector file; otherwise the URL stays empty even
    // if the text has one.
    if (!m.mmproj_file.empty()) {
      mmproj_url = base::GetString(*it, "mmproj_url");
      if (mmproj_url.empty()) {
        return base::Failf("model: sources.json entry {:?} has no mmproj_url but catalog expects one", m.id);
      }
    }
    urls.emplace_back(std::move(model_url), std::move(mmproj_url));
  }
  // urls was filled in catalog order, so index i means the same model in both.
  auto& catalog = MutableCatalog();
  for (size_t i = 0; i < catalog.size(); ++i) {
    catalog[i].model_url = urls[i].first;
    catalog[i].mmproj_url = urls[i].second;
  }
  return base::Ok();
}

base::Status FillCatalog() { return LoadSources(kSourcesJSON); }

bool ValidReasoningEffort(std::string_view e) {
  return e.empty() || e == "off" || e == "low" || e == "medium" || e == "high";
}

// "low", the empty word and unknown words share 512, the same value as
// llama::kDefaultReasoningBudget; telling an unknown word apart is left to ValidReasoningEffort.
int64_t ReasoningBudgetTokens(std::string_view e) {
  if (e == "off") return 0;
  if (e == "medium") return 2048;
  if (e == "high") return 8192;
  return 512;
}

std::string OpenAIReasoningEffort(std::string_view e) {
  if (e == "low" || e == "medium" || e == "high") return std::string(e);
  if (e == "off") return "minimal";
  return {};
}

}  // namespace velisk::model
