/*
 * Runs one detection over a document: the text is cut into chunks, each goes to the model or the
 * local detector in turn, and the replies are merged into one modelResponse. runModel builds the
 * system prompt once and calls runModelChunk per chunk; a chunk whose answer was cut off is
 * replaced by smaller pieces and tried again. A failure that splitting cannot help ends the run,
 * and the replies gathered so far go with it. The merged findings then pass through public-entity
 * marking and, where engine and mode call for it, the local union and the flattening to mappings,
 * in that order.
 */
#include "engine/run.h"

#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "anonymize/chunk.h"
#include "anonymize/keep.h"
#include "anonymize/unicode.h"
#include "base/log.h"
#include "engine/elapsed.h"
#include "engine/prompts.h"
#include "engine/reply.h"
#include "engine/schema.h"
#include "engine/service.h"
#include "engine/stream_progress.h"

namespace velisk::engine {
namespace {

// Upper limit for the part of a model reply quoted in a parse error, so a long reply does not fill
// the message.
constexpr size_t kRawQuoteBytes = 400;

std::string Joined(std::string_view a, std::string_view sep, std::string_view b) {
  std::string out(a);
  out.append(sep);
  out.append(b);
  return out;
}

std::string PartPrefix(int part, int total) {
  return total > 1 ? fmt::format("part {}/{}", part, total) : "";
}

void AddUsage(chat::Usage& sum, const chat::Usage& u) {
  sum.prompt_tokens += u.prompt_tokens;
  sum.completion_tokens += u.completion_tokens;
  sum.reasoning_tokens += u.reasoning_tokens;
  sum.total_tokens += u.total_tokens;
  sum.cost_total += u.cost_total;
  // Texts cannot be summed, so the latest non-empty value wins.
  if (!u.cost_currency.empty()) sum.cost_currency = u.cost_currency;
  if (!u.finish_reason.empty()) sum.finish_reason = u.finish_reason;
}

}  // namespace

// Adding 2 makes the integer division round up: 4 bytes give 2 tokens, 0 bytes give 0.
int64_t estimateTokens(int64_t bytes) { return (bytes + 2) / 3; }

// For 2 images, a 3,000-byte system prompt and a 6,000-byte chunk: 2,048 + 1,000 + 2,000 + 2,048 =
// 7,096 tokens.
int64_t estimatePromptTokens(int64_t images, int64_t systemBytes, int64_t chunkBytes) {
  return images * kImageTokens + estimateTokens(systemBytes) + estimateTokens(chunkBytes) +
         kPromptAllowanceTokens;
}

std::string entityContentKey(const Entity& e) {
  std::string key = anonymize::upperSimple(anonymize::trimSpace(e.Type));
  for (const Part& p : e.Parts) {
    // The separator keeps the parts "ab", "c" apart from "a", "bc". Part order counts; ids, roles
    // and the keep flag stay out of the key, so copies that differ only there still merge.
    key.push_back('\0');
    key += p.Original;
  }
  return key;
}

modelResponse mergeModelResponses(std::vector<modelResponse> replies) {
  // A single reply skips all the rules below: its repeated entities, repeated originals and
  // non-positive scores stay in.
  if (replies.size() == 1) return std::move(replies.front());
  modelResponse out;
  std::unordered_map<std::string, size_t> by_key;
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> originals;
  int number = 0;
  for (modelResponse& r : replies) {
    ++number;
    if (out.SystemPrompt.empty()) out.SystemPrompt = r.SystemPrompt;
    if (!r.RawOutput.empty()) {
      if (!out.RawOutput.empty()) out.RawOutput += "\n";
      out.RawOutput += r.RawOutput;
    }
    out.ChunkCount += r.ChunkCount;
    out.ModelMs += r.ModelMs;
    out.ParseMs += r.ParseMs;
    AddUsage(out.Usage, r.Usage);
    for (const auto& [text, score] : r.Scores) {
      if (score <= 0) continue;
      // The highest score seen for a text wins, whichever chunk it came from.
      auto [it, fresh] = out.Scores.try_emplace(text, score);
      if (!fresh && score > it->second) it->second = score;
    }
    for (Entity& e : r.Entities) {
      std::string key = entityContentKey(e);
      if (auto it = by_key.find(key); it != by_key.end()) {
        // One copy that must be replaced outweighs all that may be kept. Apart from this flag the
        // first copy stays as it was.
        if (!e.Keep) out.Entities[it->second].Keep = false;
        continue;
      }
      // Separate replies may use the same id for different entities: a second "e1" that arrives in
      // reply 2 becomes "e1#c2". Empty ids are left empty.
      if (!e.ID.empty() && ids.count(e.ID) > 0) e.ID = fmt::format("{}#c{}", e.ID, number);
      ids.insert(e.ID);
      // The index is taken before the push, so size() is the slot the entity is about to fill.
      by_key.emplace(std::move(key), out.Entities.size());
      out.Entities.push_back(std::move(e));
    }
    for (anonymize::Mapping& m : r.Mappings) {
      if (m.Original.empty() || !originals.insert(m.Original).second) continue;
      out.Mappings.push_back(std::move(m));
    }
    for (ImageRedaction& ir : r.ImageRedactions) out.ImageRedactions.push_back(std::move(ir));
  }
  return out;
}

void applyUserPromptText(base::Json& content, std::string_view text, std::string_view position) {
  if (text.empty()) return;
  auto join = [&](const std::string& body) {
    return position == "prefix" ? Joined(text, "\n\n", body) : Joined(body, "\n\n", text);
  };
  if (content.is_string()) {
    content = join(content.get<std::string>());
  } else if (content.is_array() && !content.empty() && content[0].is_object() &&
             content[0].contains("text") && content[0]["text"].is_string()) {
    content[0]["text"] = join(content[0]["text"].get<std::string>());
  }
}

std::string Service::systemPromptForRun(const modelRunParams& params) const {
  std::string locale = "en_GB";
  // The locale is looked up only when the entity prompt will use it and an engine is loaded;
  // otherwise the "en_GB" example stands. Detection reads the whole text, not one chunk.
  if (!Lite && UsesEntityProtocol(params.Mode) && LiteNet && LiteNet->Engine) {
    locale = ExampleLocaleFor(LiteNet->Engine->DetectLocales(params.Text), params.Text);
  }
  const bool images = !params.Images.empty();
  std::string prompt = systemPromptFor(params.Mode, locale, images);
  if (ImageDetail && images) prompt += "\n\n" + imageDetailRule(params.Mode);
  return prompt;
}

base::Result<modelResponse> Service::runModel(const base::Context& ctx,
                                              const modelRunParams& params) const {
  const StageSink stage =
      params.EmitStage ? params.EmitStage : StageSink([](std::string_view, std::string_view) {});
  std::string system = systemPromptForRun(params);
  if (!params.SystemMessageText.empty()) {
    system = params.SystemMessagePosition == "prefix"
                 ? Joined(params.SystemMessageText, "\n\n", system)
                 : Joined(system, "\n\n", params.SystemMessageText);
  }
  std::vector<std::string> chunks = anonymize::chunkText(
      params.Text, Lite ? anonymize::kLocalChunkBytes : anonymize::kModelChunkBytes);
  if (chunks.size() > 1) {
    base::log::Info("anonymize.chunked",
                    {{"text_bytes", params.Text.size()}, {"chunks", chunks.size()}});
  }
  // Summed over the chunks because offset grows by chunk sizes too, so progress shares compare
  // like with like.
  int64_t total = 0;
  for (const std::string& c : chunks) total += static_cast<int64_t>(c.size());

  std::vector<modelResponse> replies;
  int64_t offset = 0;
  // The index moves on only after a success; after a split the same position is tried again with a
  // smaller chunk.
  for (size_t i = 0; i < chunks.size();) {
    streamProgress tracker(chunks[i], offset, total,
                           [&](double share) { stage("progress", formatShare(share)); });
    engine::TokenSink sink;
    if (params.TokenSink) {
      // The caller gets each piece before the tracker does, including pieces of an answer that is
      // later cut off and retried.
      sink = [&](std::string_view piece) {
        params.TokenSink(piece);
        tracker.push(piece);
      };
    }
    // A named object, so that the choice below yields a reference and the images are not copied.
    static const std::vector<ImageInput> kNoImages;
    // Part numbers follow the current list: if chunk 2 of 3 is split in two, the next call is told
    // it is part 2 of 4.
    auto reply = runModelChunk(ctx, system, chunks[i], static_cast<int>(i + 1),
                               static_cast<int>(chunks.size()), params,
                               i == 0 ? params.Images : kNoImages, sink);
    if (reply) {
      tracker.done();
      if (!reply->Entities.empty() || !reply->Mappings.empty()) stage("found", foundDetail(*reply));
      replies.push_back(std::move(*reply));
      offset += static_cast<int64_t>(chunks[i].size());
      ++i;
      continue;
    }
    // This refers into chunks, so it must not be used once the erase below has run; the log line
    // therefore comes first.
    const std::string& chunk = chunks[i];
    if (base::Is(reply.error(), chat::ErrOutputTruncated) &&
        static_cast<int64_t>(chunk.size()) >= kMinSplitChunkBytes) {
      // The limit is half the size rounded up: a chunk of 5,001 bytes is cut again at 2,501.
      std::vector<std::string> halves =
          anonymize::chunkText(chunk, static_cast<int64_t>((chunk.size() + 1) / 2));
      // If the text could not be cut, a retry would send the same chunk again without end, so the
      // error is returned instead.
      if (halves.size() > 1) {
        base::log::Warn(
            "anonymize.chunk_truncated_split",
            {{"chunk", i + 1}, {"chunk_bytes", chunk.size()}, {"halves", halves.size()}});
        chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(i));
        // The pieces take the place of the old chunk, which keeps the replies in document order.
        // When chunk 0 is split, its first piece carries the images.
        chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(i),
                      std::make_move_iterator(halves.begin()),
                      std::make_move_iterator(halves.end()));
        continue;
      }
    }
    return base::Fail(reply.error());
  }

  modelResponse merged = mergeModelResponses(std::move(replies));
  anonymize::markPublicEntities(params.Text, merged.Entities, merged.Mappings, merged.Scores);
  if (!Lite && UsesEntityProtocol(params.Mode)) {
    if (auto st = applyLiteUnion(ctx, stage, params, merged); !st) return base::Fail(st.error());
    // Flattening reads merged.Entities, so it has to follow applyLiteUnion, which is handed merged
    // to work on.
    if (params.Mode != kSynthetic) {
      merged.Mappings = flattenEntityMappings(params.Mode, merged.Entities, merged.Mappings);
    }
  }
  return merged;
}

