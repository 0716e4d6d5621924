// Template specs: a saved set of ordered rules that re-decides the
// mappings of a finished job in the editor. Each enabled rule picks mappings
// by exact value, by type (any letter case) or by a regular expression over
// the value (RE2: unanchored, case-sensitive unless the pattern says
// otherwise), and acts on them: keep, redact, replace, a JavaScript
// transform, or a synthetic generator template. Mappings no rule picks get
// the spec's default action.
//
//   store::TemplateSpec spec;
//   spec.Rules.push_back({.ID = "r1", .Enabled = true,
//                         .Match = {.ByRegex = "@example\\.org$"},
//                         .Action = {.Kind = "redact", .RedactPreset = "hash"}});
//   spec.Default.Kind = "keep";
//   auto out = ApplyTemplateSpec(ctx, mappings, spec);
//
// A rule decides by the first of literal, type and regex that is set. A rule
// whose expression does not compile, or is larger than kMaxTemplateRegex
// bytes, or needs more than 1 MiB of RE2 program memory, is
// skipped. A "js" action that fails (bad script, time-out, bad answer; see
// js_transform.h) fails the whole call with its error. A script that
// answers no row for the value leaves the mapping with its own replacement
// (the transform carries every field over), so every mapping comes back, in
// input order.
#pragma once

#include <cstddef>
#include <vector>

#include "anonymize/mapping.h"
#include "base/context.h"
#include "base/error.h"
#include "store/template.h"

namespace velisk::anonymize {

inline constexpr size_t kMaxTemplateRegex = 4096;  // bytes of one rule's pattern

base::Result<std::vector<Mapping>> ApplyTemplateSpec(const base::Context& ctx,
                                                     const std::vector<Mapping>& mappings,
                                                     const store::TemplateSpec& spec);

}  // namespace velisk::anonymize
