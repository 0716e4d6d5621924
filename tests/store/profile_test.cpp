#include "base/file.h"
#include "store/profile.h"
#include "store/timestamp.h"
#include "store_fixture.h"

namespace velisk::store {
namespace {

TEST(ProfileNormalizers, FallBackToDefaults) {
  using Fn = std::string (*)(std::string_view);
  struct Case {
    Fn fn;
    std::string in, want;
  } cases[] = {
      {NormalizeMethod, "  REDACT ", "redaction"},
      {NormalizeMethod, "LLM_GEN", "llm_gen"},
      {NormalizeMethod, "llm-gen", "synthetic"},
      {NormalizeMethod, "", "synthetic"},
      {NormalizeMethod, "\u00a0js\u3000", "js"},
      {NormalizeNumericAmountsMethod, "js", "global"},
      {NormalizeNumericAmountsMethod, "llm_gen", "global"},
      {NormalizeNumericAmountsMethod, " replacement ", "replacement"},
      {NormalizePIIFieldMode, "Explicit", "explicit"},
      {NormalizePIIFieldMode, "manual", "auto"},
      {NormalizePIIFieldState, "Include", "include"},
      {NormalizePIIFieldState, "skip", "omit"},
      {NormalizePIIFieldState, "", "omit"},
      {NormalizeTiming, "BEFORE", "before"},
      {NormalizeTiming, "during", "after"},
      {NormalizePromptPosition, " Prefix", "prefix"},
      {NormalizePromptPosition, "middle", "postfix"},
      {NormalizeOutputNaming, "date", "date"},
      {NormalizeOutputNaming, "Date", "number"},
      {NormalizeOutputNaming, " date", "number"},
      {NormalizeOutputNaming, "hash", "hash"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.in;
}

TEST(MethodSettings, OverlayKeepsDefaultsFieldByField) {
  std::string defaults = MarshalMethodSettings(DefaultProfileMethodConfig());
  for (std::string text : {"", "{}", "not json", "[1,2]", "null"}) {
    EXPECT_EQ(MarshalMethodSettings(UnmarshalMethodSettings(text)), defaults) << text;
  }
  auto c = UnmarshalMethodSettings(R"({"redaction":{"token":"XX","fixed_length":"7"}})");
  EXPECT_EQ(c.Redaction.Token, "XX");
  EXPECT_EQ(c.Redaction.FillChar, "*");
  EXPECT_EQ(c.Redaction.FixedLength, 0);  // wrong type: the default stays
  c = UnmarshalMethodSettings(R"({"redaction":{"format_by_type":null},"output_naming":"DATE"})");
  EXPECT_TRUE(c.Redaction.FormatByType.empty());
  EXPECT_EQ(c.OutputNaming, "number");
  c = UnmarshalMethodSettings(
      R"({"synthetic":{"seed":42,"use_existing":false},"synthetic_extra":1,
          "redaction":{"format_by_type":{"PHONE":"#","EMAIL":"@"}},"js":null,
          "output_naming":"hash"})");
  EXPECT_EQ(c.Synthetic.Seed, 42);
  EXPECT_FALSE(c.Synthetic.UseExisting);
  EXPECT_TRUE(c.Synthetic.AddToDictionary);
  EXPECT_EQ(c.OutputNaming, "hash");
  // Type formats are written with sorted keys, llm_gen as an empty object.
  std::string out = MarshalMethodSettings(c);
  EXPECT_NE(out.find(R"("format_by_type":{"EMAIL":"@","PHONE":"#"})"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("llm_gen":{})"), std::string::npos);
  EXPECT_EQ(MarshalMethodSettings(UnmarshalMethodSettings(out)), out);
}

TEST(PIIFieldRules, LenientReading) {
  EXPECT_EQ(MarshalPIIFields({}), "[]");
  std::vector<PIIFieldRule> rules = {{"EMAIL", "include"}, {"NAME", "exclude"}};
  EXPECT_EQ(UnmarshalPIIFields(MarshalPIIFields(rules)), rules);
  for (std::string bad : {"", "[]", R"([{"catalog_id":"EMAIL")", "{}"}) {
    EXPECT_TRUE(UnmarshalPIIFields(bad).empty()) << bad;
  }
}

TEST(Profile, NormalizeCutsDescriptionByCodePoints) {
  Profile p;
  p.Name = "  Client work  ";
  p.Description = "  " + std::string(497, 'a') + "é";  // 500 code points
  p.PIIFields = {{"EMAIL", "INCLUDE"}, {"X", "maybe"}};
  NormalizeProfile(p);
  EXPECT_EQ(p.Name, "Client work");
  EXPECT_EQ(p.Description.size(), 501u);  // kept whole, spaces too
  p.Description += "ü";
  NormalizeProfile(p);
  EXPECT_TRUE(p.Description.ends_with("é"));
  EXPECT_EQ(p.PIIFields[0].State, "include");
  EXPECT_EQ(p.PIIFields[1].State, "omit");
  EXPECT_EQ(p.Method, "synthetic");
  EXPECT_EQ(p.DictionaryTiming, "after");
}

class ProfileStoreTest : public StoreTest {
 protected:
  Profile Named(std::string name) {
    Profile p;
    p.UserID = 1;
    p.OrgID = 1;
    p.Name = std::move(name);
    p.Method = "redaction";
    return p;
  }
  Profile MustCreate(std::string name) {
    auto p = store_->CreateProfile(ctx_, Named(std::move(name)));
    EXPECT_TRUE(p) << p.error().message();
    return *p;
  }
};

TEST_F(ProfileStoreTest, DefaultProfileFromPreference) {
  ASSERT_TRUE(store_->SetPreference(ctx_, 1, "default_mode", " REDACT "));
  auto def = store_->EnsureDefaultProfile(ctx_, 1, 1);
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->Method, "redaction");
  EXPECT_TRUE(def->IsDefault);
  EXPECT_EQ(def->Name, "Default");
  ASSERT_TRUE(store_->SetPreference(ctx_, 1, "default_mode", "js"));
  auto again = store_->EnsureDefaultProfile(ctx_, 1, 1);
  EXPECT_EQ(again->ID, def->ID);
  EXPECT_EQ(again->Method, "redaction");
  EXPECT_EQ(again->MethodSettings.Redaction.Token, "[REDACTED]");

  AddUser(2);
  ASSERT_TRUE(store_->SetPreference(ctx_, 2, "default_mode", "whatever"));
  EXPECT_EQ(store_->EnsureDefaultProfile(ctx_, 2, 1)->Method, "synthetic");
}

TEST_F(ProfileStoreTest, CreateListUpdateDelete) {
  auto def = *store_->EnsureDefaultProfile(ctx_, 1, 1);
  MustCreate("beta");
  Profile zed = MustCreate("  Zed ");
  EXPECT_EQ(zed.Name, "Zed");
  EXPECT_FALSE(zed.IsDefault);
  MustCreate("alpha");
  std::vector<std::string> names;
  auto list1 = store_->ListProfiles(ctx_, 1);
  for (const auto& p : *list1) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "Zed", "alpha", "beta"}));

