/*
 * Turns anonymised files back with pairs taken from the store and records each restored copy
 * there. RunRestore checks the options, opens the database, builds one engine service and, if a
 * dictionary is named, loads its pairs once for all files. restoreOne then handles each file,
 * using either that dictionary or the pairs of the document that produced the file. A failure of
 * one file is kept in its FileOutcome and the loop goes on, while a failure in the shared setup
 * ends the run.
 */
#include "app/restore_command.h"

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "app/output.h"
#include "base/context.h"
#include "base/json.h"
#include "db/db.h"
#include "engine/engines.h"
#include "engine/mode.h"
#include "provider/factory.h"
#include "restore/pairs.h"
#include "restore/restore.h"
#include "restore/store_sink.h"
#include "rewrite/adapter.h"
#include "storage/paths.h"
#include "store/store.h"

namespace velisk::app {
namespace {

// Every store lookup here that takes a user runs under this one id.
constexpr int64_t kUser = 1;

// An empty error is what marks success. Output and error can both be set, when the copy was made
// but its pairs could not be stored.
struct FileOutcome {
  std::string input{}, output{}, error{};
  int64_t restored = 0;
};

// The pairs to restore with, and how the restored copies are labelled.
struct Source {
  std::vector<anonymize::Mapping> pairs;
  std::string name, generator;
};

std::string besideInput(const std::string& input) {
  // "in/a.txt" gives "in/velisk-restored", and a bare "a.txt" gives "velisk-restored" relative to
  // the working directory.
  size_t cut = input.rfind('/');
  return cut == std::string::npos ? "velisk-restored" : input.substr(0, cut) + "/velisk-restored";
}

anonymize::Mapping fromStored(const store::Replacement& r) {
  return {.Type = r.EntityType,
          .Original = r.Original,
          .Replacement = r.Replacement,
          .Generator = r.Generator,
          .Kept = r.Kept,
          .Risk = static_cast<int>(r.Risk)};
}

base::Result<Source> dictionarySource(const base::Context& ctx, store::Store& st,
                                      const std::string& wanted) {
  Source src;
  std::vector<store::DictionaryEntry> entries;
  // Tested before the names are looked up, so "all" means every dictionary even if one bears that
  // name.
  if (wanted == "all") {
    auto all = st.ListAllDictionaryEntriesByRecency(ctx, kUser);
    if (!all) return base::FailWrap("dictionary entries", all.error());
    entries = std::move(*all);
    src.name = "all";
    src.generator = "deanonymize:dictionary:all";
  } else {
    auto list = st.ListDictionaries(ctx, kUser);
    if (!list) return base::FailWrap("dictionaries", list.error());
    const store::Dictionary* found = nullptr;
    for (const auto& d : *list) {
      // Either the name or the id may match, and the first hit in list order wins.
      if (d.Name == wanted || d.ID == wanted) {
        found = &d;
        break;
      }
    }
    if (found == nullptr) return base::Failf("no dictionary named {:?}", wanted);
    auto listed = st.ListDictionaryEntries(ctx, kUser, found->ID, 0, 0);
    if (!listed) return base::FailWrap("dictionary entries", listed.error());
    entries = std::move(*listed);
    src.name = found->Name;
    // The label carries the id even when the user gave the name; the name is kept apart in
    // src.name.
    src.generator = "deanonymize:dictionary:" + found->ID;
  }
  for (const auto& e : entries) {
    src.pairs.push_back(
        {.Type = "DICTIONARY", .Original = e.Original, .Replacement = e.Replacement});
  }
  return src;
}

// The options of an exact restore: the stored pairs (and cell pairs) of the
// document whose output has this file's SHA-256.
base::Result<restore::DeanonymizeOptions> exactOptions(const base::Context& ctx, store::Store& st,
                                                       const std::string& file) {
  // The file must be byte for byte the stored output, since one changed byte gives another hash
  // and ends in the not-found message below.
  auto hash = store::FileSHA256(file);
  if (!hash) return base::FailWrap("hash input", hash.error());
  auto doc = st.FindDocumentByOutputHash(ctx, kUser, *hash);
  if (!doc) {
    // Only a missing document gets this plain message; other store errors keep their own text, so
    // a database fault is not mistaken for an unknown file.
    if (base::Is(doc.error(), base::ErrNotFound)) {
      return base::Failf("no document in the history has {} as its output", file);
    }
    return base::FailWrap("find document", doc.error());
  }
  // Documents made in redaction mode are refused before their pairs are read. The stored mode is
  // normalised first, so the comparison is made on the normal form.
  if (engine::NormalizeMode(doc->Mode).first == engine::kRedaction) {
    return base::Fail(restore::ErrNotReversibleRedaction);
  }
  restore::DeanonymizeOptions o;
  auto stored = st.ListReplacements(ctx, doc->ID);
  if (!stored) return base::FailWrap("stored pairs", stored.error());
  for (const auto& r : *stored) o.Pairs.push_back(fromStored(r));
  // Cell pairs are stored apart from the other pairs. They are added after them in the same list,
  // with the cell's label as the type.
  auto cells = st.GetDocumentCellPairs(ctx, doc->ID);
  if (!cells) return base::FailWrap("stored cell pairs", cells.error());
  for (const auto& c : *cells) {
    o.Pairs.push_back({.Type = c.Label, .Original = c.Original, .Replacement = c.Fake});
  }
  // The output folder is left open here; restoreOne fills it in for both roads.
  o.FilePath = file;
  o.RestoredBase = doc->OriginalName;
  o.ProfileID = doc->ProfileID;
  o.ProfileName = doc->ProfileName;
  o.Generator = "deanonymize:" + doc->ID;
  return o;
}

base::Result<std::shared_ptr<const engine::Service>> buildEngine(const RestoreOptions& o,
                                                                 const storage::Paths& paths,
                                                                 store::Store& st) {
  engine::EngineSeams seams{.Paths = paths,
                            .Store = std::make_shared<restore::StoreSink>(st),
                            .Rewriter = rewrite::Factory()};
  // Without --engine no endpoint setting or key is read, so the exact road runs without a model.
  if (o.engine.empty()) {
    return std::make_shared<const engine::Service>(
        engine::NewWithModelTag(nullptr, paths, seams.Store, seams.Rewriter, "", false));
  }
  auto base_url = provider::NormalizeBaseURL(o.engine);
  if (!base_url) return base::FailWrap("--engine", base_url.error());
  // An unset variable comes back as a null pointer, which is turned into an empty key below.
  const char* key = std::getenv("VELISK_ENGINE_KEY");
  return engine::RemoteEngine(
      seams,
      {.Protocol = o.protocol, .BaseURL = *base_url, .APIKey = key ? key : "", .Model = o.model},
      nullptr);
}

base::Result<FileOutcome> restoreOne(const base::Context& ctx, const engine::Service& svc,
                                     store::Store& st, const RestoreOptions& o,
                                     const Source* dictionary, const std::string& file) {
  restore::DeanonymizeOptions opts;
  // The pointer picks the road: set, it gives every file the same preloaded pairs, which are
  // copied because the next file needs them too; null, the pairs are looked up by the file's hash.
  if (dictionary != nullptr) {
    opts.FilePath = file;
    opts.Pairs = dictionary->pairs;
    opts.ProfileName = dictionary->name;
    opts.Generator = dictionary->generator;
  } else {
    auto exact = exactOptions(ctx, st, file);
    if (!exact) return base::Fail(exact.error());
    opts = std::move(*exact);
  }
  opts.OutputDir = o.out_dir.empty() ? besideInput(file) : o.out_dir;
  // The choice must follow the same test as above, so that the options go to the call they were
  // built for.
  auto res = dictionary != nullptr ? restore::DeanonymizeWithDictionary(ctx, svc, opts)
                                   : restore::DeanonymizeExact(ctx, svc, opts);
  if (!res) return base::Fail(res.error());

  std::vector<store::Replacement> pairs;
  // The pairs used are stored again under the id of the new entry, so this has to wait until the
  // restore has returned it.
  for (const auto& m : res->Mappings) {
    pairs.push_back({.DocumentID = res->Entry.ID,
                     .EntityType = m.Type,
                     .Original = m.Original,
                     .Replacement = m.Replacement,
                     .Generator = m.Generator,
                     .Kept = m.Kept,
                     .Risk = m.Risk});
  }
  FileOutcome outcome{.input = file, .output = res->Entry.OutputPath, .restored = res->Applied};
  // A failed insert keeps the output path and the count, but the error it sets makes the file
  // count as failed.
  if (auto stored = st.InsertReplacements(ctx, res->Entry.ID, pairs); !stored) {
    outcome.error = "store pairs: " + stored.error().message();
  }
  return outcome;
}

}  // namespace

int RunRestore(const RestoreOptions& o, std::FILE* out, std::FILE* err) {
  auto usage = [&](const std::string& msg) {
    std::fprintf(err, "velisk restore: %s\n", msg.c_str());
    return 2;
  };
  if (!o.extras.empty()) return usage("unknown argument " + o.extras.front());
  // This is the only use of --exact: without a dictionary the exact road is taken anyway.
  if (o.exact && !o.dictionary.empty()) return usage("--exact and --dictionary exclude each other");
  if (o.files.empty()) return usage("no input file");
  auto fail = [&](const std::string& msg) {
    std::fprintf(err, "velisk restore: %s\n", msg.c_str());
    return 1;
  };

  // The usage checks above come first, so a wrong command line returns 2 before a folder or the
  // database is touched.
  const base::Context ctx = base::Background();
  auto paths = storage::Resolve();
  if (!paths) return fail(paths.error().message());
  if (auto st = paths->EnsureDirs(); !st) return fail(st.error().message());
  auto db = db::DB::Open(ctx, paths->AppDir + "/velisk.db");
  if (!db) return fail("open db: " + db.error().message());
  // The database, the store and the service are declared in this order so that they are destroyed
  // in reverse, the service first and the database last.
  store::Store st(**db);
  auto svc = buildEngine(o, *paths, st);
  if (!svc) return fail(svc.error().message());

  std::optional<Source> dictionary;
  if (!o.dictionary.empty()) {
    // Loaded before the loop, so an unknown dictionary name ends the run before a file is
    // restored.
    auto src = dictionarySource(ctx, st, o.dictionary);
    if (!src) return fail(src.error().message());
    dictionary = std::move(*src);
  }

  std::vector<FileOutcome> outcomes;
  for (const std::string& file : o.files) {
    auto one = restoreOne(ctx, **svc, st, o, dictionary ? &*dictionary : nullptr, file);
    outcomes.push_back(one ? std::move(*one)
                           : FileOutcome{.input = file, .error = one.error().message()});
  }

  int ok = 0;
  base::OrderedJson files = base::OrderedJson::array();
  // Reporting waits until all files have run and follows the order of the command line.
  for (const FileOutcome& f : outcomes) {
    if (f.error.empty()) ++ok;
    if (o.json) {
      // In JSON mode a file's failure goes into its error field on out, and nothing is printed on
      // err for it.
      files.push_back(
          {{"input", f.input}, {"output", f.output}, {"restored", f.restored}, {"error", f.error}});
    } else if (f.error.empty()) {
      WriteLine(out, fmt::format("{}  restored {}", f.output, f.restored));
    } else {
      std::fprintf(err, "velisk restore: %s: %s\n", f.input.c_str(), f.error.c_str());
    }
  }
  // Three files with one failure give ok 2, failed 1 and exit status 1.
  const int failed = static_cast<int>(outcomes.size()) - ok;
  if (o.json) {
    base::OrderedJson j = {{"files", std::move(files)}, {"ok", ok}, {"failed", failed}};
    WriteLine(out, base::DumpJson(j));
  }
  return failed == 0 ? 0 : 1;
}

void AddRestoreCommand(CLI::App& app) {
  auto options = std::make_shared<RestoreOptions>();
  CLI::App* cmd = app.add_subcommand("restore", "Turn anonymised files back into the originals");
  // Lets unknown arguments through the parser, so that RunRestore can report them itself with
  // status 2.
  cmd->allow_extras();
  cmd->add_flag("--exact", options->exact,
                "Restore from the stored pairs of the document that made the file (default)");
  cmd->add_option("--dictionary", options->dictionary,
                  "Restore through a dictionary (its name or id, or all)");
  cmd->add_option("--out", options->out_dir, "Output folder (default: velisk-restored/ beside)");
  cmd->add_flag("--json", options->json, "Print one JSON summary");
  cmd->add_option("--engine", options->engine, "Model endpoint's base URL (dictionary road)");
  cmd->add_option("--protocol", options->protocol, "openai-chat, openai-responses or anthropic");
  cmd->add_option("--model", options->model, "The endpoint's model id");
  cmd->add_option("files", options->files, "Anonymised files");
  cmd->callback([options, cmd] {
    // The leftovers are known only once parsing is done, so they are fetched in the callback.
    options->extras = cmd->remaining();
    int rc = RunRestore(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
