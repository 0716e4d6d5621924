/*
 * Sends batches of document images to the vision model, one chat request per batch, and gathers
 * the redaction decisions from the replies. Each request pairs a system prompt with a user message
 * holding the instructions and then the image parts, and asks for a reply in a JSON schema. A
 * batch whose call or parsing fails is logged and counted, and the loop goes on, so the result can
 * be partial. Callers need the decisions, the seen ids and the failure count together to judge it.
 */
#include "jobs/classify_images.h"

#include <fmt/format.h>

#include "base/log.h"
#include "engine/prompts.h"
#include "engine/reply.h"
#include "engine/schema.h"
#include "jobs/document_images.h"

namespace velisk::jobs {

namespace log = base::log;

namespace {

constexpr std::string_view kImageRules =
    "Use {\"action\":\"cover\",\"regions\":[...]} for localised text, signatures, licence plates, "
    "IDs, addresses, phone numbers, e-mails or account numbers. Use "
    "{\"action\":\"blur\",\"regions\":[]} for a whole photo that identifies by itself, such as a "
    "face, a home or street scene, a vehicle, or a plate whose exact coordinates are uncertain. "
    "Region coordinates are fractions of the image itself: x and y from the top-left corner, w "
    "and h of the image's width and height.";

// Added to the prompt under the same flag that picks the reply schema, so the fields described
// here and those the schema allows need to change together.
constexpr std::string_view kImageDetail =
    "IMAGE DETAIL: every region also gets \"text\", the personal data visible in it exactly as "
    "written (empty for a face, a signature or a picture), and \"type\" (NAME, ADDRESS, ID, DATE, "
    "PHONE, EMAIL, PLATE, FACE, SIGNATURE or OTHER). Give one region per item of personal data, "
    "tight around the data and not its label. For a whole picture that is blurred, add "
    "\"description\": one or two sentences to draw a fictional stand-in (subject, apparent age "
    "range, clothing, pose, setting, framing, lighting) with no name and no identifying detail; "
    "empty otherwise.";

constexpr std::string_view kClosing =
    "Return a JSON object with the single key \"image_redactions\" (an array): one item per "
    "image that shows personal data, keyed by its \"image_id\". An image without visible "
    "personal data gets no item.";

constexpr std::string_view kUserIntro =
    "These are additional images from the same document being anonymized. Inspect each image "
    "for visible PII and return image_redactions keyed by image_id.";

// Limits raw to n bytes, not characters; the ellipsis comes on top of that.
std::string cut(const std::string& raw, size_t n) {
  if (raw.size() <= n) return raw;
  // raw[end] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves back,
  // so no character is split: with n = 500 and a two-byte letter at 499 and 500, the cut falls at
  // 499.
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(raw[end]) & 0xC0) == 0x80) --end;
  return raw.substr(0, end) + "…";
}

}  // namespace

std::string imageOnlySystemPrompt(bool imageDetail) {
  std::string s = "You are a PII detection assistant focused on images. ";
  s += kImageRules;
  if (imageDetail) {
    s += " ";
    s += kImageDetail;
  }
  s += "\n\n";
  s += kClosing;
  return s;
}

ClassifiedImages classifyImageBatches(const engine::Service& svc, const base::Context& ctx,
                                      const std::vector<std::vector<engine::ImageInput>>& batches,
                                      const engine::StageSink& stage, const std::string& path) {
  ClassifiedImages out;
  // Numbers start at 2 and the total is one more than the batches given: two batches report as 2/3
  // and 3/3.
  const int total = static_cast<int>(batches.size()) + 1;
  for (size_t k = 0; k < batches.size(); ++k) {
    const auto& batch = batches[k];
    // An empty batch costs no request but keeps its number, so later batches are not renumbered.
    if (batch.empty()) continue;
    const int number = static_cast<int>(k) + 2;
    if (stage) {
      stage("classifying_images",
            fmt::format("batch {}/{}, {} images", number, total, batch.size()));
    }
    base::Json content = base::Json::array();
    content.push_back(
        {{"type", "text"}, {"text", std::string(kUserIntro) + " " + std::string(kImageRules)}});
    for (base::Json& part : engine::imageParts(batch)) content.push_back(std::move(part));

    chat::ChatRequest req;
    req.messages = {{"system", imageOnlySystemPrompt(svc.ImageDetail)}, {"user", content}};
    req.temperature = 0.2;
    req.top_p = 0.95;
    req.max_tokens = svc.MaxTokens;
    req.reasoning_effort = svc.ReasoningEffort;
    req.response_format = chat::ResponseFormat{
        .type = "json_schema", .json_schema = engine::ImageOnlySchemaFor(svc.ImageDetail)};

    chat::ChatResult res;
    // The detail path goes through the service's doChat with a callback that discards its text, as
    // nothing here shows partial output. The plain path calls the client directly, and a missing
    // client becomes an ordinary failed result, handled below like any other chat error.
    if (svc.ImageDetail) {
      res = svc.doChat(
          ctx, [](std::string_view) {}, std::move(req));
    } else if (svc.Client) {
      res = svc.Client->Chat(ctx, req);
    } else {
      res = chat::ChatResult::Failed(engine::ErrNoModelClient);
    }
    if (res.error) {
      log::Warn("anonymize.image_batch_failed", {{"file", path},
                                                 {"batch", number},
                                                 {"images", batch.size()},
                                                 {"err", res.error->message()}});
      ++out.FailedBatches;
      continue;
    }
    auto reply = engine::parseModelJSON(res.content);
    if (!reply) {
      log::Warn("anonymize.image_batch_parse_failed", {{"file", path},
                                                       {"batch", number},
                                                       {"raw", cut(res.content, 500)},
                                                       {"err", reply.error().message()}});
      ++out.FailedBatches;
      continue;
    }
    for (engine::ImageRedaction& d : reply->ImageRedactions) out.Decisions.push_back(std::move(d));
    // Reached only after a parsed reply, so images of a failed batch are not marked here. An image
    // in Seen without a decision is thus one the model was shown and returned nothing for.
    for (const engine::ImageInput& in : batch) {
      if (seenByModel(in)) out.Seen.insert(in.ID);
    }
  }
  return out;
}

}  // namespace velisk::jobs
