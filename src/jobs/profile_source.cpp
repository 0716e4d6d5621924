/*
 * Turns a stored profile or a profile file into the engine's ProfileConfig. ResolveProfile picks
 * the source, and both routes end in ProfileConfigFromStore, because a file is first imported into
 * a throwaway database and then read back like a stored profile. The plain settings are copied
 * from the profile row; the catalog, the rules and the dictionary need further store calls. The
 * first of these to fail ends the work with its error, so a caller gets a whole config or none.
 */
#include "jobs/profile_source.h"

#include <cstdlib>
#include <filesystem>

#include "base/file.h"
#include "db/db.h"
#include "engine/mode.h"
#include "synthetic/snippet.h"

namespace velisk::jobs {

namespace {

// Copies the settings field by field. The store and engine types are separate, so a setting added
// to both still reaches the run only when it is copied here too.
engine::MethodSettings methodSettings(const store::ProfileMethodConfig& c) {
  engine::MethodSettings m;
  m.Synthetic = {.Seed = c.Synthetic.Seed,
                 .Locale = c.Synthetic.Locale,
                 .UseExisting = c.Synthetic.UseExisting,
                 .AddToDictionary = c.Synthetic.AddToDictionary,
                 .AnyGender = c.Synthetic.AnyGender,
                 .Length = c.Synthetic.Length,
                 .LoosePlaces = c.Synthetic.LoosePlaces};
  m.Redaction = {
      .Token = c.Redaction.Token,
      .LengthMode = c.Redaction.LengthMode,
      .FixedLength = static_cast<int>(c.Redaction.FixedLength),
      .FillPreset = c.Redaction.FillPreset,
      .FillChar = c.Redaction.FillChar,
      .FillString = c.Redaction.FillString,
      .FormatByType = {c.Redaction.FormatByType.begin(), c.Redaction.FormatByType.end()}};
  m.Replacement.TokenFormat = c.Replacement.TokenFormat;
  m.JS = {.Code = c.JS.Code, .Seed = c.JS.Seed, .Locale = c.JS.Locale};
  return m;
}

// The primary dictionary of the profile, else the default one; none found
// leaves the dictionary empty.
base::Status loadDictionary(const base::Context& ctx, store::Store& st, int64_t userID,
                            const store::Profile& p, engine::DictionaryConfig& out) {
  auto primary = st.GetPrimaryProfileDictionary(ctx, userID, p.ID);
  if (!primary) return base::FailWrap("profile dictionary", primary.error());
  store::DictionaryWithEntries dict;
  if (primary->found) {
    dict = std::move(primary->dictionary);
  } else {
    auto all = st.ListDictionaries(ctx, userID);
    if (!all) return base::FailWrap("profile dictionary", all.error());
    // The loop does not stop at a match: if several dictionaries are marked default, each is
    // fetched and the last one listed wins.
    for (const store::Dictionary& d : *all) {
      if (!d.IsDefault) continue;
      auto got = st.GetDictionary(ctx, userID, d.ID);
      if (!got) return base::FailWrap("profile dictionary", got.error());
      dict = std::move(*got);
    }
  }
  // Fills only the id, the name and the entries. Enabled and Timing are left to the caller, so a
  // dictionary can be loaded and still be switched off.
  out.ID = dict.Dict.ID;
  out.Name = dict.Dict.Name;
  for (const store::DictionaryEntry& e : dict.Entries) {
    out.Entries.push_back({.Original = e.Original, .Replacement = e.Replacement});
  }
  return base::Ok();
}

}  // namespace

base::Result<engine::ProfileConfig> ProfileConfigFromStore(const base::Context& ctx,
                                                           store::Store& st, int64_t userID,
                                                           int64_t orgID, const store::Profile& p) {
  engine::ProfileConfig c{.ID = p.ID, .Name = p.Name, .Method = p.Method};
  c.MethodSettings = methodSettings(p.MethodSettings);
  c.UseOriginalPrompt = p.UseOriginalPrompt;
  c.CustomPrompt = p.CustomPrompt;
  c.PIIFieldMode = p.PIIFieldMode;
  for (const store::PIIFieldRule& r : p.PIIFields) {
    c.PIIFields.push_back({.CatalogID = r.CatalogID, .State = r.State});
  }
  // The field rules above are copied in every mode, but the catalog is read only for "custom"; in
  // any other mode PIICatalog stays empty.
  if (c.PIIFieldMode == "custom") {
    auto catalog = st.ListPIICatalog(ctx, orgID);
    if (!catalog) return base::FailWrap("pii catalog", catalog.error());
    for (const store::PIIFieldCatalogEntry& e : *catalog) {
      c.PIICatalog.push_back({.ID = e.ID,
                              .Label = e.Label,
                              .Type = e.Type,
                              .Locale = e.Locale,
                              .Description = e.Description,
                              .IsSystem = e.IsSystem});
    }
  }
  c.NumericAmountsMethod = p.NumericAmountsMethod;
  c.SystemMessagePosition = p.SystemMessagePosition;
  c.SystemMessageText = p.SystemMessageText;
  c.UserPromptPosition = p.UserPromptPosition;
  c.UserPromptText = p.UserPromptText;
  auto rules = st.ListProfileReplacements(ctx, userID, p.ID);
  if (!rules) return base::FailWrap("profile rules", rules.error());
  for (const store::ProfileReplacement& r : *rules) {
    // Disabled rules are carried over too, with their flag; filterPhaseReplacements leaves them
    // out when it picks the rules of one timing.
    c.Replacements.push_back(
        {.ID = r.ID, .From = r.From, .To = r.To, .Timing = r.Timing, .Enabled = r.Enabled});
  }
  c.Dictionary.Enabled = p.UseDictionary;
  c.Dictionary.Timing = p.DictionaryTiming;
  const store::SyntheticMethodConfig& syn = p.MethodSettings.Synthetic;
  const bool synthetic = p.Method == engine::kSynthetic;
  // A synthetic profile can need the entries with the dictionary switched off: UseDictionary false
  // and AddToDictionary true still loads them, while Enabled stays false, so dictionaryToMappings
  // makes no pairs from them. For any other method the two synthetic flags do not count.
  if (p.UseDictionary || (synthetic && (syn.UseExisting || syn.AddToDictionary))) {
    if (auto loaded = loadDictionary(ctx, st, userID, p, c.Dictionary); !loaded) {
      return base::Fail(loaded.error());
    }
  }
  // Taken from p and not from c, so a later change to the config, such as LoadProfileFile clearing
  // the id, does not reach the snapshot.
  c.SnapshotJSON = store::ToJson(p).dump();
  return c;
}

base::Result<engine::ProfileConfig> LoadProfileFile(const base::Context& ctx,
                                                    const std::string& path) {
  auto fail = [&path](const base::Error& e) { return base::FailWrap("profile file " + path, e); };
  auto text = base::ReadFile(path);
  if (!text) return fail(text.error());
  // mkdtemp overwrites the six X's in place, so dir has to be a mutable string and holds the real
  // path afterwards.
  std::string dir = (std::filesystem::temp_directory_path() / "velisk-profile-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return fail(base::ErrnoError("scratch folder", errno));
  // Declared before db and scratch and so destroyed after them: on every later return the folder
  // is removed once the database objects are gone. The error_code overload keeps a failed removal
  // from throwing out of the destructor.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};
  auto db = db::DB::Open(ctx, dir + "/scratch.db");
  if (!db) return fail(db.error());
  store::Store scratch(**db);
  auto imported = scratch.ImportProfileJSON(ctx, 1, 1, *text);
  if (!imported) return fail(imported.error());
  auto config = ProfileConfigFromStore(ctx, scratch, 1, 1, *imported);
  (*db)->Close();
  // Checked only after Close, so the scratch database is closed whether or not the config could be
  // built.
  if (!config) return fail(config.error());
  // A file's profile is not a stored one: the document keeps no id.
  config->ID.clear();
  return config;
}

base::Result<engine::ProfileConfig> ResolveProfile(const base::Context& ctx, store::Store& st,
                                                   int64_t userID, int64_t orgID,
                                                   const std::string& nameOrFile) {
  std::error_code ec;
  // The file test comes first, so an existing file hides a stored profile of the same name. A
  // missing "team/x.json" also goes this way and fails as a profile file, not as an unknown
  // profile. With ec, a path that cannot be examined counts as no file instead of throwing.
  if (std::filesystem::is_regular_file(nameOrFile, ec) || nameOrFile.ends_with(".json")) {
    return LoadProfileFile(ctx, nameOrFile);
  }
  auto all = st.ListProfiles(ctx, userID);
  if (!all) return base::FailWrap("list profiles", all.error());
  const store::Profile* found = nullptr;
  // Names are tried over the whole list before ids, so a profile whose name equals another's id
  // wins. Among equal names the last listed is taken. found points into all, which must stay alive
  // and unchanged until the config is built.
  for (const store::Profile& p : *all) {
    if (p.Name == nameOrFile) found = &p;
  }
  for (const store::Profile& p : *all) {
    if (found == nullptr && p.ID == nameOrFile) found = &p;
  }
  if (found == nullptr) return base::Fail("unknown profile " + synthetic::Quote(nameOrFile));
  return ProfileConfigFromStore(ctx, st, userID, orgID, *found);
}

}  // namespace velisk::jobs
