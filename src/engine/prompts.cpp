/*
 * Builds the chat request for a detection run from compiled-in prompt files and the caller's text
 * and images. The mode drives each choice: which system prompt is used, how the notes are worded,
 * and which temperature and schema the request carries. The locale list and the text pick the
 * worked example placed in the entity prompt. User content is a plain string without images and an
 * array of parts with them.
 */
#include "engine/prompts.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "anonymize/unicode.h"
#include "engine/mode.h"
#include "engine/prompt_files.h"
#include "engine/schema.h"

namespace velisk::engine {
namespace {

constexpr std::string_view kExamplePlaceholder = "{{EXAMPLE}}";
constexpr std::string_view kTargetPlaceholder = "{{TARGET}}";

// Every prompt file is compiled in; a missing one is a build fault.
std::string_view File(std::string_view name) {
  auto f = PromptFile(name);
  return f ? *f : std::string_view();
}

// The position moves past the inserted text, so a replacement that itself contains the searched
// text is not expanded again. The searched text must not be empty, or the loop would never end.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
    s.replace(at, from.size(), to);
  }
  return s;
}

struct LocaleRow {
  std::string_view prepared;
  std::string_view example;  // "pt" decides by the text
};
constexpr LocaleRow kLocaleRows[] = {
    {"en", "en_GB"}, {"en_gb", "en_GB"}, {"en_us", "en_GB"}, {"es", "es"},    {"ca", "es"},
    {"eu", "es"},    {"gl", "es"},       {"es_mx", "es"},    {"de", "de"},    {"fr", "fr"},
    {"it", "it"},    {"sv", "sv"},       {"pt", "pt"},       {"pt_br", "pt"}, {"pt_pt", "pt"}};

// Looks for Brazilian marks: a number shaped like 123.456.789-09, the words CPF, CNPJ or CEP, or
// the sign R$. The pattern is compiled once, on first use.
bool BrazilianText(std::string_view text) {
  static const RE2 markers(R"(\b\d{3}\.\d{3}\.\d{3}-\d{2}\b|\bCPF\b|\bCNPJ\b|\bCEP\b|R\$)");
  return RE2::PartialMatch(text, markers);
}

base::Json TextPart(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

}  // namespace

// The first locale with a row wins and unknown ones are passed over. "es-MX" becomes "es_mx" and
// gives "es"; "fr-CA" has no row, so the next entry is tried.
std::string ExampleLocaleFor(const std::vector<std::string>& locales, std::string_view text) {
  for (const std::string& raw : locales) {
    std::string prepared =
        anonymize::lowerSimple(ReplaceAll(std::string(anonymize::trimSpace(raw)), "-", "_"));
    for (const LocaleRow& row : kLocaleRows) {
      if (prepared != row.prepared) continue;
      if (row.example != "pt") return std::string(row.example);
      // The text decides even for an explicit region: "pt-PT" with "R$ 50" in the text gives
      // "pt_BR".
      return BrazilianText(text) ? "pt_BR" : "pt_PT";
    }
  }
  return "en_GB";
}

std::string entityExample(std::string_view locale) {
  if (locale.empty()) locale = "en_GB";
  auto f = PromptFile(fmt::format("prompts/examples/{}.txt", locale));
  // A locale without an example file falls back to the British one, and to an empty text if that
  // is absent too.
  if (!f) f = PromptFile("prompts/examples/en_GB.txt");
  return std::string(anonymize::trimSpace(f.value_or("")));
}

std::string EntityDetectionPrompt(std::string_view exampleLocale, bool imagesAttached) {
  std::string prompt = ReplaceAll(std::string(File("prompts/entity.txt")), kExamplePlaceholder,
                                  entityExample(exampleLocale));
  // Trimmed before the image rules are added, so exactly one blank line separates the two.
  prompt = std::string(anonymize::trimSpace(prompt));
  if (imagesAttached) prompt += "\n\n" + std::string(File("prompts/images.txt"));
  return prompt;
}