  EXPECT_EQ(store_->CreateProfile(ctx_, Named("Zed")).error().message(), "profile name already exists");
  EXPECT_EQ(store_->CreateProfile(ctx_, Named(" \t")).error().message(), "profile name required");

  EXPECT_EQ(*store_->UniqueProfileName(ctx_, 1, " zed "), "zed");
  MustCreate("Zed 2");
  EXPECT_EQ(*store_->UniqueProfileName(ctx_, 1, "Zed"), "Zed 3");
  EXPECT_EQ(store_->UniqueProfileName(ctx_, 1, "  ").error().message(), "profile name required");

  Profile upd = zed;
  upd.Name = "beta";
  EXPECT_EQ(store_->UpdateProfile(ctx_, upd).error().message(), "profile name already exists");
  EXPECT_EQ(store_->GetProfile(ctx_, 1, zed.ID)->Name, "Zed");
  upd.Name = "Renamed";
  upd.IsDefault = true;  // never written by an update
  upd.Method = "LLM_GEN";
  ASSERT_TRUE(store_->UpdateProfile(ctx_, upd));
  auto got = store_->GetProfile(ctx_, 1, zed.ID);
  EXPECT_EQ(got->Name, "Renamed");
  EXPECT_EQ(got->Method, "llm_gen");
  EXPECT_FALSE(got->IsDefault);
  AddUser(2);
  upd.UserID = 2;
  EXPECT_TRUE(base::Is(store_->UpdateProfile(ctx_, upd).error(), base::ErrNotFound));

