// Writes made of several statements either happen whole or not at all, and
// report the failure that stopped them.
#include <zlib.h>

#include <atomic>
#include <functional>

#include "store_fixture.h"

// store_test is linked with --wrap=deflate: the compressor fails on demand.
namespace {
// Read on every wrapped deflate call and shared by the whole process, so a test that sets it must
// also clear it.
std::atomic<bool> fail_deflate{false};
}  // namespace
// With --wrap, the linker sends calls to deflate to __wrap_deflate and binds __real_deflate to
// zlib's own function. Both need C linkage, because the linker matches the plain symbol names.
extern "C" int __real_deflate(z_streamp strm, int flush);
extern "C" int __wrap_deflate(z_streamp strm, int flush) {
  return fail_deflate ? Z_STREAM_ERROR : __real_deflate(strm, flush);
}

namespace velisk::store {
namespace {

class MultiRowTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Profile p;
    p.UserID = 1;
    p.OrgID = 1;
    p.Name = "rules";
    profile_ = store_->CreateProfile(ctx_, p)->ID;
    // The order a, boom, c matters: moving "c" up has to shift "boom", which is what sets off the
    // trigger on ord.
    ASSERT_TRUE(store_->ReplaceProfileReplacements(
        ctx_, 1, profile_,
        {{.From = "a", .To = "x"}, {.From = "boom", .To = "x"}, {.From = "c", .To = "x"}}));
    dict_ = store_->CreateDictionary(ctx_, {.UserID = 1, .OrgID = 1, .Name = "words"})->ID;
    ASSERT_TRUE(store_->ReplaceDictionaryEntries(
        ctx_, 1, dict_,
        {{.Original = "x", .Replacement = "y"}, {.Original = "boom", .Replacement = "y"}}));
    // The IDs are assigned on insert, so they are looked up by text here for the writes that take
    // IDs.
    auto rules = store_->ListProfileReplacements(ctx_, 1, profile_);
    for (const auto& r : *rules) rule_[r.From] = r.ID;
    auto entries = store_->ListDictionaryEntries(ctx_, 1, dict_, 0, 0);
    for (const auto& e : *entries) entry_[e.Original] = e.ID;
  }

  // Everything the writes below could change, as one text.
  std::string State() {
    std::string out;
    // ORDER BY makes the text independent of the order in which rows are stored, and ord is
    // included so that a moved rule shows. Timestamps are not part of it, so it compares content
    // only.
    auto rows =
        db_->Query(ctx_,
                   "SELECT 'rule', from_value, ord FROM profile_replacements UNION ALL "
                   "SELECT 'entry', original, replacement FROM dictionary_entries UNION ALL "
                   "SELECT 'profile', name, '' FROM profiles UNION ALL "
                   "SELECT 'dict', name, '' FROM dictionaries UNION ALL "
                   "SELECT 'link', profile_id, dictionary_id FROM profile_dictionaries UNION ALL "
                   "SELECT 'pii', org_id, id FROM pii_field_catalog ORDER BY 1, 2, 3");
    while (rows->Next()) out += rows->Text(0) + ":" + rows->Text(1) + "=" + rows->Text(2) + " ";
    return out;
  }

  // The writes under test, each of which would change several rows.
  struct Write {
    const char* name;
    std::function<Status()> run;
  };
  std::vector<Write> Writes() {
    const std::string doc = R"({"profile": {"name": "imported"},
        "replacements": [{"from": "p", "to": "q"}, {"from": "boom", "to": "q"}],
        "dictionary": {"name": "carried", "entries": [{"original": "o", "replacement": "r"},
                                                      {"original": "boom", "replacement": "r"}]}})";
    // Drops the value of a result and keeps its error, so that calls with different return types
    // fit Write::run. The lambdas that use status and doc copy them, because both are locals that
    // are gone when the returned list runs.
    auto status = [](const auto& r) -> Status {
      if (!r) return base::Fail(r.error());
      return base::Ok();
    };
    return {
        {"upsert entries",
         [&] {
           // "new" comes first, so there is already a change to undo when "boom", an existing
           // entry, is overwritten.
           return store_->UpsertDictionaryEntries(
               ctx_, 1, dict_,
               {{.Original = "new", .Replacement = "n"}, {.Original = "boom", .Replacement = "z"}},
               true);
         }},
        {"add entries",
         [&] {
           // Without overwrite the existing "boom" would simply be kept, so a new word is used
           // that the trigger's 'boom%' pattern still catches.
           return store_->UpsertDictionaryEntries(
               ctx_, 1, dict_,
               {{.Original = "new", .Replacement = "n"}, {.Original = "boom2", .Replacement = "z"}},
               false);
         }},
        {"delete entries",
         [&] {
           return store_->DeleteDictionaryEntries(ctx_, 1, dict_, {entry_["x"], entry_["boom"]});
         }},
        {"move rules",
         [&, status] {
           // Takes a, boom, c to a, c, boom, so the position of "boom" has to change.
           return status(store_->MoveProfileReplacements(ctx_, 1, profile_, {rule_["c"]}, "up"));
         }},
        {"delete rules",
         [&] {
           return store_->DeleteProfileReplacements(ctx_, 1, profile_, {rule_["a"], rule_["boom"]});
         }},
        {"import", [&, doc, status] { return status(store_->ImportProfileJSON(ctx_, 1, 1, doc)); }},
        {"pii catalog", [&] { return store_->EnsurePIICatalog(ctx_, 1); }},
    };
  }

  std::string profile_, dict_;
  std::map<std::string, int64_t> rule_, entry_;
};

