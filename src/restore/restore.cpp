/*
 * Writes a restored copy of an anonymised file and records it as a document. DeanonymizeExact only
 * inverts the recorded pairs, while DeanonymizeWithDictionary also extracts the text, has the
 * model tag values and adds a pair for each new value whose folded form matches a dictionary fake.
 * Both then hand their pairs to restoreAndPersist, which reserves an output path, runs the
 * format's writer, hashes the copy and stores the row. Progress goes out through the optional
 * sinks in the options.
 */
#include "restore/restore.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "anonymize/naming.h"
#include "anonymize/replacer.h"
#include "anonymize/unicode.h"
#include "base/file.h"
#include "base/log.h"
#include "base/random.h"
#include "base/time.h"
#include "engine/prompts.h"
#include "engine/reply.h"
#include "extract/extract.h"
#include "restore/pairs.h"
#include "store/store.h"

namespace velisk::restore {
namespace {

// Model answers quoted in a parse error are cut to this many bytes.
constexpr size_t kRawQuoteBytes = 400;

using Clock = std::chrono::steady_clock;

void stage(const DeanonymizeOptions& o, std::string_view name, std::string_view detail) {
  if (o.StageSink) o.StageSink(name, detail);
}

// Both separators count on every platform, so "a/b\c.txt" gives "c.txt". A path ending in a
// separator gives an empty view. The result points into the argument, which must outlive it.
std::string_view lastElement(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string displayName(const DeanonymizeOptions& o) {
  return o.DisplayName.empty() ? std::string(lastElement(o.FilePath)) : o.DisplayName;
}

base::Result<int64_t> statInput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return base::FailWrap("stat input", base::ErrnoError(path, errno));
  }
  return static_cast<int64_t>(st.st_size);
}

// Only the last path element is searched, so a dot in a folder name is not taken for an extension.
// The dot is part of the result: "out/a.tar.gz" gives ".gz", "v1.2/README" gives nothing.
std::string extensionOf(std::string_view path) {
  std::string_view name = lastElement(path);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// create_directories accepts a folder that already exists. The mode is then set explicitly because
// the process umask may have narrowed it at creation.
base::Status makeFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Failf("mkdir output: {}: {}", dir, ec.message());
  ::chmod(dir.c_str(), 0755);
  return base::Ok();
}

// Measured on the steady clock, so a change of the system time does not distort the elapsed value.
int64_t millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The shared last step of both roads: the restored copy written through the
// format's writer with a restoring replacer, and its document row stored.
base::Result<Result> restoreAndPersist(const base::Context& ctx, const engine::Service& svc,
                                       std::vector<anonymize::Mapping> pairs,
                                       const std::string& model_tag, const DeanonymizeOptions& o,
                                       Clock::time_point start) {
  // Size and name are settled before the folder is made, so a missing input or a refused name
  // fails without touching the disk.
  auto size = statInput(o.FilePath);
  if (!size) return base::Fail(size.error());
  auto base_name = restoredBaseName(o);
  if (!base_name) return base::Fail(base_name.error());

  const std::string id = base::NewUUID();
  const std::string dir = o.OutputDir.empty() ? svc.Paths.OutputsDir : o.OutputDir;
  if (auto st = makeFolder(dir); !st) return base::Fail(st.error());

  std::unique_ptr<engine::DocumentRewriter> writer;
  // The factory may be unset or may answer null; both end in the same failure, and before an
  // output path is reserved.
  if (svc.Rewriter) writer = svc.Rewriter(o.FilePath);
  if (!writer) return base::Failf("no rewriter for {}", extensionOf(o.FilePath));

  // An id starting "a1b2c3d4-" and the base name "letter.docx" give "a1b2c3d4__letter.docx". The
  // prefix ties the file to the row's ID, while the row keeps the bare base name.
  const std::string name = id.substr(0, 8) + "__" + *base_name;
  auto output = anonymize::ReserveOutputPath(dir, name, extensionOf(name));
  if (!output) return base::Fail(output.error());

  // The vector is moved into the replacer, so from here on the pairs are read back through
  // replacer.Pairs().
  anonymize::Replacer replacer = anonymize::NewReplacer(std::move(pairs));
  replacer.SetRestoring();
  stage(o, "rewriting", fmt::format("{} substitutions", replacer.Pairs().size()));
  auto rewritten = writer->Rewrite(o.FilePath, *output, replacer);
  // A failed rewrite may leave a partial file at the output path. The removal uses its own error
  // code, so a failure there cannot hide the rewrite error.
  if (!rewritten) {
    std::error_code ec;
    std::filesystem::remove(*output, ec);
    return base::FailWrap("rewrite", rewritten.error());
  }

  // A copy that cannot be hashed is still a usable result: the failure is logged and the row is
  // stored with an empty hash.
  std::string hash;
  if (auto h = store::FileSHA256(*output)) {
    hash = std::move(*h);
  } else {
    base::log::Warn("deanonymize.output_hash_failed",
                    {{"path", *output}, {"err", h.error().message()}});
  }

  Result result;
  store::Document& doc = result.Entry;
  doc.ID = id;
  doc.UserID = svc.UserID;
  doc.OrgID = svc.OrgID;
  doc.OriginalName = displayName(o);
  doc.OriginalPath = o.FilePath;
  doc.AnonymizedName = *base_name;
  doc.OriginalSizeBytes = *size;
  doc.OutputPath = rewritten->OutputPath.empty() ? *output : rewritten->OutputPath;
  doc.Mode = "deanonymize";
  // This counts the pairs given to the writer, not the replacements made in the file; those are
  // reported in result.Applied.
  doc.EntityCount = static_cast<int64_t>(replacer.Pairs().size());
  doc.Model = model_tag;
  doc.ProfileID = o.ProfileID;
  doc.ProfileName = o.ProfileName;
  doc.ElapsedMs = millisSince(start);
  doc.OutputSHA256 = hash;
  doc.CreatedAt = base::Time(
      std::chrono::time_point_cast<base::Time::Duration>(std::chrono::system_clock::now()));

  stage(o, "persisting", "");
  if (!svc.Store) return base::Fail("store doc: the engine has no document store");
  if (auto st = svc.Store->InsertDocument(ctx, doc); !st) {
    return base::FailWrap("store doc", st.error());
  }
  result.Mappings = replacer.Pairs();
  result.Applied = rewritten->Applied;
  result.MetadataHits = rewritten->MetadataHits;
  base::log::Info("deanonymize.done", {{"file", o.FilePath},
                                       {"output", doc.OutputPath},
                                       {"pairs", result.Mappings.size()},
                                       {"applied", result.Applied}});
  return result;
}

// Every value the model tagged: the entities' parts, then the mappings.
std::vector<std::pair<std::string, std::string>> taggedValues(const engine::modelResponse& r) {
  std::vector<std::pair<std::string, std::string>> out;  // value, type
  for (const auto& e : r.Entities) {
    for (const auto& p : e.Parts) out.emplace_back(p.Original, e.Type);
  }
  for (const auto& m : r.Mappings) out.emplace_back(m.Original, m.Type);
  return out;
}

}  // namespace

