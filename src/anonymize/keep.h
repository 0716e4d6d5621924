// Keep rules: detections that are not personal data and stay in the
// document. Public bodies (ministries, courts, agencies), their web
// addresses and the acronyms a text introduces for them are kept, and so are
// capitalised role words of contracts and forms ("Director general") that a
// detector flagged as a person's name. A kept mapping is stored and shown but
// never applied; pairs the user defined are never marked.
//
//   markKept(mappings, text, scores);              // sets Kept, never clears it
//   markPublicEntities(text, entities, mappings, scores);   // a model reply
//
// The score map (risk.h) tells which values the local detector itself
// reported: a name is a role word only then.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anonymize/mapping.h"
#include "anonymize/risk.h"
#include "lite/lexicon/publicbody.h"

namespace velisk::anonymize {

// Whether the value is public for its type: "ORG" a public body or one of
// the acronyms; "URL" a public body's address; any other type only when the
// value is a bare lower-case web address of a public body.
bool publicKind(std::string_view type, std::string_view value,
                const std::set<std::string>& acronyms);

// Sets Kept on public values and on NAME role words of the text (in place).
void markKept(std::vector<Mapping>& mappings, std::string_view text, const ScoreMap& scores);
// As markKept, with the text's public-body acronyms already found.
void markKept(std::vector<Mapping>& mappings, std::string_view text, const ScoreMap& scores,
              const std::set<std::string>& acronyms);

// The NAME originals that are role words in this text.
std::set<std::string> roleNames(std::string_view text, const std::vector<std::string>& names,
                                const ScoreMap& scores);

// Whether an entity of a model reply is kept: an ORG or URL (or one made by
// "company.name" or "internet.url") with a public part keeps, any other type
// never does; nothing (leave it as the model gave it) for an ORG or URL
// without a public part.
std::optional<bool> publicEntityKeep(std::string_view type, std::string_view generator,
                                     const std::vector<std::string_view>& originals,
                                     const std::set<std::string>& acronyms);

// The keep rules on a model reply: each entity's Keep by publicEntityKeep,
// then markKept on its mappings. Entity is any record with `Type`,
// `Generator`, `Keep` and `Parts` (each with `Original`).
template <class Entity>
void markPublicEntities(std::string_view text, std::vector<Entity>& entities,
                        std::vector<Mapping>& mappings, const ScoreMap& scores);

// Steps of roleNames, exposed for their own tests.
std::string withoutAddresses(std::string_view text);
bool proseCased(std::string_view prose);
struct WordCounts {
  std::unordered_map<std::string, int64_t> lower, capital;  // by lower-case form
};
WordCounts wordCases(std::string_view prose);
bool roleShaped(std::string_view prose, std::string_view name, const WordCounts& counts);
bool sentenceStarts(std::string_view prose, const std::vector<std::string>& words);

template <class Entity>
void markPublicEntities(std::string_view text, std::vector<Entity>& entities,
                        std::vector<Mapping>& mappings, const ScoreMap& scores) {
  const std::set<std::string> acronyms = lite::PublicAcronymsIn(text);
  for (Entity& e : entities) {
    std::vector<std::string_view> originals;
    for (const auto& p : e.Parts) originals.push_back(p.Original);
    if (auto keep = publicEntityKeep(e.Type, e.Generator, originals, acronyms)) e.Keep = *keep;
  }
  markKept(mappings, text, scores, acronyms);
}

}  // namespace velisk::anonymize
