// The chunked run end to end: the llama stand-in over real HTTP through the
// supervisor, answering from a gold file, and the real local detector as
// the safety net.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "anonymize/chunk.h"
#include "base/context.h"
#include "engine/engines.h"
#include "engine_fixture.h"
#include "log_capture.h"

namespace velisk::engine {
namespace {

std::shared_ptr<const Service> Local(Standin& s, std::string* reasoning = nullptr,
                                     std::shared_ptr<const LiteDetector> net = TestLiteDetector()) {
  EngineSeams seams;
  if (reasoning != nullptr)
    seams.ReasoningSink = [reasoning](std::string_view p) { *reasoning += p; };
  return LocalLLMEngine(seams, s.runtime, "model.gguf", std::move(net));
}

// Cuts the chunk back out of the user message; 16 is the length of the opening marker with its two
// line breaks. Searching for the reminder from the end keeps a body that happens to contain the
// same words whole. Both markers must be present.
std::string Body(const base::Json& request) {
  const std::string user = request["messages"][1]["content"].get<std::string>();
  size_t a = user.find("Document body:\n\n") + 16;
  return user.substr(a, user.rfind("\n\nReminder: scan BOTH") - a);
}

// Collects the originals of one type, or of all types when type is empty. A set hides order and
// duplicates, so runs that split the text differently can be compared.
std::set<std::string> Originals(const std::vector<Entity>& entities, std::string_view type = {}) {
  std::set<std::string> out;
  for (const Entity& e : entities) {
    if (!type.empty() && e.Type != type) continue;
    for (const Part& p : e.Parts) out.insert(p.Original);
  }
  return out;
}

TEST(ChunkedRun, SevenChunksWithStagesAndSafetyNet) {
  auto [text, gold] = Letter(112);
  // The counts below rest on this size. If the letter generator changes so much that the text
  // leaves the range, the test stops here and not at a confusing chunk count.
  ASSERT_GT(text.size(), 49000u);
  ASSERT_LT(text.size(), 51000u);
  Standin standin(gold);
  std::string reasoning, tokens;
  auto svc = Local(standin, &reasoning);
  StageLog log;
  modelRunParams p{.Mode = "synthetic", .BaseName = "expedientes.txt", .Text = text};
  p.EmitStage = log.Sink();
  p.TokenSink = [&](std::string_view piece) { tokens += piece; };
  auto reply = svc->runModel(base::Background(), p);
  ASSERT_TRUE(reply.has_value()) << reply.error().message();

  // Seven chunks, each announced, streamed, parsed and reported.
  const auto prepared = log.Details("preparing_request");
  ASSERT_EQ(prepared.size(), 7u);
  // Splits the text again with the same function, which ties the run to a limit of 8000. The
  // "chars" in the stage details are size() values and therefore bytes.
  const auto chunks = anonymize::chunkText(text, 8000);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(prepared[i], fmt::format("part {}/7: {} chars, 0 images", i + 1, chunks[i].size()));
  }
  EXPECT_EQ(log.Details("streaming").front(), "part 1/7");
  EXPECT_EQ(log.Details("found").size(), 7u);
  EXPECT_TRUE(log.Details("found").front().starts_with(R"({"entities":[{"id":"n0","type":"NAME")"));
  const auto progress = log.Details("progress");
  // More reports than chunks means that progress also moves while a reply is streaming, not only
  // at the end of each chunk.
  ASSERT_GT(progress.size(), 7u);
  // These are strings, and sorting them as text matches their numeric order only because each
  // share is written with three decimals: "0.999" sorts before "1.000".
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), "1.000");
  EXPECT_EQ(log.Details("detecting_local"),
            (std::vector<std::string>{fmt::format("safety net: {} chars", text.size())}));
  // The safety net runs once, over the whole text, after the last chunk; no stage may follow it.
  EXPECT_EQ(log.stages.back().first, "detecting_local");
  EXPECT_FALSE(reasoning.empty());
  EXPECT_NE(tokens.find(R"("original":"contacto1@correo-ejemplo.es")"), std::string::npos);

  // What the requests carried: each chunk's body, the entity schema, the
  // Spanish example chosen from the text's language.
  const auto requests = standin.Requests();
  ASSERT_EQ(requests.size(), 7u);
  // Chunks are asked in text order, so request i carries chunk i. Temperature 0 belongs to the
  // entity schema; the llm_gen test below expects 0.2 with the mappings schema.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(Body(requests[i]), chunks[i]);
    EXPECT_EQ(requests[i]["response_format"]["json_schema"]["name"], "pii_entities");
    EXPECT_EQ(requests[i]["temperature"], 0);
    EXPECT_EQ(requests[i]["max_tokens"], 8192);
  }
  EXPECT_NE(requests[0]["messages"][0]["content"].get<std::string>().find("Javier Navarro Ortega"),
            std::string::npos);

  // The model's entities, plus the e-mail addresses it missed from the safety net.
  EXPECT_EQ(reply->ChunkCount, 7);
  const auto people = LetterPeople(112);
  // Entities from the safety net are appended after the model's own, so the last LiteUnionAdded
  // entries are exactly those.
  std::set<std::string> from_net = Originals(
      std::vector<Entity>(reply->Entities.end() - reply->LiteUnionAdded, reply->Entities.end()));
  for (int i = 0; i < 112; ++i) {
    // The model's answer lacks the address of every fifth person: 0, 5, up to 110, which makes 23
    // of 112. The net must add these and must not repeat an address or phone number that the model
    // already gave.
    const bool missed = i % 5 == 0;
    EXPECT_EQ(from_net.count(people[static_cast<size_t>(i)].email), missed ? 1u : 0u) << i;
    EXPECT_EQ(from_net.count(people[static_cast<size_t>(i)].phone), 0u)
        << i;  // covered by the model
  }
  // The "lu" prefix and the counter are two ways to recognise an added entity and have to agree.
  EXPECT_EQ(std::count_if(reply->Entities.begin(), reply->Entities.end(),
                          [](const Entity& e) { return e.ID.starts_with("lu"); }),
            reply->LiteUnionAdded);
  EXPECT_TRUE(reply->Mappings.empty());  // synthetic: the entities go on to the generator
}

