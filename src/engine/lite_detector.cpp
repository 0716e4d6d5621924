/*
 * Runs the local engine over text and turns its findings into the reply records that a model's
 * answer also uses. One path answers a chunk by itself: detect, assemble, convert, attach scores.
 * The other path comes after a model: it gathers what the reply covers or keeps, scans the full
 * text in pieces, and appends the findings left over as extra entities. Both take their settings
 * from the same config step, so field rules act alike in each. A last helper flattens entities and
 * mappings into one replacement list.
 */
#include "engine/lite_detector.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "anonymize/chunk.h"
#include "anonymize/unicode.h"
#include "base/log.h"
#include "engine/cover_index.h"
#include "engine/elapsed.h"
#include "engine/service.h"
#include "synthetic/company.h"

namespace velisk::engine {
namespace {

using anonymize::normWS;

// The views point at string literals, so a pointer to a row's target stays valid for the whole run
// of the program.
struct TargetRow {
  std::string_view type;
  LiteUnionTarget target;
};
constexpr TargetRow kTargets[] = {{"NAME", {"person.name", "fullName"}},
                                  {"EMAIL", {"internet.email", "email"}},
                                  {"PHONE", {"phone.number", "phoneNumber"}},
                                  {"ADDRESS", {"location.address", "streetAddress"}},
                                  {"ID", {"id.value", "samePattern"}},
                                  {"IBAN", {"finance.iban", "iban"}},
                                  {"CARD", {"finance.creditCard", "creditCardNumber"}},
                                  {"ACCOUNT", {"finance.account", "samePattern"}},
                                  {"ORG", {"company.name", "name"}},
                                  {"URL", {"internet.url", "url"}},
                                  {"IP", {"internet.ip", "ip"}}};

// The profile's field rules as include and exclude types.
void applyFieldFilter(const modelRunParams& params, lite::Config& cfg) {
  // With no rules, or no catalog to resolve them, the filter lists stay empty.
  if (params.PIIFields.empty() || params.PIICatalog.empty()) return;
  std::unordered_map<std::string, std::string> types;
  // When two catalog entries share an ID, the later one decides the type.
  for (const PIIFieldCatalogEntry& e : params.PIICatalog) types[e.ID] = e.Type;
  for (const PIIFieldRule& r : params.PIIFields) {
    auto it = types.find(r.CatalogID);
    // A rule whose catalog entry is unknown or has no type is dropped without an error. A state
    // other than "exclude" or "include" adds nothing either.
    if (it == types.end() || it->second.empty()) continue;
    if (r.State == "exclude") cfg.ExcludeTypes.push_back(it->second);
    if (r.State == "include") cfg.IncludeTypes.push_back(it->second);
  }
}

std::string First(const std::vector<std::string>& list) { return list.empty() ? "" : list.front(); }

}  // namespace

const base::Error ErrLLMGenNeedsModel = base::Error::Fixed(
    "the LLM Generation method requires an LLM model; select an LLM or change the profile method");

// The type is compared byte for byte, so "name" finds no row although "NAME" does. Callers must
// handle nullptr.
const LiteUnionTarget* liteUnionTarget(std::string_view findingType) {
  for (const TargetRow& row : kTargets) {
    if (row.type == findingType) return &row.target;
  }
  return nullptr;
}

lite::Config LiteDetector::config(const modelRunParams& params) const {
  lite::Config cfg;
  cfg.Threshold = Threshold;
  cfg.Sensitivity = Sensitivity;
  applyFieldFilter(params, cfg);
  return cfg;
}

base::Result<modelResponse> LiteDetector::DetectChunk(const base::Context& ctx,
                                                      const modelRunParams& params,
                                                      std::string_view chunk, int part) const {
  // Refused before any detection runs, because this mode needs replacements written by a model.
  if (params.Mode == kLLMGen) return base::Fail(ErrLLMGenNeedsModel);
  const lite::Config cfg = config(params);
  auto findings = Engine->Detect(ctx, chunk, cfg);
  if (!findings) return base::Fail(findings.error());
  std::string locale = First(Engine->LanguageOf(chunk));
  // The language identified in the chunk wins; the caller's hint serves only when the engine names
  // none.
  if (locale.empty()) locale = params.LocaleHint;
  lite::Result assembled = lite::Assemble(chunk, *findings, params.Mode, locale);
  anonymize::ScoreMap scores = anonymize::findingScores({}, *findings);
  // Parts count from 1. Scanning the name with the first part alone keeps its findings from being
  // repeated in the reply for each further chunk.
  if (part == 1) {
    auto [named, found] = detectFilename(ctx, params.BaseName, params.Mode, cfg);
    // A failed or empty scan of the name gives no result here, so the chunk's own findings are
    // still returned.
    if (named) {
      assembled.Mappings.insert(assembled.Mappings.end(), named->Mappings.begin(),
                                named->Mappings.end());
      assembled.Entities.insert(assembled.Entities.end(), named->Entities.begin(),
                                named->Entities.end());
      // The chunk's scores are passed in as the starting map, so the scores of the name are added
      // to them instead of replacing them.
      scores = anonymize::findingScores(std::move(scores), found);
    }
  }
  modelResponse reply = liteResultToResponse(assembled);
  // The conversion does not fill in scores, so they are set here after the name's findings have
  // joined.
  reply.Scores = std::move(scores);
  return reply;
}

// Detection runs on a copy with blanks, while results carry the spelling of the real name. For
// "Ana_Ruiz.pdf" the stem is "Ana_Ruiz" and the engine sees "Ana Ruiz"; a finding from 0 to 8 gets
// the text "Ana_Ruiz" back, which is what a later replacement has to match.
std::pair<std::optional<lite::Result>, std::vector<lite::Finding>> LiteDetector::detectFilename(
    const base::Context& ctx, std::string_view baseName, std::string_view mode,
    const lite::Config& config) const {
  size_t slash = baseName.rfind('/');
  size_t dot = baseName.rfind('.');
  std::string_view stem = baseName;
  // A dot counts as the start of an extension only after the last slash. In "v1.2/report" the dot
  // is at 2 and the slash at 4, so the whole name stays.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    stem = baseName.substr(0, dot);
  }
  // A name such as ".pdf" has its dot at 0 and leaves an empty stem.
  if (stem.empty()) return {};
  std::string spaced(stem);
  // Each separator is swapped for exactly one byte, so offsets in the copy are also offsets in
  // stem. A swap that changed the length would break the substr below.
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  auto found = Engine->Detect(ctx, spaced, config);
  // An engine error is treated like no finding, so the file name cannot make the chunk fail.
  if (!found || found->empty()) return {};
  for (lite::Finding& f : *found) {
    f.Text = std::string(
        stem.substr(static_cast<size_t>(f.Start), static_cast<size_t>(f.End - f.Start)));
  }
  lite::Result assembled = lite::Assemble(stem, *found, mode, First(config.Locales));
  return {std::move(assembled), std::move(*found)};
}

