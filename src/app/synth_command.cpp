/*
 * Turns value templates, or a JSON plan of entities, into synthetic values with a seeded generator
 * and prints them as text lines. Both runs gather the whole output in one string and write it at
 * the end, so a failure leaves only a message on err. The plan run reads and checks its file
 * before it makes the generator. A non-zero result becomes the exit code through an error thrown
 * in the CLI callback.
 */
#include "app/synth_command.h"

#include <algorithm>
#include <memory>

#include "base/file.h"
#include "base/json.h"
#include "synthetic/generator.h"
#include "synthetic/snippet.h"

namespace velisk::app {

int RunSynth(const SynthOptions& options, std::FILE* out, std::FILE* err) {
  auto gen = synthetic::Generator::New(options.seed);
  if (!gen) {
    std::fprintf(err, "velisk synth: %s\n", gen.error().message().c_str());
    return 1;
  }
  const auto& originals = options.originals;
  // No original, one for all, or one per template pass: 1 original with 3 templates is accepted, 2
  // with 3 are refused. The check keeps originals[i] in range below.
  if (originals.size() > 1 && originals.size() != options.templates.size()) {
    std::fprintf(err,
                 "velisk synth: give one --original, or one per template (%zu for %zu templates)\n",
                 originals.size(), options.templates.size());
    return 1;
  }
  // Resolve all first so that a failing template prints nothing.
  std::string text;
  for (size_t i = 0; i < options.templates.size(); i++) {
    const std::string& tmpl = options.templates[i];
    // With a single original the index stays 0; otherwise it follows the template, so the second
    // of three templates gets originals[1].
    const std::string original = originals.empty() ? "" : originals[originals.size() == 1 ? 0 : i];
    auto v = (*gen)->ResolveTemplate(tmpl, options.type, original);
    if (!v) {
      std::fprintf(err, "velisk synth: %s\n", v.error().message().c_str());
      return 1;
    }
    text += *v + "\n";
    if (options.snippet) text += synthetic::SnippetForTemplate(tmpl, options.type, original) + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), out);
  return 0;
}

namespace {

struct Plan {
  std::vector<synthetic::Entity> entities;
  synthetic::DictLookup dictionary;
  synthetic::Control control;
};

base::Result<Plan> ReadPlan(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) return base::Fail(text.error());
  auto j = base::ParseJson(*text);
  if (!j) return base::FailWrap("plan", j.error());
  Plan plan;
  // Points into j, at the whole document or at its "entities" member, so j must stay alive until
  // the entities are read. A bare list leaves dictionary and control at their defaults.
  const base::Json* list = &*j;
  if (j->is_object()) {
    auto it = j->find("entities");
    if (it == j->end()) return base::Fail("plan: no \"entities\"");
    list = &*it;
    if (auto d = j->find("dictionary"); d != j->end() && d->is_object()) {
      // Entries whose value is not a string are skipped without an error.
      for (const auto& [k, v] : d->items()) {
        if (v.is_string()) plan.dictionary[k] = v.get<std::string>();
      }
    }
    if (auto c = j->find("control"); c != j->end() && c->is_object()) {
      plan.control = {synthetic::ControlLocale(base::GetString(*c, "locale")),
                      base::GetBool(*c, "any_gender"), base::GetString(*c, "length"),
                      base::GetBool(*c, "loose_places")};
    }
  }
  auto entities = synthetic::EntitiesFromJson(*list);
  if (!entities) return base::Fail(entities.error());
  // A plan that gives nothing to resolve is a mistake, not an empty answer.
  if (entities->empty()) return base::Fail("plan: no entities");
  // One entity with parts is enough to pass. all_of is also true for an empty list, which is why
  // the emptiness check comes first with its own message.
  if (std::all_of(entities->begin(), entities->end(),
                  [](const synthetic::Entity& e) { return e.Parts.empty(); })) {
    return base::Fail("plan: no entity has parts");
  }
  plan.entities = std::move(*entities);
  return plan;
}

}  // namespace

int RunSynthPlan(const SynthPlanOptions& options, std::FILE* out, std::FILE* err) {
  auto plan = ReadPlan(options.path);
  if (!plan) {
    std::fprintf(err, "velisk synth plan: %s\n", plan.error().message().c_str());
    return 1;
  }
  auto gen = synthetic::Generator::New(options.seed);
  if (!gen) {
    std::fprintf(err, "velisk synth plan: %s\n", gen.error().message().c_str());
    return 1;
  }
  (*gen)->SetControl(plan->control);
  // A mention left without a pair is not a failure: it is printed after the pairs and the result
  // is still 0.
  synthetic::PlanResult r = (*gen)->ResolvePlan(plan->entities, &plan->dictionary);
  std::string text;
  for (const synthetic::ResolvedMapping& m : r.Mappings) {
    // A kept mapping has a fifth field, "kept"; the others end after the generator, so readers
    // must accept four or five fields.
    text += m.Type + "\t" + synthetic::Quote(m.Original) + "\t" + synthetic::Quote(m.Replacement) +
            "\t" + m.Generator + (m.Kept ? "\tkept" : "") + "\n";
  }
  for (const synthetic::UnresolvedMention& u : r.Unresolved) {
    text +=
        "unresolved\t" + u.EntityID + "\t" + synthetic::Quote(u.Original) + "\t" + u.Reason + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), out);
  return 0;
}

void AddSynthCommand(CLI::App& app) {
  // Held by shared_ptr because the callbacks run during parsing, after this function has returned.
  auto options = std::make_shared<SynthOptions>();
  CLI::App* cmd = app.add_subcommand(
      "synth", "Resolve synthetic value templates such as '{{person.NAME_1.fullName.es}}'.");
  // Not marked as required, since "synth plan FILE" has no templates; the callback below checks
  // instead.
  cmd->add_option("templates", options->templates,
                  "Templates to resolve, one value printed per template");
  cmd->add_option("--seed", options->seed, "Seed of the generator (0: the current time)");
  cmd->add_option("--type", options->type,
                  "Entity type given to the generator (such as NAME, PHONE)");
  // One value per --original, so that templates may follow it.
  cmd->add_option("--original", options->originals,
                  "The original value the fake stands for; repeat it to give each template its own")
      ->allow_extra_args(false);
  cmd->add_flag("--snippet", options->snippet,
                "Also print the JavaScript that reproduces each value");
  auto plan = std::make_shared<SynthPlanOptions>();
  CLI::App* planCmd =
      cmd->add_subcommand("plan", "Resolve a plan of entities (JSON) and print the pairs.");
  planCmd->add_option("plan", plan->path, "The plan file")->required();
  planCmd->add_option("--seed", plan->seed, "Seed of the generator (0: the current time)");
  planCmd->callback([plan] {
    int rc = RunSynthPlan(*plan, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
  cmd->callback([options, planCmd] {
    // CLI11 runs the parent's callback as well when a subcommand was parsed; without this return a
    // plan run would fail for lack of templates.
    if (planCmd->parsed()) return;
    if (options->templates.empty()) throw CLI::RequiredError("templates");
    int rc = RunSynth(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