// A trigger refuses every row that holds "boom" (or "boom2", or the EMAIL
// field): the write fails with the trigger's text and leaves nothing half done.
TEST_F(MultiRowTest, AFailingRowUndoesTheWholeWrite) {
  // There is one trigger for each table and kind of statement that the writes depend on. t4
  // compares the old and new ord, so rewriting a row with the position it already has does not set
  // it off.
  const char* triggers[] = {
      "CREATE TRIGGER t1 BEFORE INSERT ON dictionary_entries WHEN NEW.original LIKE 'boom%' "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END",
      "CREATE TRIGGER t2 BEFORE UPDATE ON dictionary_entries WHEN NEW.original = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END",
      "CREATE TRIGGER t3 BEFORE DELETE ON dictionary_entries WHEN OLD.original = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END",
      "CREATE TRIGGER t4 BEFORE UPDATE OF ord ON profile_replacements "
      "WHEN NEW.from_value = 'boom' AND NEW.ord <> OLD.ord "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END",
      "CREATE TRIGGER t5 BEFORE DELETE ON profile_replacements WHEN OLD.from_value = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END",
      "CREATE TRIGGER t6 BEFORE INSERT ON pii_field_catalog WHEN NEW.type = 'EMAIL' "
      "BEGIN SELECT RAISE(ABORT, 'injected failure'); END",
  };
  // The triggers can only be added now, because SetUp itself inserts rows holding "boom".
  for (const char* t : triggers) ASSERT_TRUE(db_->Exec(ctx_, t));
  for (const Write& w : Writes()) {
    SCOPED_TRACE(w.name);
    std::string before = State();
    auto st = w.run();
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("injected failure"), std::string::npos)
        << st.error().message();
    // An unchanged state also gives the next write the same starting point.
    EXPECT_EQ(State(), before);
  }
}

// With the database refusing every write (as a read-only or full disk does),
// none of these reports success.
TEST_F(MultiRowTest, ARefusedDatabaseIsReported) {
  ASSERT_TRUE(db_->Exec(ctx_, "PRAGMA query_only = ON"));
  for (const Write& w : Writes()) {
    SCOPED_TRACE(w.name);
    std::string before = State();
    auto st = w.run();
    ASSERT_FALSE(st);
    EXPECT_EQ(State(), before);
  }
  ASSERT_TRUE(db_->Exec(ctx_, "PRAGMA query_only = OFF"));
  for (const Write& w : Writes()) EXPECT_TRUE(w.run()) << w.name;
}

TEST_F(StoreTest, ACompressionFailureStoresNothing) {
  std::string id = InsertNewDocument();
  DocumentReport report;
  report.DocumentID = id;
  report.RawOutput = "the model's answer";
  fail_deflate = true;
  auto st = store_->InsertDocumentReport(ctx_, report);
  auto pairs = store_->InsertDocumentCellPairs(
      ctx_, id, {{.Column = "name", .Original = "Anna", .Fake = "Eva"}});
  // Cleared before the first ASSERT, which would leave the test early on failure and keep
  // compression broken for the tests that follow.
  fail_deflate = false;
  ASSERT_FALSE(st);
  // -2 is the value of Z_STREAM_ERROR, the code the wrapper returns; the prefix tells which write
  // failed.
  EXPECT_EQ(st.error().message(), "store report: gzip: zlib error -2");
  ASSERT_FALSE(pairs);
  EXPECT_EQ(pairs.error().message(), "store cell pairs: gzip: zlib error -2");
  EXPECT_EQ(Count("SELECT count(*) FROM document_reports"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM document_cell_pairs"), 0);
}

}  // namespace
}  // namespace velisk::store