// Filters each finding in turn: it needs a target row and visible text, must not have been added
// already, and must be neither kept nor covered by the reply. Reply texts and findings go through
// the same normalisation before they are compared. An engine error on one piece fails the whole
// call and drops what was gathered so far.
base::Result<LiteUnionResult> LiteDetector::unionEntities(const base::Context& ctx,
                                                          std::string_view text,
                                                          const modelRunParams& params,
                                                          const modelResponse& reply) const {
  const lite::Config cfg = config(params);
  std::string primary = First(Engine->LanguageOf(text));
  // The locale is worked out once for the whole text and used for findings that carry none of
  // their own.
  if (primary.empty()) primary = First(Engine->DetectLocales(text));
  auto [covering, kept] = llmCover(reply);
  const coverIndex index(covering);

  LiteUnionResult out;
  std::vector<lite::Finding> added;
  std::unordered_set<std::string> keys;
  for (const std::string& piece : anonymize::chunkText(text, anonymize::kLocalChunkBytes)) {
    auto findings = Engine->Detect(ctx, piece, cfg);
    if (!findings) return base::Fail(findings.error());
    // Counted before the filters, so this total can be much larger than the number of entities
    // added.
    out.Findings += static_cast<int64_t>(findings->size());
    for (lite::Finding& f : *findings) {
      const LiteUnionTarget* target = liteUnionTarget(f.Type);
      if (target == nullptr || anonymize::trimSpace(f.Text).empty()) continue;
      std::string key = f.Type;
      // The NUL byte keeps type and text apart, so two different pairs cannot run together into
      // one key. The same text under two types gives two keys.
      key.push_back('\0');
      key += f.Text;
      if (keys.count(key) > 0) continue;
      const std::string t = normWS(f.Text);
      // A kept value blocks an equal finding of any type, which stops the net from replacing
      // something the model chose to leave. Covering texts are judged together with the type.
      if (kept.count(t) > 0 || index.Covered(t, f.Type)) continue;
      // The set lives across pieces, so a value that comes up in several pieces is added once.
      keys.insert(std::move(key));
      // The number comes from the size of the output, not of the piece, so ids run on through the
      // text without gaps.
      out.Entities.push_back(Entity{.ID = fmt::format("lu{}", out.Entities.size() + 1),
                                    .Type = f.Type,
                                    .Locale = f.Locale.empty() ? primary : f.Locale.str(),
                                    .Generator = std::string(target->Generator),
                                    .Parts = {Part{.ID = "",
                                                   .Role = "liteUnion",
                                                   .Original = f.Text,
                                                   .Transform = std::string(target->Transform)}},
                                    .Keep = false});
      // Moved only now, after the entity has copied its type, locale and text from the finding.
      added.push_back(std::move(f));
    }
  }
  out.Scores = anonymize::findingScores({}, added);
  return out;
}