  EXPECT_EQ(store_->DeleteProfile(ctx_, 1, def.ID).error().message(),
            "default profile cannot be deleted");
  ASSERT_TRUE(store_->SetSelectedProfile(ctx_, 1, zed.ID));
  ASSERT_TRUE(store_->DeleteProfile(ctx_, 1, zed.ID));
  EXPECT_EQ(store_->GetPreference(ctx_, 1, "selected_profile_id")->value, def.ID);
  EXPECT_TRUE(base::Is(store_->DeleteProfile(ctx_, 1, zed.ID).error(), base::ErrNotFound));
}

TEST_F(ProfileStoreTest, SelectionFallsBackToTheDefault) {
  EXPECT_TRUE(base::Is(store_->GetSelectedProfile(ctx_, 1, 1).error(), base::ErrNotFound));
  auto def = *store_->EnsureDefaultProfile(ctx_, 1, 1);
  ASSERT_TRUE(store_->SetPreference(ctx_, 1, "selected_profile_id", "gone"));
  EXPECT_EQ(store_->GetSelectedProfile(ctx_, 1, 1)->ID, def.ID);
  EXPECT_EQ(store_->GetPreference(ctx_, 1, "selected_profile_id")->value, def.ID);
  Profile other = MustCreate("other");
  ASSERT_TRUE(store_->SetSelectedProfile(ctx_, 1, other.ID));
  EXPECT_EQ(store_->GetSelectedProfile(ctx_, 1, 1)->ID, other.ID);
  EXPECT_TRUE(base::Is(store_->SetSelectedProfile(ctx_, 1, "nope").error(), base::ErrNotFound));
}

TEST_F(ProfileStoreTest, CloneCopiesRulesAndLinks) {
  Profile src = MustCreate("source");
  ASSERT_TRUE(store_->ReplaceProfileReplacements(
      ctx_, 1, src.ID, {{.From = "a", .To = "b", .Timing = "before", .Enabled = true},
                        {.From = "c", .To = "d"}}));
  auto dict_a = *store_->CreateDictionary(ctx_, {.UserID = 1, .OrgID = 1, .Name = "A"});
  auto dict_b = *store_->CreateDictionary(ctx_, {.UserID = 1, .OrgID = 1, .Name = "B"});
  ASSERT_TRUE(store_->AttachDictionaryToProfile(ctx_, 1, src.ID, dict_a.ID, false));
  ASSERT_TRUE(store_->AttachDictionaryToProfile(ctx_, 1, src.ID, dict_b.ID, true));

  EXPECT_EQ(store_->CloneProfile(ctx_, "missing", 1, 1, "  ").error().message(),
            "profile name required");
  EXPECT_EQ(store_->CloneProfile(ctx_, "missing", 1, 1, "x").error().message(),
            "source profile: not found");
  EXPECT_EQ(store_->CloneProfile(ctx_, src.ID, 1, 1, "source").error().message(),
            "profile name already exists");
  EXPECT_EQ(Count("SELECT count(*) FROM profiles"), 1);  // nothing left behind

  auto copy = store_->CloneProfile(ctx_, src.ID, 1, 1, " copy ");
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->Name, "copy");
  EXPECT_FALSE(copy->IsDefault);
  auto rules = *store_->ListProfileReplacements(ctx_, 1, copy->ID);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].From, "a");
  EXPECT_EQ(rules[0].Timing, "before");
  EXPECT_EQ(rules[1].Ord, 1);
  auto primary = store_->GetPrimaryProfileDictionary(ctx_, 1, copy->ID);
  EXPECT_TRUE(primary->found);
  EXPECT_EQ(primary->dictionary.Dict.ID, dict_b.ID);
  EXPECT_EQ(Count("SELECT count(*) FROM profile_dictionaries WHERE profile_id = '" + copy->ID + "'"), 2);

  // Deleting a profile takes its rules and links, never the dictionaries.
  ASSERT_TRUE(store_->DeleteProfile(ctx_, 1, src.ID));
  EXPECT_EQ(Count("SELECT count(*) FROM profile_replacements WHERE profile_id = '" + src.ID + "'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM dictionaries"), 2);
}

