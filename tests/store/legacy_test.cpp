/*
 * Tests a one-time import of document records from a JSON file into the documents table. A file
 * that is read successfully is renamed with the suffix ".imported", while one that cannot be
 * parsed or inserted stays where it is and adds no rows. The fixture supplies the path and
 * collects log lines, since the number of rows read is visible only there. Rows are then checked
 * through the store or by counting them.
 */
#include <filesystem>
#include <mutex>

#include "base/file.h"
#include "base/log.h"
#include "store/timestamp.h"
#include "store_fixture.h"

namespace velisk::store {
namespace {

namespace fs = std::filesystem;

class LegacyTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    path_ = dir_.Join("metadata.json");
    base::log::SetSinkForTest([this](base::log::Level, std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  // The sink captures this, so it has to go before the fixture does.
  void TearDown() override { base::log::SetSinkForTest(nullptr); }

  std::string Logged() {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }

  std::string path_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// A missing file counts as success, so the import can be called when there is nothing to bring
// over.
TEST_F(LegacyTest, NoFileIsNothingToDo) {
  ASSERT_TRUE(store_->ImportLegacyMetadata(ctx_, path_));
  EXPECT_EQ(Count("SELECT count(*) FROM documents"), 0);
}

TEST_F(LegacyTest, EmptyOrNoEntriesIsMarkedImported) {
  struct Case {
    std::string content;
    bool info_logged;
  } cases[] = {{"", false}, {"[]", true}, {"null", true}};
  // The rounds share one path, so each rename has to cope with the ".imported" file left by the
  // round before. Clearing lines_ keeps an earlier log line from satisfying the check. A zero-byte
  // file is renamed too, but without the "imported" line.
  for (const auto& c : cases) {
    ASSERT_TRUE(base::WriteFileAtomic(path_, c.content));
    lines_.clear();
    ASSERT_TRUE(store_->ImportLegacyMetadata(ctx_, path_)) << c.content;
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_TRUE(fs::exists(path_ + ".imported"));
    EXPECT_EQ(Logged().find("legacy metadata imported") != std::string::npos, c.info_logged);
    if (c.info_logged) { EXPECT_NE(Logged().find("rows=0"), std::string::npos) << Logged(); }
  }
}

TEST_F(LegacyTest, ImportsEntriesOnce) {
  // The third record repeats the ID "a" and must not replace the first, and unknown_key must not
  // fail the parse.
  ASSERT_TRUE(base::WriteFileAtomic(path_, R"([
    {"id": "a", "original_name": "letter.docx", "anonymized_name": "letter-anon.docx",
     "original_size_bytes": 4096, "output_path": "/out/letter-anon.docx", "mode": "synthetic",
     "created_at": "2023-05-01T08:30:00.5+02:00", "entity_count": 7, "model": "local",
     "unknown_key": [1, 2]},
    {"id": "b", "original_name": "notes.txt", "mode": "redact"},
    {"id": "a", "original_name": "duplicate, skipped"}
  ])"));
  base::Time before = base::SystemClock().Now();
  ASSERT_TRUE(store_->ImportLegacyMetadata(ctx_, path_));
  EXPECT_TRUE(fs::exists(path_ + ".imported"));
  // The count covers the records read, including the skipped duplicate: 3 here, although only two
  // documents are stored.
  EXPECT_NE(Logged().find("rows=3"), std::string::npos) << Logged();

  auto a = store_->GetDocument(ctx_, 1, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->OriginalName, "letter.docx");
  EXPECT_EQ(a->AnonymizedName, "letter-anon.docx");
  EXPECT_EQ(a->OriginalSizeBytes, 4096);
  EXPECT_EQ(a->EntityCount, 7);
  EXPECT_EQ(a->OrgID, 1);
  // Times are converted to UTC with milliseconds: 08:30:00.5 at +02:00 becomes 06:30:00.500Z.
  EXPECT_EQ(FormatTime(a->CreatedAt), "2023-05-01T06:30:00.500Z");
  auto b = store_->GetDocument(ctx_, 1, "b");
  // Record b gives only an ID, a name and a mode. Its anonymized name falls back to the original
  // name, and its creation time to the moment of the import.
  EXPECT_EQ(b->AnonymizedName, "notes.txt");
  EXPECT_GE(b->CreatedAt.UnixMillis(), before.UnixMillis());
  EXPECT_EQ(b->BatchCount, 1);
  EXPECT_EQ(b->OutputSHA256, "");
  EXPECT_EQ(store_->ListDocuments(ctx_, 1)->size(), 2u);

  // A rename that failed last time: the file is read again, every row skipped.
  fs::copy_file(path_ + ".imported", path_);
  // Because known IDs are skipped, running the import again over the same file is harmless.
  ASSERT_TRUE(store_->ImportLegacyMetadata(ctx_, path_));
  EXPECT_EQ(Count("SELECT count(*) FROM documents"), 2);
  EXPECT_EQ(store_->GetDocument(ctx_, 1, "a")->OriginalName, "letter.docx");
}

TEST_F(LegacyTest, MalformedFilesStayAndImportNothing) {
  // In order: broken syntax, an object instead of an array, text where a number belongs, a time
  // without the "T" and offset, and a valid record followed by a bad one. The last shows that
  // parsing finishes before anything is inserted.
  const std::string cases[] = {
      "{not json",
      R"({"id": "a"})",
      R"([{"id": "a", "original_size_bytes": "big"}])",
      R"([{"id": "a", "created_at": "2023-05-01 08:30:00"}])",
      R"([{"id": "ok"}, {"id": 5}])",
  };
  for (const std::string& content : cases) {
    ASSERT_TRUE(base::WriteFileAtomic(path_, content));
    auto st = store_->ImportLegacyMetadata(ctx_, path_);
    ASSERT_FALSE(st) << content;
    EXPECT_TRUE(st.error().message().starts_with("parse " + path_ + ": ")) << st.error().message();
    EXPECT_EQ(*base::ReadFile(path_), content);
    EXPECT_EQ(Count("SELECT count(*) FROM documents"), 0);
  }
}

TEST_F(LegacyTest, FailedInsertRollsBackEverything) {
  // In SQLite, RAISE(ABORT) undoes only the failing statement and leaves the transaction open.
  // "good" is inserted first, so it disappears only if the import itself rolls back.
  ASSERT_TRUE(db_->Exec(ctx_,
                        "CREATE TRIGGER refuse BEFORE INSERT ON documents WHEN NEW.id = 'bad' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  ASSERT_TRUE(base::WriteFileAtomic(path_, R"([{"id": "good"}, {"id": "bad"}])"));
  auto st = store_->ImportLegacyMetadata(ctx_, path_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "insert legacy bad: refused");
  EXPECT_EQ(Count("SELECT count(*) FROM documents"), 0);
  // The file keeps its name, so the import can be tried again.
  EXPECT_TRUE(fs::exists(path_));
}

}  // namespace
}  // namespace velisk::store
