// Dictionaries: named original -> replacement lists of one user, and the PII
// field catalog of an organisation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"

namespace velisk::store {

struct Dictionary {
  std::string ID{};
  int64_t UserID = 0;
  int64_t OrgID = 0;
  std::string Name{};
  bool IsDefault = false;
  int64_t EntryCount = 0;  // counted when read
  base::Time CreatedAt{};
  base::Time UpdatedAt{};
};

struct DictionaryEntry {
  int64_t ID = 0;
  std::string DictionaryID{};
  std::string Original{};
  std::string Replacement{};
  std::string SourceDocumentID{};
  std::string SourceFile{};
  base::Time CreatedAt{};
  base::Time UpdatedAt{};
};

struct DictionaryWithEntries {
  Dictionary Dict{};
  std::vector<DictionaryEntry> Entries{};
};

struct PIIFieldCatalogEntry {
  std::string ID{};
  int64_t OrgID = 0;
  std::string Label{};
  std::string Type{};
  std::string Locale{};
  std::string Description{};
  bool IsSystem = false;
  int64_t SortOrder = 0;
  base::Time CreatedAt{};
  base::Time UpdatedAt{};
};

// The 45 built-in PII field types, in insertion order.
const std::vector<PIIFieldCatalogEntry>& BuiltinPIIFields();
// Upper-case letters, digits and underscores, at least one.
bool ValidPIIType(std::string_view type);

base::OrderedJson ToJson(const Dictionary& d);
base::OrderedJson ToJson(const DictionaryEntry& e);
base::OrderedJson ToJson(const DictionaryWithEntries& d);
base::OrderedJson ToJson(const PIIFieldCatalogEntry& e);

}  // namespace velisk::store