TEST_F(ProfileStoreTest, RowReaderIsLenient) {
  Profile p = MustCreate("raw");
  ASSERT_TRUE(db_->Exec(ctx_,
                        "UPDATE profiles SET method_settings_json = '{}', is_default = 2, "
                        "pii_fields_json = 'junk', created_at = 'bad' WHERE id = ?",
                        p.ID));
  auto got = store_->GetProfile(ctx_, 1, p.ID);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->IsDefault);
  EXPECT_EQ(MarshalMethodSettings(got->MethodSettings),
            MarshalMethodSettings(DefaultProfileMethodConfig()));
  EXPECT_TRUE(got->PIIFields.empty());
  EXPECT_TRUE(got->CreatedAt.IsZero());
}

class RuleTest : public ProfileStoreTest {
 protected:
  void SetUp() override {
    ProfileStoreTest::SetUp();
    profile_ = MustCreate("rules");
    std::vector<ProfileReplacement> rules;
    for (const char* f : {"a", "b", "c", "d", "e"}) rules.push_back({.From = f, .To = "x"});
    ASSERT_TRUE(store_->ReplaceProfileReplacements(ctx_, 1, profile_.ID, rules));
    auto list2 = store_->ListProfileReplacements(ctx_, 1, profile_.ID);
    for (const auto& r : *list2) {
      ids_[r.From] = r.ID;
    }
  }
  std::string Order() {
    std::string out;
    int64_t ord = 0;
    auto list3 = store_->ListProfileReplacements(ctx_, 1, profile_.ID);
    for (const auto& r : *list3) {
      EXPECT_EQ(r.Ord, ord++);
      out += r.From;
    }
    return out;
  }
  Profile profile_;
  std::map<std::string, int64_t> ids_;
};

TEST_F(RuleTest, MoveTable) {
  struct Case {
    std::string selected, direction, want;
  } cases[] = {
      {"a", "up", "abcde"},      {"bc", "up", "bcade"},    {"e", "down", "abcde"},
      {"a", "down", "bacde"},    {"bd", "up", "badce"},    {"ab", "up", "abcde"},
      {"de", "down", "abcde"},   {"cd", "down", "abecd"},  {"b", "Up", "acbde"},
      {"", "up", "abcde"},       {"ace", "down", "badce"}, {"bcd", "up", "bcdae"},
  };
  for (const auto& c : cases) {
    // Start from abcde every time.
    std::vector<ProfileReplacement> rules;
    for (char f : std::string("abcde")) rules.push_back({.From = std::string(1, f), .To = "x"});
    ASSERT_TRUE(store_->ReplaceProfileReplacements(ctx_, 1, profile_.ID, rules));
    std::map<char, int64_t> ids;
    auto list4 = store_->ListProfileReplacements(ctx_, 1, profile_.ID);
    for (const auto& r : *list4) ids[r.From[0]] = r.ID;
    std::vector<int64_t> sel;
    for (char s : c.selected) sel.push_back(ids[s]);
    sel.push_back(999999);  // names no rule: no effect
    auto moved = store_->MoveProfileReplacements(ctx_, 1, profile_.ID, sel, c.direction);
    ASSERT_TRUE(moved);
    std::string got;
    for (const auto& r : *moved) got += r.From;
    EXPECT_EQ(got, c.want) << c.selected << " " << c.direction;
    EXPECT_EQ(Order(), c.want);
  }
}

