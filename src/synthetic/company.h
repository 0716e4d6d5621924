// Company spellings: organisation entities that spell one company in
// different ways ("Acme Widgets S.A.", "ACME WIDGETS", "AcmeWidgetsSA") are
// merged into one entity carrying all their mentions, so the whole group
// gets one fake company.
//
//   auto merged = MergeCompanySpellings(entities);  // the input is untouched
//
// Spellings are compared on a key: the name folded to lower-case letters and
// digits, trailing legal forms (S.A., GmbH, Ltd., S.A. de C.V.) removed.
// Pure functions; any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "synthetic/entity.h"

namespace velisk::synthetic {

// Whether an entity's effective generator is "company.name".
bool isCompanyEntity(const Entity& e);

struct companyKey {
  std::string core;                // words before the legal forms, joined
  size_t words = 0;                // number of words in core
  std::vector<std::string> glued;  // one-word names: cores with a glued legal form cut off
  std::string plain;               // every word, joined with single spaces
};

companyKey companyKeyOf(std::string_view name);
bool sameCompany(const companyKey& a, const companyKey& b);

// The merge. Each merged entity keeps the id, type, locale and generator of
// its first spelling, and Keep only when every merged spelling had it; a
// mention text is stored once. An entity whose mentions match two companies
// is split between them, and its unmatched mentions stay as a new company.
std::vector<Entity> MergeCompanySpellings(const std::vector<Entity>& entities);

}  // namespace velisk::synthetic