TEST(ChunkedRun, ReplacementFlattensEntities) {
  auto [text, gold] = Letter(20);
  Standin standin(gold);
  auto reply = Local(standin)->runModel(base::Background(),
                                        {.Mode = "replacement", .BaseName = "a.txt", .Text = text});
  ASSERT_TRUE(reply.has_value()) << reply.error().message();
  const auto people = LetterPeople(20);
  std::map<std::string, std::string> by_original;
  // Looking up a missing original later with [] gives an empty string, so the comparison fails
  // with a readable message instead of an exception.
  for (const auto& m : reply->Mappings) by_original[m.Original] = m.Replacement;
  EXPECT_EQ(by_original[people[0].given + " " + people[0].family], "[NAME_1]");
  // The second person gets number 1 because the first person's address was not in the model's
  // answer. That one is numbered after the model's own, so only its prefix is checked below.
  EXPECT_EQ(by_original[people[1].email], "[EMAIL_1]");
  EXPECT_TRUE(by_original[people[0].email].starts_with("[EMAIL_"));  // added by the safety net
  // Longer originals come first, so a full name is handled before a shorter value contained in it.
  // Equal lengths may stand in either order.
  for (size_t i = 1; i < reply->Mappings.size(); ++i) {
    EXPECT_GE(reply->Mappings[i - 1].Original.size(), reply->Mappings[i].Original.size());
  }
}

TEST(ChunkedRun, TruncatedChunksAreHalved) {
  auto [text, gold] = Letter(112);
  modelResponse plain;
  {
    Standin standin(gold);
    auto r = Local(standin)->runModel(base::Background(),
                                      {.Mode = "synthetic", .BaseName = "a.txt", .Text = text});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    plain = *r;
  }
  // Replies to bodies over 5000 bytes come back truncated. Six of the seven chunks are that long
  // and the last one is not, so halving gives at least 6 × 2 + 1 = 13 parts.
  Standin standin(gold, "truncate-over=5000");
  StageLog log;
  LogCapture logs;
  modelRunParams p{.Mode = "synthetic", .BaseName = "a.txt", .Text = text};
  p.EmitStage = log.Sink();
  auto r = Local(standin)->runModel(base::Background(), p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const auto prepared = log.Details("preparing_request");
  ASSERT_GT(prepared.size(), 7u);
  const size_t parts = static_cast<size_t>(r->ChunkCount);
  EXPECT_GE(parts, 13u);
  // The total in the stage text grows with each split, so the last part must be announced with the
  // final count on both sides of the slash.
  EXPECT_TRUE(prepared.back().starts_with(fmt::format("part {}/{}: ", parts, parts)))
      << prepared.back();
  size_t truncated = 0;
  for (const base::Json& req : standin.Requests()) truncated += Body(req).size() > 5000 ? 1 : 0;
  EXPECT_EQ(truncated, 6u);  // each full chunk once, then its halves
  // A truncated request is not counted as a part but was still sent: 13 parts would mean 19
  // requests.
  EXPECT_EQ(standin.Requests().size(), 6 + parts);
  EXPECT_NE(logs.All().find("anonymize.chunk_truncated_split"), std::string::npos);
  // Splitting may change how entities are grouped, but not which values are found or how many the
  // safety net adds.
  EXPECT_EQ(Originals(r->Entities), Originals(plain.Entities));
  EXPECT_EQ(r->LiteUnionAdded, plain.LiteUnionAdded);
}

TEST(ChunkedRun, FailuresEndTheRun) {
  auto [text, gold] = Letter(112);
  {  // a truncated chunk below 4,000 bytes cannot be halved
    Standin standin(gold, "truncate-over=100");
    auto r = Local(standin)->runModel(
        base::Background(), {.Mode = "js", .BaseName = "a.txt", .Text = text.substr(0, 3000)});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), chat::ErrOutputTruncated)) << r.error().message();
  }
  {  // an unreadable reply for chunk 3: the earlier replies are discarded
    Standin standin(gold, "bad-json-part=3");
    auto r = Local(standin)->runModel(base::Background(),
                                      {.Mode = "synthetic", .BaseName = "a.txt", .Text = text});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message().starts_with("parse model output: ")) << r.error().message();
    // The braces let the reply pass the search for an object; reading it then fails, and the raw
    // reply is attached to the message.
    EXPECT_TRUE(r.error().message().ends_with(R"((raw={"entities":[oops]}))"))
        << r.error().message();
    // An unreadable reply is not asked for again, and chunks 4 to 7 are never sent.
    EXPECT_EQ(standin.Requests().size(), 3u);
  }
}