modelResponse liteResultToResponse(const lite::Result& result) {
  modelResponse reply;
  for (const lite::MappingOut& m : result.Mappings) {
    reply.Mappings.push_back({.Type = m.Type,
                              .Original = m.Original,
                              .Replacement = m.Replacement,
                              .Generator = m.Generator});
  }
  for (const lite::EntityOut& e : result.Entities) {
    Entity out{.ID = e.ID, .Type = e.Type, .Locale = e.Locale, .Generator = e.Generator};
    for (const lite::PartOut& p : e.Parts) {
      out.Parts.push_back(
          {.ID = "", .Role = p.Role, .Original = p.Original, .Transform = p.Transform});
    }
    reply.Entities.push_back(std::move(out));
  }
  return reply;
}

// Splits by the keep flag, for entity parts and plain mappings alike. A text that is kept in one
// record and replaced in another lands in both lists.
std::pair<std::vector<std::string>, std::set<std::string>> llmCover(const modelResponse& reply) {
  std::vector<std::string> covering;
  std::set<std::string> kept;
  for (const Entity& e : reply.Entities) {
    for (const Part& p : e.Parts) {
      if (e.Keep) {
        kept.insert(normWS(p.Original));
      } else {
        covering.push_back(normWS(p.Original));
      }
    }
  }
  for (const anonymize::Mapping& m : reply.Mappings) {
    if (m.Kept) {
      kept.insert(normWS(m.Original));
    } else {
      covering.push_back(normWS(m.Original));
    }
  }
  return {std::move(covering), std::move(kept)};
}

bool liteUnionCovered(std::string_view text, std::string_view type,
                      const std::vector<std::string>& covering) {
  const std::string t = normWS(text);
  for (const std::string& c : covering) {
    if (c.empty()) continue;
    // Names need equality because a longer name does not account for a shorter one: with "Ana
    // Ruiz" covering, a finding "Ana" is still uncovered.
    if (type == "NAME") {
      if (c == t) return true;
      continue;
    }
    if (c.find(t) != std::string::npos) return true;
    // The minimum length stops tiny fragments from hiding a larger finding: "12" does not cover
    // "12 High Street", but "High" does, with exactly 4 bytes.
    if (c.size() >= 4 && t.find(c) != std::string::npos) return true;
  }
  return false;
}

