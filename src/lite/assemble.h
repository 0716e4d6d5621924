// Assembly: turns the final findings of one text into replacement mappings
// (a redaction mark or numbered placeholders) or, for synthetic replacement,
// into entities. Pure functions of their arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lite/core/finding.h"

namespace velisk::lite {

struct MappingOut {
  std::string Type;
  std::string Original;
  std::string Replacement;
  std::string Generator;  // never set by Assemble
};

struct PartOut {
  std::string Role;
  std::string Original;
  std::string Transform;
};

struct EntityOut {
  std::string ID;  // "NAME_1"
  std::string Type;
  std::string Locale;
  std::string Generator;
  std::vector<PartOut> Parts;
};

struct Result {
  std::vector<MappingOut> Mappings;
  std::vector<EntityOut> Entities;
};

// mode "redaction": one "[REDACTED]" mapping per distinct text; "synthetic":
// entities for synthetic values; anything else: numbered placeholders, one
// per distinct text, shared by every finding of one name cluster. Mappings
// whose text does not occur in text are dropped.
Result Assemble(std::string_view text, const std::vector<Finding>& findings,
                std::string_view mode, std::string_view locale);

// Drops mappings whose Original is empty, equals its Replacement or does not
// occur in text.
std::vector<MappingOut> selfCheck(std::string_view text, std::vector<MappingOut> mappings);

// Entities (and year-shift mappings) for synthetic replacement.
Result assembleSynthetic(std::string_view text, const std::vector<Finding>& findings,
                         std::string_view locale);

}  // namespace velisk::lite
