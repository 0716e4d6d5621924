/*
 * Exercises a store of word dictionaries, a catalogue of field types, endpoint and connection
 * secrets, and templates, with user 1 as the usual owner. The tests write through store_ and read
 * back through it, or through db_ with raw SQL when they need the exact stored text, an aged
 * timestamp or a row the store would not write itself. The sealing tests load a key and capture
 * log lines in SetUp, but hand the key to the store only partway through, so calls before
 * SetSecretKey show what a store without a key refuses. Steps within a test build on the rows left
 * by earlier ones, so their order matters.
 */
#include <mutex>

#include "base/log.h"
#include "secret/secret.h"
#include "store/timestamp.h"
#include "store_fixture.h"

namespace velisk::store {
namespace {

class DictionaryTest : public StoreTest {
 protected:
  // The text after << is evaluated only when the expectation fails, so d.error() is not touched on
  // success.
  Dictionary Make(std::string name) {
    auto d = store_->CreateDictionary(ctx_, {.UserID = 1, .OrgID = 1, .Name = std::move(name)});
    EXPECT_TRUE(d) << d.error().message();
    return *d;
  }
  std::string ProfileID(std::string name) {
    Profile p;
    p.UserID = 1;
    p.OrgID = 1;
    p.Name = std::move(name);
    return store_->CreateProfile(ctx_, p)->ID;
  }
};

// Names are trimmed before they are stored and compared, and the comparison is case-sensitive:
// "Clients" clashes with the stored "  Clients ", while "clients" is accepted beside it.
TEST_F(DictionaryTest, NamesAndTheDefault) {
  EXPECT_EQ(Make("  Clients ").Name, "Clients");
  EXPECT_EQ(store_->CreateDictionary(ctx_, {.UserID = 1, .Name = "Clients"}).error().message(),
            "dictionary name already exists");
  // A name of blanks only is empty after trimming, so it counts as missing.
  EXPECT_EQ(store_->CreateDictionary(ctx_, {.UserID = 1, .Name = " "}).error().message(),
            "dictionary name required");
  Make("clients");
  auto def = store_->EnsureDefaultDictionary(ctx_, 1, 1);
  ASSERT_TRUE(def);
  EXPECT_TRUE(def->IsDefault);
  EXPECT_EQ(store_->EnsureDefaultDictionary(ctx_, 1, 1)->ID, def->ID);
  Make("Zebra");
  Make("apple");
  // The new name would sort last, so finding it first in the list can only come from the default
  // flag.
  ASSERT_TRUE(store_->RenameDictionary(ctx_, 1, def->ID, "zzz last"));
  std::vector<std::string> names;
  auto list = *store_->ListDictionaries(ctx_, 1);
  for (const auto& d : list) names.push_back(d.Name);
  // After the default, names follow byte order, which puts capitals before small letters: C (67),
  // Z (90), a (97), c (99).
  EXPECT_EQ(names, (std::vector<std::string>{"zzz last", "Clients", "Zebra", "apple", "clients"}));
  // The last argument is the force flag, and even that does not lift the ban on deleting the
  // default.
  EXPECT_EQ(store_->DeleteDictionary(ctx_, 1, def->ID, true).error().message(),
            "the default dictionary cannot be deleted");
}

TEST_F(DictionaryTest, OlderFileWithAPlainDefaultIsAdopted) {
  // This row has the default's name but not its flag. EnsureDefaultDictionary must flag this row
  // rather than insert another, because names are unique per user; the same ID and the count of 1
  // show that it did.
  Dictionary plain = Make("Default");
  auto def = store_->EnsureDefaultDictionary(ctx_, 1, 1);
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->ID, plain.ID);
  EXPECT_TRUE(def->IsDefault);
  EXPECT_EQ(Count("SELECT count(*) FROM dictionaries"), 1);
}

TEST_F(DictionaryTest, EntriesUpsertReplaceAndRecency) {
  Dictionary d = Make("D");
  // The entry with a blank original is dropped without an error, so the call succeeds and stores
  // only "Anna".
  ASSERT_TRUE(store_->UpsertDictionaryEntries(
      ctx_, 1, d.ID, {{.Original = "Anna", .Replacement = "Lena"}, {.Original = "  "}}, false));
  // With overwrite false an existing original keeps its replacement, so "Anna" stays "Lena".
  // "anna" differs in case and becomes a second entry, and an empty replacement is accepted here,
  // unlike in ReplaceDictionaryEntries.
  ASSERT_TRUE(store_->UpsertDictionaryEntries(
      ctx_, 1, d.ID, {{.Original = "Anna", .Replacement = "Other"}, {.Original = "anna", .Replacement = ""}},
      false));
  auto got = *store_->GetDictionary(ctx_, 1, d.ID);
  ASSERT_EQ(got.Entries.size(), 2u);
  EXPECT_EQ(got.Entries[0].Replacement, "Lena");
  EXPECT_EQ(got.Dict.EntryCount, 2);
  int64_t id = got.Entries[0].ID;
  // Ageing both rows makes the next write visible: a fresh updated_at stands out from 2020 without
  // any waiting, and a created_at that was wrongly reset would show too.
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE dictionary_entries SET updated_at = '2020-01-01T00:00:00.000Z', "
                              "created_at = '2020-01-01T00:00:00.000Z'"));
  ASSERT_TRUE(store_->UpsertDictionaryEntries(
      ctx_, 1, d.ID,
      {{.Original = "Anna", .Replacement = "Maja", .SourceDocumentID = "doc", .SourceFile = "f.txt"}},
      true));
  auto anna = store_->GetDictionary(ctx_, 1, d.ID)->Entries[0];
  // The overwrite changes the row in place: ID and CreatedAt survive, while the replacement,
  // source and UpdatedAt are new.
  EXPECT_EQ(anna.ID, id);
  EXPECT_EQ(anna.Replacement, "Maja");
  EXPECT_EQ(anna.SourceFile, "f.txt");
  EXPECT_EQ(FormatTime(anna.CreatedAt), "2020-01-01T00:00:00.000Z");
  EXPECT_GT(anna.UpdatedAt.Year(), 2020);
  // Newest first; within one second the higher id first.
  auto recent = *store_->ListAllDictionaryEntriesByRecency(ctx_, 1);
  // Only "Anna" was written again, so "anna" still carries the 2020 time and comes after it.
  EXPECT_EQ(recent[0].Original, "Anna");
  // Giving both rows the same time leaves the ID as the only thing that can order them.
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE dictionary_entries SET updated_at = '2021-01-01T00:00:00.000Z'"));
  recent = *store_->ListAllDictionaryEntriesByRecency(ctx_, 1);
  EXPECT_GT(recent[0].ID, recent[1].ID);

  // One blank replacement rejects the whole list, although the first item is valid. The old two
  // entries must still be there, so nothing may be deleted before a bad list has been refused.
  auto st = store_->ReplaceDictionaryEntries(
      ctx_, 1, d.ID, {{.Original = "x", .Replacement = "y"}, {.Original = "z", .Replacement = " "}});
  EXPECT_EQ(st.error().message(), "dictionary entry replacement required");
  EXPECT_EQ(store_->GetDictionary(ctx_, 1, d.ID)->Entries.size(), 2u);
  // When a list repeats an original, the first one wins: "x" is stored once, with "1".
  ASSERT_TRUE(store_->ReplaceDictionaryEntries(
      ctx_, 1, d.ID, {{.Original = "x", .Replacement = "1"}, {.Original = "x", .Replacement = "2"}}));
  auto after = store_->GetDictionary(ctx_, 1, d.ID)->Entries;
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].Replacement, "1");
  // Only one entry is left, so this window lies beyond it and yields an empty list, not an error.
  auto page = store_->ListDictionaryEntries(ctx_, 1, d.ID, 1, 5);
  EXPECT_TRUE(page->empty());

  // An ID that matches no entry is ignored, and the real one beside it is still deleted.
  ASSERT_TRUE(store_->DeleteDictionaryEntries(ctx_, 1, d.ID, {after[0].ID, 424242}));
  EXPECT_TRUE(store_->GetDictionary(ctx_, 1, d.ID)->Entries.empty());
}

