#include <atomic>
#include <set>
#include <thread>

#include "store/timestamp.h"
#include "store_fixture.h"

namespace velisk::store {
namespace {

using base::Time;

Time At(std::string_view text) { return *base::ParseTime(text); }

TEST(Timestamp, FormatCutsToMilliseconds) {
  EXPECT_EQ(FormatTime(At("2024-03-05T14:07:09.1239Z")), "2024-03-05T14:07:09.123Z");
}

TEST(Timestamp, ParsesEveryStoredForm) {
  const Time want = At("2024-03-05T14:07:09.123Z");
  struct Case {
    std::string text;
    Time want;
  } cases[] = {
      {"2024-03-05T14:07:09.123Z", want},
      {"2024-03-05T16:07:09.123+02:00", want},
      {"2024-03-05T14:07:09.123456789Z", At("2024-03-05T14:07:09.123456Z")},
      {"2024-03-05T14:07:09Z", At("2024-03-05T14:07:09Z")},
      {"2024-03-05T09:07:09-05:00", At("2024-03-05T14:07:09Z")},
      {"2024-03-05 14:07:09", At("2024-03-05T14:07:09Z")},
      {"2024-03-05 14:07:09.5", At("2024-03-05T14:07:09.5Z")},
  };
  for (const auto& c : cases) {
    auto got = ParseTime(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
  for (std::string bad : {"", "yesterday", "2024-03-05", "2024-13-05T00:00:00Z",
                          "2024-03-05T14:07:09.123Q"}) {
    auto got = ParseTime(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message(), "bad time \"" + bad + "\"");
    EXPECT_TRUE(ParseTimeOrZero(bad).IsZero());
  }
  EXPECT_EQ(ParseTime("a\"b\n").error().message(), R"(bad time "a\"b\n")");
}

TEST(Timestamp, JsonTimeShowsSignificantFractionDigits) {
  EXPECT_EQ(JsonTime(At("2024-03-05T14:07:09.120Z")), "2024-03-05T14:07:09.12Z");
  EXPECT_EQ(JsonTime(At("2024-03-05T14:07:09.000Z")), "2024-03-05T14:07:09Z");
  EXPECT_EQ(JsonTime(At("2024-03-05T14:07:09.007Z")), "2024-03-05T14:07:09.007Z");
  EXPECT_EQ(JsonTime(Time()), "0001-01-01T00:00:00Z");
}

TEST_F(StoreTest, InsertDocumentFillsDefaults) {
  Document d = NewDocument();
  Time before = base::SystemClock().Now();
  ASSERT_TRUE(store_->InsertDocument(ctx_, d));
  auto got = store_->GetDocument(ctx_, 1, d.ID);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ProfileSnapshotJSON, "{}");
  EXPECT_EQ(got->BatchCount, 1);
  EXPECT_TRUE(got->BatchPaths.empty());
  EXPECT_GE(got->CreatedAt.UnixMillis(), before.UnixMillis());
  EXPECT_LE(got->CreatedAt.UnixMillis(), base::SystemClock().Now().UnixMillis());

  auto again = store_->InsertDocument(ctx_, d);
  ASSERT_FALSE(again);
  EXPECT_TRUE(db::IsUniqueViolation(again.error())) << again.error().message();
}

TEST_F(StoreTest, BatchPathsOnlyForBatches) {
  Document batch = NewDocument();
  batch.BatchCount = 3;
  batch.BatchPaths = {"/o/a 1.txt", "/o/\"b\".txt", "/o/ç.txt"};
  ASSERT_TRUE(store_->InsertDocument(ctx_, batch));
  EXPECT_EQ(store_->GetDocument(ctx_, 1, batch.ID)->BatchPaths, batch.BatchPaths);

  Document single = NewDocument();
  single.BatchCount = 1;
  single.BatchPaths = batch.BatchPaths;
  ASSERT_TRUE(store_->InsertDocument(ctx_, single));
  EXPECT_TRUE(store_->GetDocument(ctx_, 1, single.ID)->BatchPaths.empty());
  EXPECT_EQ(db_->QueryRow(ctx_, "SELECT batch_paths_json FROM documents WHERE id = ?", single.ID)
                ->Text(0),
            "");
}

TEST_F(StoreTest, LenientReadsOfDamagedColumns) {
  struct Case {
    std::string created_at, batch_paths;
    int64_t batch_count;
    std::string want_time;
    std::vector<std::string> want_paths;
  } cases[] = {
      {"2024-03-05T14:07:09.123Z", "[]", 0, "2024-03-05T14:07:09.123Z", {}},
      {"2024-03-05T14:07:09.123+02:00", "not json", 2, "2024-03-05T12:07:09.123Z", {}},
      {"2024-03-05 14:07:09", "[\"a\",\"b\"]", 2, "2024-03-05T14:07:09.000Z", {"a", "b"}},
      {"last tuesday", "[1,2]", -4, "0001-01-01T00:00:00.000Z", {}},
  };
  for (const auto& c : cases) {
    std::string id = InsertNewDocument();
    ASSERT_TRUE(db_->Exec(ctx_,
                          "UPDATE documents SET created_at=?, batch_paths_json=?, batch_count=? "
                          "WHERE id=?",
                          c.created_at, c.batch_paths, c.batch_count, id));
    auto got = store_->GetDocument(ctx_, 1, id);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(FormatTime(got->CreatedAt), c.want_time) << c.created_at;
    EXPECT_EQ(got->BatchPaths, c.want_paths) << c.batch_paths;
    EXPECT_EQ(got->BatchCount, std::max<int64_t>(c.batch_count, 1));
  }
  // The SQL default writes the same form formatTime does.
  ASSERT_TRUE(db_->Exec(ctx_,
                        "INSERT INTO documents (id, user_id, org_id, original_name, output_path, "
                        "mode, model) VALUES ('sqldefault', 1, 1, 'a', 'b', 'c', 'd')"));
  EXPECT_FALSE(store_->GetDocument(ctx_, 1, "sqldefault")->CreatedAt.IsZero());
}

TEST_F(StoreTest, ListDocumentsNewestFirstStableWithinASecond) {
  std::vector<std::string> ids;
  for (const char* t : {"2024-01-01T10:00:00.900Z", "2024-01-01T10:00:00.100Z",
                        "2024-01-01T10:00:00.500Z", "2024-01-01T10:00:01.000Z"}) {
    Document d = NewDocument();
    d.CreatedAt = At(t);
    ASSERT_TRUE(store_->InsertDocument(ctx_, d));
    ids.push_back(d.ID);
  }
  AddUser(2);
  InsertNewDocument(2);
  auto list = store_->ListDocuments(ctx_, 1);
  ASSERT_TRUE(list);
  std::vector<std::string> got;
  for (const auto& d : *list) got.push_back(d.ID);
  // One second later comes first; within one second, the later insert first.
  EXPECT_EQ(got, (std::vector<std::string>{ids[3], ids[2], ids[1], ids[0]}));
  EXPECT_TRUE(store_->ListDocuments(ctx_, 3)->empty());
}

TEST_F(StoreTest, OwnershipAndNotFound) {
  AddUser(2);
  std::string theirs = InsertNewDocument(2);
  EXPECT_TRUE(base::Is(store_->GetDocument(ctx_, 1, theirs).error(), base::ErrNotFound));
  EXPECT_TRUE(base::Is(store_->DeleteDocument(ctx_, 1, theirs).error(), base::ErrNotFound));
  Document d = NewDocument();
  EXPECT_TRUE(base::Is(store_->UpdateDocument(ctx_, d).error(), base::ErrNotFound));
  EXPECT_EQ(store_->DeleteDocument(ctx_, 1, "nope").error().message(), "not found");

  ASSERT_TRUE(store_->InsertDocument(ctx_, d));
  EXPECT_TRUE(store_->UpdateDocument(ctx_, d));  // identical values still count as a change
  d.OriginalName = "renamed.txt";
  d.ProfileName = "ignored";
  ASSERT_TRUE(store_->UpdateDocument(ctx_, d));
  auto got = store_->GetDocument(ctx_, 1, d.ID);
  EXPECT_EQ(got->OriginalName, "renamed.txt");
  EXPECT_EQ(got->ProfileName, "");
  EXPECT_TRUE(store_->GetDocument(ctx_, 2, theirs));
}

TEST_F(StoreTest, DeleteDocumentTakesItsChildren) {
  std::string id = InsertNewDocument();
  ASSERT_TRUE(store_->InsertReplacements(ctx_, id, {{.EntityType = "PERSON", .Original = "A", .Replacement = "B"}}));
  ASSERT_TRUE(store_->InsertDocumentVersion(ctx_, {.DocumentID = id, .UserID = 1, .Path = "/v1"}));
  ASSERT_TRUE(store_->InsertDocumentReport(ctx_, {.DocumentID = id, .SystemPrompt = "p"}));
  ASSERT_TRUE(store_->InsertDocumentCellPairs(ctx_, id, {{"s", "c", "l", "o", "f"}}));
  ASSERT_TRUE(store_->DeleteDocument(ctx_, 1, id));
  for (const char* t : {"replacements", "document_versions", "document_reports",
                        "document_cell_pairs", "documents"}) {
    EXPECT_EQ(Count(std::string("SELECT count(*) FROM ") + t), 0) << t;
  }
}

TEST_F(StoreTest, ReplacementPairsAreAllOrNothing) {
  std::vector<Replacement> pairs = {
      {.ID = 99, .DocumentID = "ignored", .EntityType = "PERSON", .Original = "Anna",
       .Replacement = "Lena", .Generator = "faker", .Kept = true, .Risk = 3},
      {.EntityType = "CITY", .Original = "Lund", .Replacement = "Malmö"},
  };
  auto bad = store_->InsertReplacements(ctx_, "no-such-document", pairs);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(db::IsCode(bad.error(), SQLITE_CONSTRAINT));
  EXPECT_EQ(Count("SELECT count(*) FROM replacements"), 0);

  std::string id = InsertNewDocument();
  ASSERT_TRUE(store_->InsertReplacements(ctx_, id, pairs));
  auto got = store_->ListReplacements(ctx_, id);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].DocumentID, id);
  EXPECT_NE((*got)[0].ID, 99);
  EXPECT_TRUE((*got)[0].Kept);
  EXPECT_EQ((*got)[0].Risk, 3);
  EXPECT_EQ((*got)[1].Replacement, "Malmö");

