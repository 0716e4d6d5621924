/*
 * Finds sensitive values in a text and replaces them, in two halves that AnonymizeText joins.
 * Detection runs the model and keeps its reply in a Detection; resolution works from that reply
 * without running the model again. The mode decides how replacements are made, and the resulting
 * list is then adjusted step by step before a Replacer applies it to the text. In synthetic mode
 * the values come from a generator, and mentions left with a bare placeholder get a numbered one.
 */
#include "engine/text_api.h"

#include <charconv>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "anonymize/cleanup.h"
#include "anonymize/keep.h"
#include "anonymize/method_settings.h"
#include "anonymize/replacer.h"
#include "anonymize/typographic.h"
#include "anonymize/unicode.h"
#include "base/log.h"
#include "base/utf8.h"
#include "engine/elapsed.h"
#include "engine/service.h"
#include "engine/value_notes.h"
#include "synthetic/snippet.h"

namespace velisk::engine {
namespace {

using anonymize::Mapping;

// The whole string must be one number: "12a", "+" alone and values too large for int64_t give
// none. The plus sign is removed by hand because from_chars does not accept it.
std::optional<int64_t> Integer(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

void ApplyDictionary(std::vector<Mapping>& mappings, const DictLookup* dict) {
  if (dict == nullptr) return;
  for (Mapping& m : mappings) {
    auto it = dict->find(m.Original);
    // An empty dictionary value is passed over, since it would delete the mention from the text.
    // Generator keeps its old value even when the replacement changes.
    if (it != dict->end() && !it->second.empty()) m.Replacement = it->second;
  }
}

}  // namespace

base::OrderedJson TextResultJson(const TextResult& r) {
  base::OrderedJson j = base::OrderedJson::object();
  j["text"] = r.Text;
  j["mappings"] = anonymize::MappingsJson(r.Mappings);
  j["applied"] = r.Applied;
  return j;
}

// True for placeholders that do not tell one original from another: "[REDACTED]", "[n]", or
// brackets around nothing but the fill characters below, which may be mixed, as in "[**#]". A
// numbered token such as "[NAME_1]" fails at its first letter, so PromoteSyntheticFallbacks leaves
// it alone.
bool isRedactionToken(std::string_view replacement) {
  std::string_view s = anonymize::trimSpace(replacement);
  if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
  std::string_view inner = s.substr(1, s.size() - 2);
  if (inner == "n" || anonymize::upperSimple(inner) == "REDACTED") return true;
  for (size_t i = 0; i < inner.size();) {
    base::utf8::Rune r = base::utf8::Decode(inner, i);
    switch (r.cp) {
      case '*':
      case '#':
      case 'x':
      case 'X':
      case U'\u2588':
      case U'\u25A0':
        break;
      default:
        return false;
    }
    i += r.len;
  }
  return true;
}

constexpr int64_t kMaxSeed = std::numeric_limits<int64_t>::max() / 2;

// Returns the highest number in use for each name among the dictionary's tokens: "[NAME_3]" and
// "[NAME_7]" give 7 for "NAME". The split is at the last underscore, so "[CREDIT_CARD_2]" counts
// for "CREDIT_CARD".
std::unordered_map<std::string, int64_t> seedFallbackCounters(const DictLookup& dict) {
  std::unordered_map<std::string, int64_t> counters;
  for (const auto& [original, value] : dict) {
    std::string_view v = value;
    if (v.size() < 4 || v.front() != '[' || v.back() != ']') continue;
    std::string_view inner = v.substr(1, v.size() - 2);
    size_t us = inner.rfind('_');
    if (us == std::string_view::npos || us == 0) continue;
    // Only counts that numbering can follow: from 1, and far enough below the
    // maximum that the numbers after it cannot overflow.
    auto n = Integer(inner.substr(us + 1));
    if (!n || *n < 1 || *n > kMaxSeed) continue;
    auto [it, fresh] = counters.try_emplace(std::string(inner.substr(0, us)), *n);
    if (!fresh && *n > it->second) it->second = *n;
  }
  return counters;
}

// Gives each mapping with a bare placeholder a number of its own, so that different originals stay
// apart in the result. If the dictionary already holds "[NAME_2]", two such mappings of type
// "name" become "[NAME_3]" and "[NAME_4]"; without a dictionary they start at 1.
void PromoteSyntheticFallbacks(std::vector<Mapping>& mappings, const DictLookup* dict) {
  std::unordered_map<std::string, int64_t> counters;
  if (dict != nullptr) counters = seedFallbackCounters(*dict);
  for (Mapping& m : mappings) {
    if (!isRedactionToken(m.Replacement)) continue;
    std::string key = anonymize::upperSimple(anonymize::trimSpace(m.Type));
    if (key.empty()) key = "PII";
    m.Replacement = fmt::format("[{}_{}]", key, ++counters[key]);
    m.Generator = "synthetic_fallback";
    base::log::Info(
        "anonymize.synthetic_fallback",
        {{"original", Redacted(m.Original)}, {"type", key}, {"promoted_to", m.Replacement}});
    // The original is written out in full at debug level only; the info entry above passes it
    // through Redacted.
    base::log::Debug("anonymize.synthetic_fallback.value", {{"original", m.Original}});
  }
}

base::Result<Detection> Service::DetectText(const base::Context& ctx, std::string_view text,
                                            std::string_view mode) const {
  return DetectDocumentText(ctx, "chat-message", text, mode);
}

base::Result<Detection> Service::DetectDocumentText(const base::Context& ctx,
                                                    std::string_view baseName,
                                                    std::string_view text,
                                                    std::string_view mode) const {
  const base::Context call = documentContext(ctx, text);
  // Comes before the mode check, so an empty text gives an empty detection even with an unknown
  // mode, and the model is not run.
  if (text.empty()) return Detection();
  if (!KnownMode(mode)) return base::Failf("invalid mode {}", synthetic::Quote(mode));
  const auto start = std::chrono::steady_clock::now();
  modelRunParams params;
  params.Mode = std::string(mode);
  params.BaseName = std::string(baseName);
  params.Text = std::string(text);
  auto reply = runModel(call, params);
  if (!reply) return base::FailWrap("detect", reply.error());
  base::log::Info("anonymize_text.detect_done", {{"entities", reply->Entities.size()},
                                                 {"mappings", reply->Mappings.size()},
                                                 {"lite_union_added", reply->LiteUnionAdded},
                                                 {"elapsed", elapsedSince(start)}});
  return Detection(std::move(*reply));
}

base::Result<std::vector<Mapping>> Service::resolveSyntheticMappings(const modelResponse& parsed,
                                                                     const DictLookup* dict,
                                                                     int64_t seed) const {
  // The seed goes in when the generator is acquired and the control is set straight after, before
  // any value is made, so that both apply to the plan and to the legacy templates.
  auto gen = Generators->Acquire(seed);
  if (!gen) return base::FailWrap("synthetic generator", gen.error());
  (*gen)->SetControl(synthControl());
  std::vector<Mapping> mappings;
  if (!parsed.Entities.empty()) {
    synthetic::PlanResult plan = (*gen)->ResolvePlan(parsed.Entities, dict);
    for (synthetic::ResolvedMapping& r : plan.Mappings) {
      mappings.push_back({.Type = r.Type,
                          .Original = r.Original,
                          .Replacement = r.Replacement,
                          .Generator = r.Generator,
                          .Kept = r.Kept});
    }
    // A mention without a pair would stay as it is: it falls back to a placeholder.
    for (const synthetic::UnresolvedMention& u : plan.Unresolved) {
      // isRedactionToken recognises this text, so the promotion at the end turns it into a
      // numbered token.
      mappings.push_back({.Type = u.Type, .Original = u.Original, .Replacement = "[REDACTED]"});
    }
  }
  std::vector<Mapping> rest = anonymize::resolveLegacyTemplates(**gen, parsed.Mappings);
  // Pairs from the entity plan take precedence over the model's plain mappings. Without entities
  // there are no such pairs and nothing to filter against.
  if (!parsed.Entities.empty()) rest = anonymize::filterCoveredMappings(mappings, rest);
  // Only the rest needs this step, as ResolvePlan was given the dictionary itself.
  ApplyDictionary(rest, dict);
  mappings.insert(mappings.end(), std::make_move_iterator(rest.begin()),
                  std::make_move_iterator(rest.end()));
  // Must stay last: placeholders can come from the unresolved mentions, the legacy mappings or the
  // dictionary, and one pass over the joined list numbers them from shared counters.
  PromoteSyntheticFallbacks(mappings, dict);
  return mappings;
}

base::Result<TextResult> Service::ResolveDetection(std::string_view text,
                                                   const Detection& detection,
                                                   std::string_view mode,
                                                   const DictLookup* dict) const {
  return ResolveDetectionSeeded(text, detection, mode, dict, 0);
}

// The dictionary and the seed matter in synthetic mode only. Redaction and replacement work from
// fixed settings, and any other mode takes the detected mappings as they are.
base::Result<TextResult> Service::ResolveDetectionSeeded(std::string_view text,
                                                         const Detection& detection,
                                                         std::string_view mode,
                                                         const DictLookup* dict,
                                                         int64_t seed) const {
  if (text.empty()) return TextResult{};
  const modelResponse& parsed = detection.parsed_;
  std::vector<Mapping> mappings;
  if (mode == kRedaction) {
    mappings = anonymize::ApplyRedactionSettings(parsed.Mappings, {.Token = "[REDACTED]",
                                                                   .LengthMode = "token",
                                                                   .FixedLength = 0,
                                                                   .FillPreset = "asterisk",
                                                                   .FillChar = "*"});
  } else if (mode == kReplacement) {
    mappings = anonymize::ApplyReplacementSettings(parsed.Mappings, {.TokenFormat = "[TYPE_NUM]"});
  } else if (mode == kSynthetic) {
    auto resolved = resolveSyntheticMappings(parsed, dict, seed);
    if (!resolved) return base::FailWrap("resolve", resolved.error());
    mappings = std::move(*resolved);
  } else {
    mappings = parsed.Mappings;
  }

  anonymize::markKept(mappings, text, parsed.Scores);
  // Tokens keep their own spelling whatever the case of the original, so the two modes that write
  // tokens skip this step.
  if (mode != kRedaction && mode != kReplacement)
    mappings = anonymize::preserveCase(std::move(mappings));
  anonymize::sanitizeEmailMappings(mappings);
  mappings = anonymize::TypographicSpellings(std::move(mappings), text);
  // The list is moved into the replacer, so from here on the mappings must be read from
  // replacer.Pairs().
  anonymize::Replacer replacer = anonymize::NewReplacer(std::move(mappings));
  auto applied = replacer.Apply(text);
  if (!applied) return base::Fail(applied.error());
  return TextResult{
      .Text = std::move(applied->Text), .Mappings = replacer.Pairs(), .Applied = applied->Count};
}

// An empty text passes both halves without a model run and gives an empty result. Seed 0 is the
// same one that ResolveDetection uses.
base::Result<TextResult> Service::AnonymizeText(const base::Context& ctx, std::string_view text,
                                                std::string_view mode,
                                                const DictLookup* dict) const {
  auto detection = DetectText(ctx, text, mode);
  if (!detection) return base::Fail(detection.error());
  return ResolveDetectionSeeded(text, *detection, mode, dict, 0);
}

}  // namespace velisk::engine