TEST_F(RuleTest, ReplaceAddDelete) {
  auto st = store_->ReplaceProfileReplacements(ctx_, 1, profile_.ID,
                                               {{.From = "k", .To = "v"}, {.From = "k2", .To = "  "}});
  EXPECT_EQ(st.error().message(), "replacement rows require from and to values");
  EXPECT_EQ(Order(), "abcde");
  EXPECT_EQ(store_->ListProfileReplacements(ctx_, 1, profile_.ID)->at(0).ID, ids_["a"]);

  auto added = store_->AddProfileReplacement(ctx_, 1, profile_.ID,
                                             {.From = " spaced ", .To = "y", .Timing = " BEFORE "});
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->Ord, 5);
  EXPECT_EQ(added->Timing, "before");
  auto list = *store_->ListProfileReplacements(ctx_, 1, profile_.ID);
  EXPECT_EQ(list.back().ID, added->ID);
  EXPECT_EQ(list.back().From, " spaced ");
  EXPECT_EQ(list[0].Timing, "after");

  ASSERT_TRUE(store_->DeleteProfileReplacements(ctx_, 1, profile_.ID, {ids_["b"], ids_["d"]}));
  EXPECT_EQ(Order(), "ace spaced ");
  Profile other = MustCreate("other");
  ASSERT_TRUE(store_->DeleteProfileReplacements(ctx_, 1, other.ID, {ids_["a"]}));
  EXPECT_EQ(Order(), "ace spaced ");

  AddUser(2);
  EXPECT_TRUE(store_->ListProfileReplacements(ctx_, 2, profile_.ID)->empty());
  EXPECT_TRUE(base::Is(store_->ReplaceProfileReplacements(ctx_, 2, profile_.ID, {}).error(),
                       base::ErrNotFound));
  EXPECT_TRUE(base::Is(store_->DeleteProfileReplacements(ctx_, 2, profile_.ID, {}).error(),
                       base::ErrNotFound));
  EXPECT_TRUE(base::Is(store_->MoveProfileReplacements(ctx_, 2, profile_.ID, {}, "up").error(),
                       base::ErrNotFound));
  EXPECT_TRUE(base::Is(
      store_->AddProfileReplacement(ctx_, 2, profile_.ID, {.From = "a", .To = "b"}).error(),
      base::ErrNotFound));
  ASSERT_TRUE(store_->ReplaceProfileReplacements(ctx_, 1, profile_.ID, {}));
  EXPECT_EQ(Order(), "");
}

class ExportTest : public ProfileStoreTest {};

TEST_F(ExportTest, MatchesTheGoldenDocument) {
  Profile p = Named("Kunde <A&B>");
  p.Description = "Line one\n\"quoted\" ünïcode";
  p.Method = "redaction";
  p.UseOriginalPrompt = true;
  p.PIIFieldMode = "custom";
  p.PIIFields = {{"EMAIL", "include"}, {"NAME", "exclude"}};
  p.MethodSettings.Redaction.FormatByType = {{"PHONE", "###"}};
  p.UserPromptText = "be <careful>";
  auto created = *store_->CreateProfile(ctx_, p);
  ASSERT_TRUE(store_->ReplaceProfileReplacements(
      ctx_, 1, created.ID, {{.From = "ACME", .To = "Firma", .Timing = "before", .Enabled = true}}));
  auto doc = store_->ExportProfileJSON(ctx_, 1, created.ID, true);
  ASSERT_TRUE(doc);
  // Ids and times vary from run to run: pin them before comparing.
  auto rule = store_->ListProfileReplacements(ctx_, 1, created.ID)->at(0);
  std::string text = *doc;
  auto pin = [&](const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
  };
  pin(created.ID, "PROFILE-ID");
  pin(JsonTime(rule.CreatedAt), "TIME");
  pin("\"id\": " + std::to_string(rule.ID), "\"id\": 1");
  std::string golden =
      *base::ReadFile(VELISK_SOURCE_DIR "/tests/fixtures/store/profile_export.json");
  EXPECT_EQ(text, golden);
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
}