  // A failure half-way through a replace keeps the old pairs.
  ASSERT_TRUE(db_->Exec(ctx_,
                        "CREATE TRIGGER refuse BEFORE INSERT ON replacements "
                        "WHEN NEW.original = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto st = store_->ReplaceReplacements(
      ctx_, id, {{.EntityType = "X", .Original = "ok"}, {.EntityType = "X", .Original = "boom"}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "refused");
  EXPECT_EQ(store_->ListReplacements(ctx_, id)->size(), 2u);

  ASSERT_TRUE(store_->ReplaceReplacements(ctx_, id, {{.EntityType = "X", .Original = "new"}}));
  EXPECT_EQ(store_->ListReplacements(ctx_, id)->at(0).Original, "new");
  ASSERT_TRUE(store_->ReplaceReplacements(ctx_, id, {}));
  EXPECT_TRUE(store_->ListReplacements(ctx_, id)->empty());
}

TEST_F(StoreTest, ReplacementsForUserNewestDocumentFirst) {
  Document older = NewDocument(), newer = NewDocument();
  older.CreatedAt = At("2024-01-01T10:00:00Z");
  newer.CreatedAt = At("2024-01-02T10:00:00Z");
  ASSERT_TRUE(store_->InsertDocument(ctx_, older));
  ASSERT_TRUE(store_->InsertDocument(ctx_, newer));
  ASSERT_TRUE(store_->InsertReplacements(ctx_, older.ID, {{.Original = "o1"}, {.Original = "o2"}}));
  ASSERT_TRUE(store_->InsertReplacements(ctx_, newer.ID, {{.Original = "n1"}}));
  AddUser(2);
  std::string theirs = InsertNewDocument(2);
  ASSERT_TRUE(store_->InsertReplacements(ctx_, theirs, {{.Original = "t"}}));
  auto got = store_->ListReplacementsForUser(ctx_, 1);
  std::vector<std::string> originals;
  for (const auto& r : *got) originals.push_back(r.Original);
  EXPECT_EQ(originals, (std::vector<std::string>{"n1", "o1", "o2"}));
}

TEST_F(StoreTest, Preferences) {
  auto missing = store_->GetPreference(ctx_, 1, "theme");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->found);
  EXPECT_EQ(missing->value, "");

  ASSERT_TRUE(store_->SetPreference(ctx_, 1, "theme", "dark"));
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE preferences SET updated_at = '2000-01-01T00:00:00.000Z'"));
  ASSERT_TRUE(store_->SetPreference(ctx_, 1, "theme", "light"));
  ASSERT_TRUE(store_->SetPreference(ctx_, 1, "", "empty key is allowed here"));
  EXPECT_EQ(Count("SELECT count(*) FROM preferences WHERE key = 'theme'"), 1);
  auto row = db_->QueryRow(ctx_, "SELECT value, updated_at FROM preferences WHERE key='theme'");
  EXPECT_EQ(row->Text(0), "light");
  EXPECT_GT(row->Text(1), "2000-01-01T00:00:00.000Z");
  EXPECT_EQ(store_->GetPreference(ctx_, 1, "theme")->value, "light");
  auto all = store_->AllPreferences(ctx_, 1);
  EXPECT_EQ(*all, (std::map<std::string, std::string>{{"", "empty key is allowed here"},
                                                      {"theme", "light"}}));
  EXPECT_TRUE(store_->AllPreferences(ctx_, 2)->empty());
}

TEST_F(StoreTest, DocumentJson) {
  Document d = NewDocument();
  d.ID = "d1";
  d.CreatedAt = At("2024-03-05T14:07:09.120Z");
  d.BatchCount = 1;
  auto j = ToJson(d);
  EXPECT_EQ(j["created_at"], "2024-03-05T14:07:09.12Z");
  EXPECT_FALSE(j.contains("batch_paths"));
  EXPECT_FALSE(j.contains("column_plan_json"));
  EXPECT_EQ(j.begin().key(), "id");
  EXPECT_EQ(j.size(), 19u);
  d.BatchPaths = {"a"};
  d.ColumnPlanJSON = "{}";
  EXPECT_EQ(ToJson(d).size(), 21u);
  EXPECT_EQ(base::DumpJson(ToJson(Replacement{.ID = 1, .Kept = true})),
            R"({"id":1,"document_id":"","entity_type":"","original":"","replacement":"",)"
            R"("generator":"","kept":true,"risk":0})");
}

TEST_F(StoreTest, CancelledContextEndsTheCall) {
  auto [ctx, cancel] = base::WithCancel(ctx_);
  cancel();
  auto got = store_->ListDocuments(ctx, 1);
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), base::ErrCanceled));
}