TEST(ChunkedRun, Cancellation) {
  auto [text, gold] = Letter(112);
  Standin standin(gold);
  auto svc = Local(standin);
  {  // during chunk 2
    auto [ctx, cancel] = base::WithCancel(base::Background());
    modelRunParams p{.Mode = "synthetic", .BaseName = "a.txt", .Text = text};
    // The init-capture copies the cancel function out of the structured binding into the sink. The
    // stage is announced before the request goes out, so cancelling here stops part 2 from being
    // sent and leaves one request.
    p.EmitStage = [cancel = cancel](std::string_view stage, std::string_view detail) {
      if (stage == "preparing_request" && detail.starts_with("part 2/")) cancel();
    };
    auto r = svc->runModel(ctx, p);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), base::ErrCanceled)) << r.error().message();
    EXPECT_EQ(standin.Requests().size(), 1u);
  }
  {  // during the safety net
    auto [ctx, cancel] = base::WithCancel(base::Background());
    modelRunParams p{.Mode = "redaction", .BaseName = "a.txt", .Text = text};
    p.EmitStage = [cancel = cancel](std::string_view stage, std::string_view) {
      if (stage == "detecting_local") cancel();
    };
    auto r = svc->runModel(ctx, p);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), base::ErrCanceled)) << r.error().message();
    // One request from the block above plus all seven chunks of this run. The replies are complete
    // by then, but a cancelled safety net still fails the run instead of returning the model's
    // entities alone.
    EXPECT_EQ(standin.Requests().size(), 8u);
  }
}

// A crashed llama-server is found by the kind of the transport failure and
// restarted; the chunk is asked again.
TEST(ChunkedRun, RestartsACrashedServer) {
  auto [text, gold] = Letter(20);
  Standin standin(gold, "crash-after=1");
  // The process id has to be read before the run, because the restart replaces the child.
  const pid_t first = standin.runtime->ChildPID();
  LogCapture logs;
  auto r = Local(standin)->runModel(base::Background(),
                                    {.Mode = "synthetic", .BaseName = "a.txt", .Text = text});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // The repeated request does not count as another chunk.
  EXPECT_EQ(r->ChunkCount, 2);
  EXPECT_NE(standin.runtime->ChildPID(), first);
  EXPECT_NE(logs.All().find("anonymize.connection_error_restart"), std::string::npos);
  EXPECT_NE(standin.ServerLog().find("standin: crashing as asked"), std::string::npos);
}

