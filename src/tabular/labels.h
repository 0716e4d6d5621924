// The 23 built-in column labels: what a column of personal data holds, how
// its header and values are recognised, the default snippet that makes its
// fakes and the type under which its replacements are reported.
//
//   for (const ColumnLabel& l : Labels()) offer(l.ID, l.Type, l.Snippet);
//   const ColumnLabel* email = LabelByID("identifier/email");
//   LabelType("finance/iban") == "ACCOUNT";  LabelType("nope") == "OTHER"
//
// The table is built on first use and read-only afterwards; every pattern
// is RE2.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace velisk::tabular {

struct ColumnLabel {
  std::string ID;    // "category/name", stored in ColumnRule::Label
  std::string Type;  // EMAIL, ID, ACCOUNT, CARD, PHONE, NAME, DATE, ADDRESS, IP or ORG
  // "^(header words)$" against the normalised header (header.h).
  std::shared_ptr<const re2::RE2> HeaderPattern;
  // "^(role words)$" against single header words; only "person/full_name".
  std::shared_ptr<const re2::RE2> RolePattern;
  std::string NamePart;   // "first", "last" or "full": values tested with the name statistics
  std::string Validator;  // a name of the local detector's validator registry, or ""
  // Tested against every value when no validator is named; may be null.
  std::shared_ptr<const re2::RE2> ValuePattern;
  bool StrongValue = false;  // a value-pattern hit labels a column on its own
  std::string Snippet;       // the default snippet of such columns
  std::string OutType;       // "date" for birth dates, else ""
};

// The labels in their fixed order; on equal scores the earlier one wins.
const std::vector<ColumnLabel>& Labels();

// The first label with exactly that ID, or nullptr.
const ColumnLabel* LabelByID(std::string_view id);

// The label's Type, or "OTHER" when no label has that ID.
std::string LabelType(std::string_view id);

}  // namespace velisk::tabular