// Eight threads of mixed calls while one of them holds a transaction: every
// call waits for the one connection and all finish.
TEST_F(StoreTest, ConcurrentCallersAllFinish) {
  std::string doc = InsertNewDocument();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        bool ok = true;
        switch ((t + i) % 5) {
          case 0:
            ok = bool(store_->SetPreference(ctx_, 1, "k" + std::to_string(t), std::to_string(i)));
            break;
          case 1:
            ok = bool(store_->ListDocuments(ctx_, 1));
            break;
          case 2:
            ok = bool(store_->InsertReplacements(ctx_, doc, {{.Original = std::to_string(i)}}));
            break;
          case 3:
            ok = bool(store_->InsertDocumentVersion(ctx_, {.DocumentID = doc, .UserID = 1}));
            break;
          case 4:
            ok = bool(store_->InsertDocument(ctx_, NewDocument()));
            break;
        }
        if (!ok) ++failures;
      }
    });
  }
  {
    auto tx = db_->Begin(ctx_);
    ASSERT_TRUE(tx);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(tx->Exec("INSERT INTO preferences (user_id, key, value) VALUES (1, 'tx', '1')"));
    ASSERT_TRUE(tx->Commit());
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto versions = store_->ListDocumentVersions(ctx_, 1, doc);
  std::set<int64_t> seqs;
  for (const auto& v : *versions) seqs.insert(v.Seq);
  EXPECT_EQ(seqs.size(), versions->size());  // numbering stayed unique
  EXPECT_EQ(Count("SELECT count(*) FROM preferences WHERE key = 'tx'"), 1);
}

}  // namespace
}  // namespace velisk::store