// Entity modes get the entity prompt with its example. The mappings prompt serves the rest, with
// further rules for "llm_gen"; on that path the locale and the image flag have no effect.
std::string systemPromptFor(std::string_view mode, std::string_view exampleLocale,
                            bool imagesAttached) {
  if (UsesEntityProtocol(mode)) return EntityDetectionPrompt(exampleLocale, imagesAttached);
  std::string mappings(File("prompts/mappings.txt"));
  if (mode == kLLMGen) return mappings + "\n\n" + std::string(File("prompts/llm_gen.txt"));
  return mappings;
}

std::string imageDetailRule(std::string_view mode) {
  return ReplaceAll(
      std::string(File("prompts/image_detail.txt")), kTargetPlaceholder,
      UsesEntityProtocol(mode) ? "list it in entities too" : "add a mapping for it too");
}

std::string UserPromptFor(std::string_view mode, std::string_view baseName, std::string_view body) {
  std::string prompt = "File name: ";
  prompt.append(baseName);
  prompt += "\n\nDocument body:\n\n";
  prompt.append(body);
  prompt += "\n\nReminder: scan BOTH the file name and the document body for PII. ";
  prompt += File(UsesEntityProtocol(mode) ? "prompts/filename_note_entity.txt"
                                          : "prompts/filename_note_mappings.txt");
  return prompt;
}

// The part note goes in front of the finished prompt, and only when the document was split. The
// closing sentence about images matches what is attached, so the model is told to return an empty
// list when there is nothing to look at.
base::Json userContentPartFor(std::string_view mode, std::string_view baseName,
                              std::string_view body, const std::vector<ImageInput>& images,
                              int part, int total) {
  std::string prompt = UserPromptFor(mode, baseName, body);
  if (total > 1) {
    prompt = fmt::format(
        "This is part {} of {} of the document, split for processing. Detect PII in this part "
        "only; other parts are handled separately.\n\n{}",
        part, total, prompt);
  }
  if (images.empty()) {
    return prompt +
           "\n\nNo document images were provided. Return image_redactions as an empty array.";
  }
  base::Json parts = base::Json::array();
  parts.push_back(TextPart(prompt +
                           "\n\nDocument images follow. For each image, inspect the visual content "
                           "and return image_redactions by image_id when visual PII is visible."));
  // The images follow the prompt text in the same array, because that text announces them.
  for (base::Json& p : imageParts(images)) parts.push_back(std::move(p));
  return parts;
}

// Each image gives two parts, its description and then the picture, so the id the model must quote
// stands directly before the image it belongs to.
base::Json imageParts(const std::vector<ImageInput>& images) {
  base::Json parts = base::Json::array();
  for (const ImageInput& im : images) {
    parts.push_back(
        TextPart(fmt::format("Image ID: {}\nPage: {}\nImage pixels: {}x{}\nPage rect: x={:.2f} "
                             "y={:.2f} w={:.2f} h={:.2f}",
                             im.ID, im.Page, im.Width, im.Height, im.PageRect.X, im.PageRect.Y,
                             im.PageRect.W, im.PageRect.H)));
    parts.push_back({{"type", "image_url"}, {"image_url", {{"url", im.DataURL}}}});
  }
  return parts;
}

// The mode should be the one the system prompt was built for, since the schema chosen here has to
// fit the reply that prompt asks for.
chat::ChatRequest buildLLMRequest(std::string_view systemPrompt, base::Json userContent,
                                  std::string_view mode, int64_t maxTokens) {
  chat::ChatRequest req;
  req.messages = {{"system", std::string(systemPrompt)}, {"user", std::move(userContent)}};
  req.temperature = detectionTemperature(mode);
  req.top_p = 0.95;
  req.max_tokens = maxTokens;
  req.response_format = chat::ResponseFormat{"json_schema", Schema(mode)};
  return req;
}

}  // namespace velisk::engine
