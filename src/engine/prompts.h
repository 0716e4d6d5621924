// What a detection model is told: the system prompts of the methods with
// their locale examples, the user message with its optional image parts, and
// the request of a one-shot detection call. Pure functions of their
// arguments and of the texts compiled in from data/prompts.
//
//   std::string locale = ExampleLocaleFor(engine.DetectLocales(text), text);   // "es"
//   std::string system = systemPromptFor("synthetic", locale, false);
//   base::Json user = userContentPartFor("synthetic", "letter.txt", chunk, {}, 2, 3);
//
// The entity modes get the entity prompt with one locale example spliced in
// at "{{EXAMPLE}}" (and the images paragraph when images are attached);
// "llm_gen" gets the llm_gen prompt; every other text the mappings prompt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "chat/chat.h"
#include "engine/images.h"

namespace velisk::engine {

// The prompt's example locale for the document: the first of the locales
// that has an example ("en", "en_gb", "en_us" → "en_GB"; "es", "ca", "eu",
// "gl", "es_mx" → "es"; "de", "fr", "it", "sv"; "pt", "pt_br", "pt_pt" →
// "pt_BR" when the text shows Brazilian markers, else "pt_PT"), compared
// trimmed, lower-cased and with "-" read as "_"; "en_GB" when none has one.
std::string ExampleLocaleFor(const std::vector<std::string>& locales, std::string_view text);

// The example text of the locale ("en_GB" for "" or a locale without one), trimmed.
std::string entityExample(std::string_view locale);

// The entity prompt with the locale's example, plus the images paragraph
// after a blank line when images are attached.
std::string EntityDetectionPrompt(std::string_view exampleLocale, bool imagesAttached);

// The system prompt of a method (see the header comment).
std::string systemPromptFor(std::string_view mode, std::string_view exampleLocale,
                            bool imagesAttached);
inline std::string SystemPrompt(std::string_view mode, std::string_view exampleLocale,
                                bool imagesAttached) {
  return systemPromptFor(mode, exampleLocale, imagesAttached);
}

// The paragraph that asks for per-region text, type and a description; its
// last sentence names entities or mappings by the mode.
std::string imageDetailRule(std::string_view mode);

// "File name: …\n\nDocument body:\n\n…\n\nReminder: …" with the file-name
// note of the mode's protocol.
std::string UserPromptFor(std::string_view mode, std::string_view baseName, std::string_view body);

// The user message content: a text without images, else a list of parts
// (the prompt, then a text part and an image part per image). Part numbers
// count from 1; with more than one part the prompt says which one it is.
base::Json userContentPartFor(std::string_view mode, std::string_view baseName,
                              std::string_view body, const std::vector<ImageInput>& images,
                              int part, int total);

// Two content parts per image: its description and its data URL.
base::Json imageParts(const std::vector<ImageInput>& images);

// A blocking detection request over one system prompt and user content,
// with the reply schema of the mode.
chat::ChatRequest buildLLMRequest(std::string_view systemPrompt, base::Json userContent,
                                  std::string_view mode, int64_t maxTokens);

}  // namespace velisk::engine