TEST_F(DictionaryTest, DuplicateCopiesEntries) {
  Dictionary d = Make("Src");
  ASSERT_TRUE(store_->UpsertDictionaryEntries(
      ctx_, 1, d.ID, {{.Original = "a", .Replacement = "b", .SourceDocumentID = "doc1"}}, true));
  std::vector<std::string> names;
  // Each round copies the same source, so the name has to step past the copies already made:
  // "(copy)", then "(copy 2)", then "(copy 3)".
  for (int i = 0; i < 3; ++i) {
    auto copy = store_->DuplicateDictionary(ctx_, 1, 1, d.ID);
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(copy->EntryCount, 1);
    EXPECT_FALSE(copy->IsDefault);
    names.push_back(copy->Name);
    // The origin of an entry is copied along with its text.
    EXPECT_EQ(store_->GetDictionary(ctx_, 1, copy->ID)->Entries.at(0).SourceDocumentID, "doc1");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Src (copy)", "Src (copy 2)", "Src (copy 3)"}));
}

TEST_F(DictionaryTest, LinksAndDeletion) {
  Dictionary a = Make("A"), b = Make("B");
  std::string p1 = ProfileID("p1"), p2 = ProfileID("p2");
  ASSERT_TRUE(store_->AttachDictionaryToProfile(ctx_, 1, p1, a.ID, true));
  // A profile has at most one primary dictionary, so attaching b as primary demotes a, which stays
  // attached. The query below reads a's flag directly.
  ASSERT_TRUE(store_->AttachDictionaryToProfile(ctx_, 1, p1, b.ID, true));
  EXPECT_EQ(Count("SELECT is_primary FROM profile_dictionaries WHERE dictionary_id = '" + a.ID + "'"), 0);
  auto primary = *store_->GetPrimaryProfileDictionary(ctx_, 1, p1);
  EXPECT_TRUE(primary.found);
  EXPECT_EQ(primary.dictionary.Dict.ID, b.ID);
  ASSERT_TRUE(store_->DetachDictionaryFromProfile(ctx_, 1, p1, b.ID));
  // Detaching the primary does not promote a, although a is still linked. Having no primary is
  // reported as found == false within a successful result.
  EXPECT_FALSE(store_->GetPrimaryProfileDictionary(ctx_, 1, p1)->found);

  AddUser(2);
  // Only the profile's owner may detach.
  ASSERT_TRUE(store_->AttachDictionaryToProfile(ctx_, 1, p2, a.ID, false));
  EXPECT_TRUE(base::Is(store_->DetachDictionaryFromProfile(ctx_, 2, p2, a.ID).error(),
                       base::ErrNotFound));
  // The two profiles are p1, whose demoted link to a was never removed, and p2.
  EXPECT_EQ(store_->DeleteDictionary(ctx_, 1, a.ID, false).error().message(),
            "dictionary is attached to 2 profile(s); detach first or force-delete");
  // To another user the dictionary looks absent, and force does not change that.
  EXPECT_TRUE(base::Is(store_->DeleteDictionary(ctx_, 2, a.ID, true).error(), base::ErrNotFound));
  EXPECT_TRUE(base::Is(store_->RenameDictionary(ctx_, 2, a.ID, "x").error(), base::ErrNotFound));
  // Listing entries as a stranger gives an empty list, where deleting and renaming give
  // ErrNotFound.
  EXPECT_TRUE(store_->ListDictionaryEntries(ctx_, 2, a.ID, 0, 0)->empty());
  // Force removes the links together with the dictionary. b was detached earlier, so no link
  // remains.
  ASSERT_TRUE(store_->DeleteDictionary(ctx_, 1, a.ID, true));
  EXPECT_EQ(Count("SELECT count(*) FROM profile_dictionaries"), 0);
}

TEST_F(StoreTest, PIICatalog) {
  ASSERT_TRUE(store_->EnsurePIICatalog(ctx_, 1));
  // One system row is edited and another removed, so that the second EnsurePIICatalog has to fill
  // a gap without overwriting what is there. The full 45 rows and the label "kept" show both.
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE pii_field_catalog SET label = 'kept' WHERE id = 'EMAIL'"));
  ASSERT_TRUE(db_->Exec(ctx_, "DELETE FROM pii_field_catalog WHERE id = 'IBAN'"));
  ASSERT_TRUE(store_->EnsurePIICatalog(ctx_, 1));
  auto list = *store_->ListPIICatalog(ctx_, 1);
  ASSERT_EQ(list.size(), 45u);
  EXPECT_EQ(list.front().ID, "NAME");
  EXPECT_EQ(list[4].ID, "GENDER");
  EXPECT_EQ(list.back().ID, "OTHER_ID");
  EXPECT_TRUE(list.back().IsSystem);
  EXPECT_EQ(Count("SELECT count(*) FROM pii_field_catalog WHERE label = 'kept'"), 1);

  // An empty want means that creation must succeed.
  struct Case {
    std::string label, type, want;
  } cases[] = {
      {"", "bad type", "PII field label required"},
      {"x", "lower", "PII field type must be uppercase alphanumeric with underscores"},
      {"x", "HAS SPACE", "PII field type must be uppercase alphanumeric with underscores"},
      {"x", "HY-PHEN", "PII field type must be uppercase alphanumeric with underscores"},
      {"x", " PAD", "PII field type must be uppercase alphanumeric with underscores"},
      {"x", "", "PII field type must be uppercase alphanumeric with underscores"},
      {"x", "EMAIL", "PII field type already exists"},
      {"x", "123", ""},
      {"x", "123", "PII field type already exists"},
  };
  // The order of the cases matters: the first "123" creates the entry and the second finds it
  // taken. The first case is wrong in both label and type, and shows that the label is checked
  // first. " PAD" shows that the type is not trimmed.
  for (const auto& c : cases) {
    // The high SortOrder puts the new entry behind the system fields, as the check after the loop
    // expects. That check also shows that the type becomes the entry's ID.
    PIIFieldCatalogEntry e{.OrgID = 1, .Label = c.label, .Type = c.type, .SortOrder = 999};
    auto r = store_->CreatePIICatalogEntry(ctx_, e);
    EXPECT_EQ(r ? "" : r.error().message(), c.want) << c.type;
  }
  EXPECT_EQ(store_->ListPIICatalog(ctx_, 1)->back().ID, "123");

  // The type is fixed once the entry exists: the update takes the new label, but "CHANGED" is
  // ignored and the stored type stays "123".
  PIIFieldCatalogEntry custom{.ID = "123", .Label = "New", .Type = "CHANGED", .Locale = "US"};
  auto upd = store_->UpdatePIICatalogEntry(ctx_, 1, custom);
  ASSERT_TRUE(upd);
  auto row = db_->QueryRow(ctx_, "SELECT label, type, locale FROM pii_field_catalog WHERE id = '123'");
  EXPECT_EQ(row->Text(0), "New");
  EXPECT_EQ(row->Text(1), "123");
  EXPECT_EQ(store_->UpdatePIICatalogEntry(ctx_, 1, {.ID = "EMAIL"}).error().message(),
            "system PII fields cannot be modified");
  EXPECT_EQ(store_->DeletePIICatalogEntry(ctx_, 1, "EMAIL").error().message(),
            "system PII fields cannot be deleted");
  EXPECT_EQ(store_->DeletePIICatalogEntry(ctx_, 1, "NOPE").error().message(), "not found");
  ASSERT_TRUE(store_->DeletePIICatalogEntry(ctx_, 1, "123"));
}

class SealedTest : public StoreTest {
 protected:
  // StoreTest::SetUp must run first, because dir_ is used here. The key is kept in key_ and not
  // given to the store, so that each test decides when sealing becomes possible.
  void SetUp() override {
    StoreTest::SetUp();
    key_ = *secret::LoadOrCreateKey(dir_.Join("secret.key"));
    base::log::SetSinkForTest([this](base::log::Level, std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  // The sink captures this, so it must be removed before the fixture is destroyed; a later log
  // line would otherwise reach a dead object.
  void TearDown() override { base::log::SetSinkForTest(nullptr); }
  // Counts captured lines that contain the needle, whatever their level. A line counts once even
  // if the needle occurs in it twice.
  int Warnings(const std::string& needle) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(needle) != std::string::npos;
    return n;
  }
  // Reads the column as stored, past the store's decryption, so a test can tell sealed text from
  // plain.
  std::string StoredKey(const std::string& id) {
    return db_->QueryRow(ctx_, "SELECT api_key FROM remote_endpoints WHERE id = ?", id)->Text(0);
  }
  std::string key_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(SealedTest, EndpointKeysAreSealed) {
  RemoteEndpoint e{.UserID = 1, .Name = " Cloud ", .Protocol = "anthropic",
                   .BaseURL = "https://x", .APIKey = "sk-very-secret"};
  // Without a key the insert is refused rather than storing the API key readable, and the count
  // shows that no row was left behind.
  EXPECT_EQ(store_->InsertEndpoint(ctx_, e).error().message(), "secret key not configured");
  EXPECT_EQ(Count("SELECT count(*) FROM remote_endpoints"), 0);
  store_->SetSecretKey(key_);
  auto made = store_->InsertEndpoint(ctx_, e);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->Name, " Cloud ");
  std::string stored = StoredKey(made->ID);
  EXPECT_EQ(stored.find("sk-very-secret"), std::string::npos);
  EXPECT_TRUE(stored.starts_with(kSealedKeyMarker));
  EXPECT_EQ(store_->GetEndpoint(ctx_, 1, made->ID)->APIKey, "sk-very-secret");
  // The same user and name again: the database's uniqueness error reaches the caller in a form
  // IsUniqueViolation still recognises.
  auto dup = store_->InsertEndpoint(ctx_, e);
  EXPECT_TRUE(db::IsUniqueViolation(dup.error()));

  // A key written readable by an older release: read as is, sealed once.
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE remote_endpoints SET api_key = 'sk-old' WHERE id = ?", made->ID));
  EXPECT_EQ(store_->GetEndpoint(ctx_, 1, made->ID)->APIKey, "sk-old");
  // The result is the number of rows sealed by this call. The second call returns 0, because a
  // value that already has the marker is not sealed again.
  EXPECT_EQ(*store_->SealStoredEndpointKeys(ctx_), 1);
  EXPECT_TRUE(StoredKey(made->ID).starts_with(kSealedKeyMarker));
  EXPECT_EQ(store_->GetEndpoint(ctx_, 1, made->ID)->APIKey, "sk-old");
  EXPECT_EQ(*store_->SealStoredEndpointKeys(ctx_), 0);

  // Without the key the row still reads, keyless, with one warning that
  // names the endpoint and never the key.
  Store keyless(*db_);
  EXPECT_EQ(keyless.GetEndpoint(ctx_, 1, made->ID)->APIKey, "");
  EXPECT_EQ(keyless.ListEndpoints(ctx_, 1)->at(0).APIKey, "");
  // Both the get and the list above met the unreadable key, yet only one line names the endpoint.
  EXPECT_EQ(Warnings(made->ID), 1);
  EXPECT_EQ(Warnings("sk-old"), 0);
  e.ID = made->ID;
  e.APIKey = "";
  e.Name = "Cloud";
  // An empty APIKey leaves nothing to seal, so a store without a key can make this update. It also
  // clears the stored key instead of keeping the old one.
  ASSERT_TRUE(keyless.UpdateEndpoint(ctx_, e));
  EXPECT_EQ(StoredKey(made->ID), "");
  e.UserID = 2;
  EXPECT_TRUE(base::Is(store_->UpdateEndpoint(ctx_, e).error(), base::ErrNotFound));
}

TEST_F(SealedTest, EndpointModelsAndLocalModels) {
  store_->SetSecretKey(key_);
  auto e = *store_->InsertEndpoint(ctx_, {.UserID = 1, .Name = "E", .Protocol = "openai-chat",
                                         .BaseURL = "http://127.0.0.1"});
  ASSERT_TRUE(store_->ReplaceEndpointModels(
      ctx_, 1, e.ID, {{.ModelID = "b", .Vision = true, .Enabled = true}, {.ModelID = "a"}}));
  // Both lists start with a valid "c" and fail on the second item, one blank and one repeated. A
  // replace that applied items as it went would leave "c" behind; the checks below still find a
  // and b.
  for (auto bad : {std::vector<RemoteModel>{{.ModelID = "c"}, {.ModelID = " "}},
                   std::vector<RemoteModel>{{.ModelID = "c"}, {.ModelID = "c"}}}) {
    EXPECT_FALSE(store_->ReplaceEndpointModels(ctx_, 1, e.ID, bad));
  }
  auto models = *store_->ListEndpointModels(ctx_, 1, e.ID);
  ASSERT_EQ(models.size(), 2u);
  // Models come back ordered by ID, not in the order given, which was b, then a.
  EXPECT_EQ(models[0].ModelID, "a");
  // "a" was given without Enabled and is left out here. Each result carries its endpoint as well
  // as the model.
  auto enabled = *store_->ListEnabledRemoteModels(ctx_, 1);
  ASSERT_EQ(enabled.size(), 1u);
  EXPECT_TRUE(enabled[0].Model.Vision);
  EXPECT_EQ(enabled[0].Endpoint.Name, "E");
  EXPECT_EQ(store_->GetRemoteModel(ctx_, 1, e.ID, "b")->Model.ModelID, "b");
  AddUser(2);
  // Another user's endpoint is an error here, not an empty list.
  EXPECT_TRUE(base::Is(store_->ListEndpointModels(ctx_, 2, e.ID).error(), base::ErrNotFound));
  EXPECT_TRUE(base::Is(store_->GetRemoteModel(ctx_, 1, e.ID, "zz").error(), base::ErrNotFound));
  // Deleting the endpoint takes its models with it.
  ASSERT_TRUE(store_->DeleteEndpoint(ctx_, 1, e.ID));
  EXPECT_EQ(Count("SELECT count(*) FROM remote_models"), 0);
  EXPECT_TRUE(base::Is(store_->DeleteEndpoint(ctx_, 1, e.ID).error(), base::ErrNotFound));

  EXPECT_EQ(store_->InsertLocalModel(ctx_, {.UserID = 1}).error().message(), "model name required");
  EXPECT_EQ(store_->InsertLocalModel(ctx_, {.UserID = 1, .Name = "m"}).error().message(),
            "model path required");
  auto m = *store_->InsertLocalModel(ctx_, {.UserID = 1, .Name = "m", .ModelPath = "/m.gguf"});
  m.MmprojPath = "/p.gguf";
  EXPECT_EQ(store_->UpdateLocalModel(ctx_, m)->MmprojPath, "/p.gguf");
  EXPECT_EQ(store_->ListLocalModels(ctx_, 1)->size(), 1u);
  ASSERT_TRUE(store_->DeleteLocalModel(ctx_, 1, m.ID));
}

TEST_F(SealedTest, RemoteConnections) {
  RemoteConnection c{.UserID = 1, .Name = "srv", .Provider = "sftp"};
  c.Config.Host = "127.0.0.1";
  c.Config.Port = 22;
  // A connection with a secret needs the key, while the next insert, which passes std::nullopt,
  // works without one.
  EXPECT_EQ(store_->InsertRemoteConnection(ctx_, c, std::string("pw")).error().message(),
            "secret key not configured");
  auto plain = store_->InsertRemoteConnection(ctx_, {.UserID = 1, .Name = "p", .Provider = "ftp"},
                                              std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Status, "unknown");
  // Unset config fields are left out of the JSON, which gives "{}"; with host and port set, both
  // appear, as checked further down.
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT config_json FROM remote_connections")->Text(0), "{}");
  // A connection without a secret reads as an empty string, not as an error.
  EXPECT_EQ(*store_->GetRemoteSecret(ctx_, 1, plain->ID), "");

  store_->SetSecretKey(key_);
  auto made = store_->InsertRemoteConnection(ctx_, c, std::string("hunter2"));
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->HasSecret);
  auto row = db_->QueryRow(ctx_, "SELECT secret_enc, config_json FROM remote_connections WHERE id = ?",
                           made->ID);
  EXPECT_EQ(row->Text(0).find("hunter2"), std::string::npos);
  EXPECT_EQ(row->Text(1), R"({"host":"127.0.0.1","port":22})");
  EXPECT_EQ(*store_->GetRemoteSecret(ctx_, 1, made->ID), "hunter2");

  c = *made;
  c.Provider = "";
  // The secret argument has three meanings: std::nullopt keeps the stored secret, an empty string
  // removes it, and other text replaces it. The three updates here go through them in that order.
  ASSERT_TRUE(store_->UpdateRemoteConnection(ctx_, c, std::nullopt));
  EXPECT_EQ(*store_->GetRemoteSecret(ctx_, 1, made->ID), "hunter2");
  ASSERT_TRUE(store_->UpdateRemoteConnection(ctx_, c, std::string("")));
  EXPECT_FALSE(store_->GetRemoteConnection(ctx_, 1, made->ID)->HasSecret);
  ASSERT_TRUE(store_->UpdateRemoteConnection(ctx_, c, std::string("new")));
  Store other(*db_);
  other.SetSecretKey(std::string(32, 'k'));
  // A wrong key gives an error here, unlike endpoints read by a store with no key, which come back
  // with an empty APIKey.
  EXPECT_TRUE(other.GetRemoteSecret(ctx_, 1, made->ID).error().message().starts_with("decrypt: "));
  // Setting the status of an unknown ID succeeds without effect, whereas a full update of the same
  // ID gives ErrNotFound.
  EXPECT_TRUE(store_->SetRemoteConnectionStatus(ctx_, 1, "missing", "ok"));
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE remote_connections SET config_json = 'junk'"));
  // A config that cannot be parsed must not hide its row or fail the list, so both connections are
  // still returned.
  EXPECT_EQ(store_->ListRemoteConnections(ctx_, 1)->size(), 2u);
  c.ID = "missing";
  EXPECT_TRUE(base::Is(store_->UpdateRemoteConnection(ctx_, c, std::nullopt).error(), base::ErrNotFound));
  EXPECT_TRUE(base::Is(store_->GetRemoteSecret(ctx_, 1, "missing").error(), base::ErrNotFound));
}

TEST_F(StoreTest, Templates) {
  // The kind is trimmed and lower-cased before it is matched; an unknown or empty kind falls back
  // to "synthesize".
  EXPECT_EQ(NormalizeTemplateActionKind("  REDACT "), "redact");
  EXPECT_EQ(NormalizeTemplateActionKind("blur"), "synthesize");
  EXPECT_EQ(NormalizeTemplateActionKind(""), "synthesize");

  Template t{.UserID = 1, .OrgID = 1, .Name = "  T1 "};
  t.Spec.Rules = {{.ID = "r1", .Enabled = true, .Match = {.ByType = "EMAIL"},
                   .Action = {.Kind = "redact", .RedactChar = "#"}}};
  t.Spec.Schema = tabular::TemplateSchema{{"name", "email"}};
  auto made = store_->CreateTemplate(ctx_, t);
  ASSERT_TRUE(made);
  // CreateTemplate hands back the name as it was passed in, while the stored row holds the trimmed
  // one, which is why the test reads it again.
  EXPECT_EQ(made->Name, "  T1 ");
  auto got = *store_->GetTemplate(ctx_, 1, made->ID);
  EXPECT_EQ(got.Name, "T1");
  ASSERT_EQ(got.Spec.Rules.size(), 1u);
  EXPECT_EQ(got.Spec.Rules[0].Action.RedactChar, "#");
  EXPECT_EQ(got.Spec.Schema->Columns.size(), 2u);
  // The clash is with the trimmed name: "  T1 " was stored as "T1".
  EXPECT_FALSE(store_->CreateTemplate(ctx_, {.UserID = 1, .OrgID = 1, .Name = "T1"}));
  EXPECT_EQ(store_->CreateTemplate(ctx_, {.UserID = 1, .Name = " "}).error().message(),
            "template name required");

  auto second = *store_->CreateTemplate(ctx_, {.UserID = 1, .OrgID = 1, .Name = "T2"});
  // Pins the exact text stored for an empty spec: rules is null rather than [], empty strings are
  // written out, and an unset schema does not appear.
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT rules_json FROM templates WHERE id = ?", second.ID)->Text(0),
            R"({"default":{"kind":""},"rules":null,"defaults":{"locale":"","gender":"",)"
            R"("redact_preset":"","redact_char":"","custom_js":""}})");
  // With both templates aged to the same time, only the update can move got to the front of the
  // list, which puts the latest change first.
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE templates SET updated_at = '2000-01-01T00:00:00.000Z'"));
  ASSERT_TRUE(store_->UpdateTemplate(ctx_, got));
  EXPECT_EQ(store_->ListTemplates(ctx_, 1)->at(0).ID, got.ID);
  // JSON without a "default" key must still load, and its kind must end up as the fallback.
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE templates SET rules_json = '{}' WHERE id = ?", got.ID));
  EXPECT_EQ(NormalizeTemplateActionKind(store_->GetTemplate(ctx_, 1, got.ID)->Spec.Default.Kind),
            "synthesize");
  got.UserID = 2;
  EXPECT_TRUE(base::Is(store_->UpdateTemplate(ctx_, got).error(), base::ErrNotFound));
  ASSERT_TRUE(store_->DeleteTemplate(ctx_, 1, got.ID));
  EXPECT_TRUE(base::Is(store_->DeleteTemplate(ctx_, 1, got.ID).error(), base::ErrNotFound));
}

}  // namespace
}  // namespace velisk::store