base::Result<modelResponse> Service::runModelChunk(const base::Context& ctx,
                                                   const std::string& systemPrompt,
                                                   const std::string& chunk, int part, int total,
                                                   const modelRunParams& params,
                                                   const std::vector<ImageInput>& images,
                                                   const engine::TokenSink& sink) const {
  const auto stage = [&](std::string_view name, std::string_view detail) {
    if (params.EmitStage) params.EmitStage(name, detail);
  };
  // The local detector needs no prompt, so the system prompt, images and sink are not used on this
  // path.
  if (Lite) {
    stage("detecting_local", fmt::format("part {}/{}: {} chars", part, total, chunk.size()));
    return Lite->DetectChunk(ctx, params, chunk, part);
  }
  base::Json content = userContentPartFor(params.Mode, params.BaseName, chunk, images, part, total);
  // Applied per chunk, so each request of the run carries the extra text.
  applyUserPromptText(content, params.UserPromptText, params.UserPromptPosition);
  std::string prepared = fmt::format("{} chars, {} images", chunk.size(), images.size());
  if (total > 1) prepared = fmt::format("part {}/{}: {}", part, total, prepared);
  stage("preparing_request", prepared);
  base::log::Debug("anonymize.llm_request", {{"mode", params.Mode},
                                             {"system_prompt_bytes", systemPrompt.size()},
                                             {"chunk_bytes", chunk.size()},
                                             {"part", part},
                                             {"total", total},
                                             {"images", images.size()}});

  chat::Usage usage;
  chat::ChatRequest req;
  req.messages = {{"system", systemPrompt}, {"user", std::move(content)}};
  req.temperature = detectionTemperature(params.Mode);
  req.top_p = 0.95;
  req.max_tokens = MaxTokens;
  req.response_format = chat::ResponseFormat{"json_schema", SchemaFor(params.Mode, ImageDetail)};
  req.reasoning_effort = ReasoningEffort;
  // The call writes through this pointer; usage must outlive it and is read only afterwards.
  req.usage_out = &usage;

  stage(sink ? "streaming" : "waiting_for_model", PartPrefix(part, total));
  // Counts the bare chunk; the text wrapped around it is left to the fixed allowance.
  const int64_t estimate = estimatePromptTokens(static_cast<int64_t>(images.size()),
                                                static_cast<int64_t>(systemPrompt.size()),
                                                static_cast<int64_t>(chunk.size()));
  const auto model_start = std::chrono::steady_clock::now();
  chat::ChatResult res = chatWithProvisioning(ctx, estimate, sink, std::move(req));
  const int64_t model_ms = msSince(model_start);
  // Passed on unwrapped, so that runModel can recognise a truncated answer and split the chunk.
  if (res.error) return base::Fail(*res.error);

  stage("parsing", fmt::format("{} bytes", res.content.size()));
  const auto parse_start = std::chrono::steady_clock::now();
  auto parsed = parseModelJSON(res.content);
  if (!parsed) {
    return base::Fail(
        base::WithCause(fmt::format("parse model output: {} (raw={})", parsed.error().message(),
                                    chat::Truncate(res.content, kRawQuoteBytes)),
                        parsed.error()));
  }
  parsed->SystemPrompt = systemPrompt;
  // Moved only after parsing and the error message are done with the text.
  parsed->RawOutput = std::move(res.content);
  parsed->Usage = usage;
  // Each chunk reports 1, so the sum in mergeModelResponses is the number of chunks answered.
  parsed->ChunkCount = 1;
  parsed->ModelMs = model_ms;
  parsed->ParseMs = msSince(parse_start);
  return parsed;
}

}  // namespace velisk::engine