TEST_F(ExportTest, ExportImportRoundTrip) {
  Profile p = Named("Travel");
  p.Method = "replacement";
  p.MethodSettings.Replacement.TokenFormat = "<<T>>";
  p.PIIFields = {{"CITY", "include"}};
  p.UseDictionary = true;
  p.DictionaryTiming = "before";
  p.SystemMessageText = "sys";
  auto src = *store_->CreateProfile(ctx_, p);
  ASSERT_TRUE(store_->ReplaceProfileReplacements(ctx_, 1, src.ID,
                                                 {{.From = "r1", .To = "t1"}, {.From = "r2", .To = "t2"}}));
  auto dict = *store_->CreateDictionary(ctx_, {.UserID = 1, .OrgID = 1, .Name = "Trips"});
  ASSERT_TRUE(store_->UpsertDictionaryEntries(ctx_, 1, dict.ID,
                                              {{.Original = "Oslo", .Replacement = "Bergen"}}, true));
  ASSERT_TRUE(store_->AttachDictionaryToProfile(ctx_, 1, src.ID, dict.ID, true));

  auto plain = *store_->ExportProfileJSON(ctx_, 1, src.ID, false);
  EXPECT_EQ(plain.find("\"dictionary\""), std::string::npos);
  auto full = *store_->ExportProfileJSON(ctx_, 1, src.ID, true);

  // While the original exists the import takes " (copy)", then " (copy) 2".
  EXPECT_EQ(store_->ImportProfileJSON(ctx_, 1, 1, plain)->Name, "Travel (copy)");
  EXPECT_EQ(store_->ImportProfileJSON(ctx_, 1, 1, plain)->Name, "Travel (copy) 2");

  ASSERT_TRUE(store_->DeleteProfile(ctx_, 1, src.ID));
  ASSERT_TRUE(store_->DeleteDictionary(ctx_, 1, dict.ID, true));
  auto imported = store_->ImportProfileJSON(ctx_, 1, 1, full);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->Name, "Travel");
  EXPECT_NE(imported->ID, src.ID);
  EXPECT_EQ(imported->Method, "replacement");
  EXPECT_EQ(imported->MethodSettings.Replacement.TokenFormat, "<<T>>");
  EXPECT_EQ(imported->PIIFields, p.PIIFields);
  EXPECT_EQ(imported->SystemMessageText, "sys");
  EXPECT_EQ(imported->DictionaryTiming, "before");
  auto rules = *store_->ListProfileReplacements(ctx_, 1, imported->ID);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1].From, "r2");
  auto primary = *store_->GetPrimaryProfileDictionary(ctx_, 1, imported->ID);
  ASSERT_TRUE(primary.found);
  EXPECT_EQ(primary.dictionary.Dict.Name, "Trips");
  EXPECT_EQ(primary.dictionary.Entries.at(0).Replacement, "Bergen");
}

TEST_F(ExportTest, ImportEdgeCases) {
  EXPECT_TRUE(store_->ImportProfileJSON(ctx_, 1, 1, "not json")
                  .error().message().starts_with("invalid profile JSON: "));
  EXPECT_EQ(store_->ImportProfileJSON(ctx_, 1, 1, R"({"version":1})").error().message(),
            "profile name required");

  auto p = store_->ImportProfileJSON(ctx_, 1, 1, R"({"version":2,"profile":{"name":"V2"},
      "replacements":[{"from":"x","to":"y","ord":7,"timing":"BEFORE"},
                      {"from":"","to":"z","ord":3}]})");
  ASSERT_TRUE(p) << p.error().message();
  // No settings in the document: all empty, output naming then reads "number".
  EXPECT_EQ(p->MethodSettings.Redaction.Token, "");
  EXPECT_FALSE(p->MethodSettings.Synthetic.UseExisting);
  auto got = store_->GetProfile(ctx_, 1, p->ID);
  EXPECT_EQ(got->MethodSettings.OutputNaming, "number");
  auto rules = *store_->ListProfileReplacements(ctx_, 1, p->ID);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].Ord, 0);
  EXPECT_EQ(rules[0].Timing, "before");
  EXPECT_EQ(rules[1].Ord, 1);

  // A carried dictionary whose name is taken becomes " (imported)"; when that
  // is taken too the profile comes without a dictionary.
  ASSERT_TRUE(store_->CreateDictionary(ctx_, {.UserID = 1, .OrgID = 1, .Name = "Words"}));
  std::string doc = R"({"profile":{"name":"D1"},"dictionary":{"name":"Words","entries":[
      {"original":"a","replacement":"first"},{"original":"a","replacement":"second"}]}})";
  auto d1 = *store_->ImportProfileJSON(ctx_, 1, 1, doc);
  auto prim = *store_->GetPrimaryProfileDictionary(ctx_, 1, d1.ID);
  ASSERT_TRUE(prim.found);
  EXPECT_EQ(prim.dictionary.Dict.Name, "Words (imported)");
  ASSERT_EQ(prim.dictionary.Entries.size(), 1u);
  EXPECT_EQ(prim.dictionary.Entries[0].Replacement, "first");
  auto d2 = store_->ImportProfileJSON(ctx_, 1, 1, doc);
  ASSERT_TRUE(d2);
  EXPECT_FALSE(store_->GetPrimaryProfileDictionary(ctx_, 1, d2->ID)->found);
  auto d3 = store_->ImportProfileJSON(ctx_, 1, 1, R"({"profile":{"name":"D3"},"dictionary":{"name":""}})");
  EXPECT_FALSE(store_->GetPrimaryProfileDictionary(ctx_, 1, d3->ID)->found);
}

}  // namespace
}  // namespace velisk::store
