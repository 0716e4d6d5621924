#include "app/synth_command.h"

#include <memory>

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
  if (originals.size() > 1 && originals.size() != options.templates.size()) {
    std::fprintf(err, "velisk synth: give one --original, or one per template (%zu for %zu templates)\n",
                 originals.size(), options.templates.size());
    return 1;
  }
  // Resolve all first so that a failing template prints nothing.
  std::string text;
  for (size_t i = 0; i < options.templates.size(); i++) {
    const std::string& tmpl = options.templates[i];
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

void AddSynthCommand(CLI::App& app) {
  auto options = std::make_shared<SynthOptions>();
  CLI::App* cmd = app.add_subcommand("synth", "Resolve synthetic value templates such as '{{person.NAME_1.fullName.es}}'.");
  cmd->add_option("templates", options->templates, "Templates to resolve, one value printed per template")->required();
  cmd->add_option("--seed", options->seed, "Seed of the generator (0: the current time)");
  cmd->add_option("--type", options->type, "Entity type given to the generator (such as NAME, PHONE)");
  // One value per --original, so that templates may follow it.
  cmd->add_option("--original", options->originals,
                  "The original value the fake stands for; repeat it to give each template its own")
      ->allow_extra_args(false);
  cmd->add_flag("--snippet", options->snippet, "Also print the JavaScript that reproduces each value");
  cmd->callback([options] {
    int rc = RunSynth(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