TEST(ChunkedRun, GrowsTheLocalContext) {
  auto [text, gold] = Letter(4);
  Standin standin(gold);
  modelRunParams p{.Mode = "synthetic", .BaseName = "a.txt", .Text = text};
  // With the output budget of 8,192 tokens the call needs about 58,000, more than 32,768 and less
  // than the 65,536 expected below.
  p.SystemMessageText = std::string(200000, 'x');  // about 50,000 tokens for the server
  auto r = Local(standin)->runModel(base::Background(), p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_GE(standin.runtime->CtxTokens(), 65536);
  // The caller's system text is added after the built-in prompt, with a blank line between; it
  // does not replace it.
  EXPECT_TRUE(r->SystemPrompt.ends_with("\n\n" + p.SystemMessageText));
}

TEST(ChunkedRun, InvalidUTF8InTheText) {
  auto [text, gold] = Letter(3);
  // Neither byte is valid UTF-8, and a JSON request cannot carry them. Each one becomes its own
  // replacement character, so two are expected side by side. The file name contains such a byte
  // too and must not fail the run.
  text.insert(10, "\xff\xfe");
  Standin standin(gold);
  auto r = Local(standin)->runModel(base::Background(),
                                    {.Mode = "replacement", .BaseName = "a\xff.txt", .Text = text});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_NE(Body(standin.Requests()[0]).find("\xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos);
}

TEST(ChunkedRun, NoSafetyNetAndNoEntityMode) {
  auto [text, gold] = Letter(5);
  Standin standin(gold);
  LogCapture logs;
  // A missing detector does not fail the run: nothing is added, and the log says so.
  auto plain =
      Local(standin, nullptr, nullptr)
          ->runModel(base::Background(), {.Mode = "synthetic", .BaseName = "a.txt", .Text = text});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->LiteUnionAdded, 0);
  EXPECT_NE(logs.All().find("anonymize.lite_union_unavailable"), std::string::npos);
  EXPECT_NE(
      standin.Requests()[0]["messages"][0]["content"].get<std::string>().find("Eleanor Whitfield"),
      std::string::npos);

  StageLog stages;
  modelRunParams p{.Mode = "llm_gen", .BaseName = "a.txt", .Text = text};
  p.EmitStage = stages.Sink();
  auto gen = Local(standin)->runModel(base::Background(), p);
  ASSERT_TRUE(gen.has_value());
  EXPECT_TRUE(stages.Details("detecting_local").empty());
  EXPECT_EQ(gen->Mappings.size(), 5u);  // the gold's ready-made mappings
  EXPECT_EQ(standin.Requests().back()["response_format"]["json_schema"]["name"], "pii_mappings");
  EXPECT_EQ(standin.Requests().back()["temperature"], 0.2);
}

TEST(LiteRoad, ChunksAndFileName) {
  // This engine runs on the detector alone. No request is prepared, and the detector stage counts
  // parts where the chunked run reports a safety net.
  auto svc = LiteEngine({}, TestLiteDetector());
  StageLog log;
  const std::string text = "Escribe a Lucía Fernández Gil en lucia.fernandez@correo-ejemplo.es.";
  modelRunParams p{.Mode = "replacement", .BaseName = "Ana_Garcia-informe.pdf", .Text = text};
  p.EmitStage = log.Sink();
  auto r = svc->runModel(base::Background(), p);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(log.Details("detecting_local"),
            (std::vector<std::string>{fmt::format("part 1/1: {} chars", text.size())}));
  EXPECT_TRUE(log.Details("preparing_request").empty());
  std::map<std::string, std::string> got;
  for (const auto& m : r->Mappings) got[m.Original] = m.Replacement;
  EXPECT_EQ(got["lucia.fernandez@correo-ejemplo.es"], "[EMAIL_1]");
  EXPECT_EQ(got["Ana_Garcia"],
            "[NAME_1]");  // the file name keeps its underscore and numbers from 1
  EXPECT_FALSE(r->Scores.empty());

  // A name that is nothing but a dot and an extension gives no result.
  auto [none, found] =
      TestLiteDetector()->detectFilename(base::Background(), ".env", "replacement", {});
  EXPECT_FALSE(none.has_value());

  // Without a model nobody can write the replacements, so the mode is refused with an error
  // callers can test for.
  auto gen = svc->runModel(base::Background(), {.Mode = "llm_gen", .BaseName = "a", .Text = text});
  ASSERT_FALSE(gen.has_value());
  EXPECT_TRUE(base::Is(gen.error(), ErrLLMGenNeedsModel));
}

TEST(RemoteRoad, OpenAIChatEndpoint) {
  auto [text, gold] = Letter(3);
  Standin standin(gold);
  auto svc = RemoteEngine({},
                          {.Protocol = "openai-chat",
                           .BaseURL = standin.runtime->BaseURL(),
                           .APIKey = standin.runtime->APIKey(),
                           .Model = "remote-model",
                           .ReasoningPreference = "off"},
                          TestLiteDetector());
  ASSERT_TRUE(svc.has_value()) << svc.error().message();
  // Zero means that no output limit is sent: the request below has no max_tokens, while local runs
  // send 8192.
  EXPECT_EQ((*svc)->MaxTokens, 0);
  auto r = (*svc)->runModel(base::Background(),
                            {.Mode = "redaction", .BaseName = "a.txt", .Text = text});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Redaction uses one fixed label, without the type and number that replacement mode writes.
  for (const auto& m : r->Mappings) EXPECT_EQ(m.Replacement, "[REDACTED]");
  const base::Json req = standin.Requests()[0];
  EXPECT_FALSE(req.contains("max_tokens"));
  EXPECT_EQ(req["model"], "remote-model");
  // The preference "off" is sent as the lowest effort, not left out of the request.
  EXPECT_EQ(req["reasoning_effort"], "minimal");
}

}  // namespace
}  // namespace velisk::engine