base::Result<std::string> restoredBaseName(const DeanonymizeOptions& o) {
  std::string wanted = o.RestoredBase;
  if (wanted.empty()) {
    // displayName returns a temporary and lastElement a view into it, so the text is copied within
    // the same statement. The view would dangle afterwards.
    std::string display(lastElement(displayName(o)));
    size_t dot = display.rfind('.');
    // Without a dot the suffix goes to the end: "letter.docx" becomes "letter-deanonymized.docx"
    // and "README" becomes "README-deanonymized".
    if (dot == std::string::npos) dot = display.size();
    wanted = display.substr(0, dot) + "-deanonymized" + display.substr(dot);
  }
  // Checked before the name reaches any file call, since a C path ends at its first NUL and the
  // rest would be lost.
  if (wanted.find('\0') != std::string::npos) {
    return base::Failf("restored name: {:?} holds a NUL byte", wanted);
  }
  std::string safe = anonymize::sanitizeFilenameComponent(lastElement(wanted));
  if (safe.empty()) safe = "document";
  return safe;
}

base::Result<Result> DeanonymizeExact(const base::Context& ctx, const engine::Service& svc,
                                      const DeanonymizeOptions& o) {
  const auto start = Clock::now();
  // The shared last step reads the size again; this first look only makes a missing file fail
  // before other work starts. On this road the model tag stays empty.
  if (auto size = statInput(o.FilePath); !size) return base::Fail(size.error());
  stage(o, "resolving_plan", fmt::format("{} recorded pairs", o.Pairs.size()));
  auto pairs = invertMappings(o.Pairs, o.Generator.empty() ? "deanonymize" : o.Generator);
  if (!pairs) return base::Fail(pairs.error());
  return restoreAndPersist(ctx, svc, std::move(*pairs), "", o, start);
}