// The given mappings claim their originals first, so an entity part with the same original is
// skipped and the mapping's replacement stands.
std::vector<anonymize::Mapping> flattenEntityMappings(
    std::string_view mode, const std::vector<Entity>& entities,
    const std::vector<anonymize::Mapping>& mappings) {
  std::vector<anonymize::Mapping> out;
  std::unordered_set<std::string> taken;
  for (const anonymize::Mapping& m : mappings) {
    if (m.Original.empty() || !taken.insert(m.Original).second) continue;
    out.push_back(m);
  }
  std::unordered_map<std::string, int> counters;
  // Numbers are given over the list this call returns, so they need not match positions in the
  // caller's list.
  for (const Entity& e : synthetic::MergeCompanySpellings(entities)) {
    std::string type = anonymize::upperSimple(anonymize::trimSpace(e.Type));
    if (type.empty()) type = "OTHER";
    std::string replacement;
    for (const Part& p : e.Parts) {
      if (p.Original.empty() || !taken.insert(p.Original).second) continue;
      // The label is made at the first part that is still free, so an entity whose parts are all
      // taken uses up no number. With new parts "Ana Ruiz" and "Ana" in the first NAME entity,
      // both get "[NAME_1]"; the next such entity gets "[NAME_2]".
      if (replacement.empty()) {
        int n = ++counters[type];
        replacement = mode == kRedaction ? "[REDACTED]" : fmt::format("[{}_{}]", type, n);
      }
      out.push_back(
          {.Type = type, .Original = p.Original, .Replacement = replacement, .Kept = e.Keep});
    }
  }
  // Sizes are in bytes, so "Ana Ruiz" (8) comes before "Ana" (3). The stable sort leaves equal
  // lengths in order, given mappings ahead of entity parts.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.Original.size() > b.Original.size();
  });
  return out;
}

// The net is an extra: without an engine, or when its scan fails, the reply stays as the model
// gave it and the status is still Ok. Only an ended context is passed on as an error.
base::Status Service::applyLiteUnion(const base::Context& ctx, const StageSink& stage,
                                     const modelRunParams& params, modelResponse& reply) const {
  if (!LiteNet || !LiteNet->Engine) {
    base::log::Info("anonymize.lite_union_unavailable",
                    {{"detail", "no Lite engine; LLM detection used as-is"}});
    return base::Ok();
  }
  if (stage) stage("detecting_local", fmt::format("safety net: {} chars", params.Text.size()));
  const auto start = std::chrono::steady_clock::now();
  auto added = LiteNet->unionEntities(ctx, params.Text, params, reply);
  if (!added) {
    // Tells a cancelled run, which must stop, from a detector failure, which is only logged.
    if (auto err = ctx.Err()) return base::Fail(*err);
    base::log::Warn("anonymize.lite_union_failed",
                    {{"err", added.error().message()}, {"detail", "LLM detection used as-is"}});
    return base::Ok();
  }
  // Taken before the append, because the number added is worked out as the difference afterwards.
  const size_t llm_entities = reply.Entities.size();
  for (Entity& e : added->Entities) reply.Entities.push_back(std::move(e));
  for (const auto& [text, score] : added->Scores) {
    // A text scored on both sides keeps the higher score: 0.6 in the reply and 0.8 from the net
    // give 0.8, and the reverse also gives 0.8.
    auto [it, fresh] = reply.Scores.try_emplace(text, score);
    if (!fresh && score > it->second) it->second = score;
  }
  reply.LiteUnionAdded = static_cast<int>(reply.Entities.size() - llm_entities);
  base::log::Info("anonymize.lite_union", {{"llm_entities", llm_entities},
                                           {"lite_findings", added->Findings},
                                           {"added", reply.LiteUnionAdded},
                                           {"ner", LiteNet->Engine->HasNER()},
                                           {"elapsed", elapsedSince(start)}});
  return base::Ok();
}

}  // namespace velisk::engine
