// E-mail owners and segments: which person's shape explains an address's
// local part (so the fake address follows that person's fake name), and
// three lists the script consults: the name words of the plan's persons,
// the local-part segments of its addresses and its public-body domains.
//
//   auto owner = emailOwner("jean.dupont", shapes);  // Jean Dupont, score 12
//   if (owner) gen.setEmailOwner(emailId, locale, owner->id, emailTokensJSON(*owner));
//
// Scores: a segment equal to a given name, surname or second surname counts
// 3, a middle name 2, a particle 0, an initial 1; the total is doubled, plus
// 1 when a segment abbreviates the given name; an owner needs more than 5.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "synthetic/entity.h"
#include "synthetic/name_form.h"

namespace velisk::synthetic {

struct emailToken {
  std::string key;
  std::string role;
  int i = -1;      // the person token whose fake stands for key, or -1
  int piece = -1;  // the hyphen part of that fake, or -1 for the whole
  std::string s;   // a borrowed surname's whole key
};

// Whether an entity is an e-mail address (generator "internet.email", or no
// generator and type EMAIL).
bool isEmailEntity(const Entity& e);

// The trimmed address up to its last "@"; "" without one or when it is first.
std::string emailLocalOf(std::string_view address);
// The local part cut at "+", "-", ".", "_" and ASCII digits, each piece as
// its emailKey; empty keys dropped.
std::vector<std::string> emailSegments(std::string_view local);

std::vector<emailToken> emailTokens(const personShape& shape);
std::string emailTokensJSON(const std::vector<emailToken>& tokens);

struct Score {
  int score = 0;
  bool ok = false;
};

Score ownerScore(std::string_view local, const personShape& shape);
// The segment cut into initials and whole token keys; not ok when no whole
// key can be used.
Score splitScore(std::string_view segment, const std::vector<emailToken>& tokens);

// The best-scoring shape above 5 (the earlier on ties).
const personShape* emailOwner(std::string_view local,
                              const std::vector<const personShape*>& shapes);

struct Borrowing {
  const personShape* owner = nullptr;
  std::vector<emailToken> tokens;  // the owner's own, then the borrowed ones
};
// An owner whose address joins the person's given name to a surname another
// person of the plan bears (a spouse's or maiden name); exactly one or none.
std::optional<Borrowing> emailOwnerBorrowing(std::string_view local,
                                             const std::vector<const personShape*>& shapes);

// The local part without role words ("info.jean.dupont" -> "jean.dupont");
// "" when none was dropped or none is left.
std::string nameSegmentsOnly(std::string_view local,
                             const std::function<bool(std::string_view)>& isRoleWord);

std::string avoidNamesJSON(const std::vector<Entity>& entities);
std::string emailSegmentsJSON(const std::vector<Entity>& entities);
std::string publicDomainsJSON(const std::vector<Entity>& entities);

}  // namespace velisk::synthetic