base::Result<Result> DeanonymizeWithDictionary(const base::Context& parent,
                                               const engine::Service& svc,
                                               const DeanonymizeOptions& o) {
  const base::Context ctx = svc.documentFileContext(parent, o.FilePath);
  const auto start = Clock::now();
  if (auto size = statInput(o.FilePath); !size) return base::Fail(size.error());
  const std::string generator = o.Generator.empty() ? "deanonymize:dictionary" : o.Generator;
  auto dictionary = dictionaryPairs(o.Pairs, generator);
  if (!dictionary) return base::Fail(dictionary.error());

  // The values point into *dictionary, so that vector must not grow or be reordered while this map
  // is in use; the final list is built from a copy. If two fakes fold to the same key, the earlier
  // one wins.
  std::map<std::string, const anonymize::Mapping*, std::less<>> folded;
  for (const anonymize::Mapping& m : *dictionary) {
    std::string key = normalizeForMatch(m.Original);
    // An empty key would match every tagged value that consists of punctuation alone.
    if (!key.empty()) folded.emplace(std::move(key), &m);
  }

  const std::string base_name(lastElement(o.FilePath));
  stage(o, "extracting", base_name);
  auto text = extract::TextLayer(o.FilePath);
  if (!text) return base::FailWrap("extract", text.error());
  // A file without readable text, such as a scan with no text layer, fails here and spares the
  // model call.
  if (anonymize::trimSpace(*text).empty()) {
    return base::Failf("no text extracted from {}", base_name);
  }
  if (o.StatsSink) {
    auto size = statInput(o.FilePath);
    o.StatsSink({.FileName = base_name,
                 .FileSize = size ? *size : 0,
                 .ExtractedSize = static_cast<int64_t>(text->size())});
  }

  const std::string mode(engine::kSynthetic);
  const std::string system = engine::systemPromptFor(mode, "en_GB", false);
  base::Json content = engine::userContentPartFor(mode, displayName(o), *text, {}, 1, 1);
  stage(o, "preparing_request", fmt::format("{} chars", text->size()));
  chat::ChatRequest req = engine::buildLLMRequest(system, std::move(content), mode, svc.MaxTokens);
  req.reasoning_effort = svc.ReasoningEffort;
  stage(o, o.TokenSink ? "streaming" : "waiting_for_model", "");
  // Each length is divided by three and rounded up, plus a fixed 2048: 3000 bytes of system prompt
  // and 6001 of text give 1000 + 2001 + 2048 = 5049.
  const int64_t estimate = (static_cast<int64_t>(system.size()) + 2) / 3 +
                           (static_cast<int64_t>(text->size()) + 2) / 3 + 2048;
  chat::ChatResult answer = svc.chatWithProvisioning(ctx, estimate, o.TokenSink, std::move(req));
  if (answer.error) return base::FailWrap("llama", *answer.error);

  stage(o, "parsing", fmt::format("{} bytes", answer.content.size()));
  auto reply = engine::parseModelJSON(answer.content);
  // The quoted part of the answer is cut to keep the message short, and the parser's error stays
  // attached as the cause.
  if (!reply) {
    return base::Fail(
        base::WithCause(fmt::format("parse model output: {} (raw={})", reply.error().message(),
                                    chat::Truncate(answer.content, kRawQuoteBytes)),
                        reply.error()));
  }
  const auto tagged = taggedValues(*reply);
  stage(o, "resolving_plan",
        fmt::format("{} tagged values, {} dictionary entries", tagged.size(), dictionary->size()));

  std::vector<anonymize::Mapping> final_pairs = *dictionary;
  // Holds the texts that already have a pair, so a fake listed verbatim or a value tagged twice
  // gets no second one.
  std::set<std::string, std::less<>> known;
  for (const anonymize::Mapping& m : final_pairs) known.insert(m.Original);
  size_t fuzzy = 0;
  for (const auto& [value, type] : tagged) {
    if (value.empty() || known.contains(value)) continue;
    auto hit = folded.find(normalizeForMatch(value));
    if (hit == folded.end()) continue;
    known.insert(value);
    // With the fake "Lena Müller" in the dictionary, a tagged "LENA MULLER" folds to the same
    // "lena muller". The new pair searches for the spelling found in the file and writes the
    // dictionary's original; the suffix on the generator marks it as a loose match.
    final_pairs.push_back({.Type = type,
                           .Original = value,
                           .Replacement = hit->second->Replacement,
                           .Generator = generator + ":fuzzy"});
    ++fuzzy;
  }
  base::log::Info("deanonymize.dictionary_plan", {{"file", o.FilePath},
                                                  {"entries", dictionary->size()},
                                                  {"tagged", tagged.size()},
                                                  {"fuzzy_matched", fuzzy}});
  // Dictionary pairs arrive unsorted and the loose matches were appended at the end, so the
  // longest-first order that invertMappings gives the exact road is made here.
  sortLongestFirst(final_pairs);
  return restoreAndPersist(ctx, svc, std::move(final_pairs), svc.ModelTag, o, start);
}

}  // namespace velisk::restore
