#include "db/db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "base/file.h"
#include "temp_dir.h"

namespace velisk::db {
namespace {

using base::Background;
using testing::TempDir;

// Records a failure but cannot stop the test, because the fatal gtest macros need a function that
// returns void. Callers therefore check the result for null before they use it.
std::unique_ptr<DB> MustOpen(const std::string& path) {
  auto db = DB::Open(Background(), path);
  EXPECT_TRUE(db) << db.error().message();
  return db ? std::move(*db) : nullptr;
}

// Leaves out the names SQLite reserves for itself, such as the automatic indexes behind UNIQUE
// constraints, so the counts cover only what the schema declares.
std::set<std::string> Names(DB& db, std::string_view type) {
  std::set<std::string> out;
  auto rows = db.Query(Background(),
                       "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'",
                       type);
  EXPECT_TRUE(rows);
  while (rows->Next()) out.insert(rows->Text(0));
  EXPECT_TRUE(rows->Ok());
  return out;
}

std::set<std::string> ColumnsOf(DB& db, const std::string& table) {
  std::set<std::string> out;
  auto rows = db.Query(Background(), "SELECT name FROM pragma_table_info(?)", table);
  while (rows->Next()) out.insert(rows->Text(0));
  return out;
}

// Joins the stored SQL of the whole schema into one text. Sorting by name makes two results
// comparable whatever order the objects were created in.
std::string SchemaText(DB& db) {
  std::string out;
  auto rows = db.Query(Background(), "SELECT type, name, sql FROM sqlite_master ORDER BY name");
  while (rows->Next()) out += rows->Text(0) + " " + rows->Text(1) + " " + rows->Text(2) + "\n";
  return out;
}

// The mask drops the file type bits, so the result compares directly with an octal mode such as
// 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(DBOpen, NewFileHasEveryTableIndexAndSeedRow) {
  TempDir dir;
  std::string path = dir.Join("velisk.db");
  auto db = MustOpen(path);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->Path(), path);

  std::set<std::string> tables = {
      "organizations",     "users",           "preferences",       "documents",
      "replacements",      "profiles",        "profile_replacements", "dictionaries",
      "profile_dictionaries", "dictionary_entries", "pii_field_catalog", "remote_endpoints",
      "remote_models",     "local_models",    "remote_connections", "templates",
      "document_versions", "document_cell_pairs", "document_reports"};
  // A set swallows duplicates, so this catches a name listed twice above before the comparison
  // with the database.
  EXPECT_EQ(tables.size(), 19u);
  EXPECT_EQ(Names(*db, "table"), tables);
  EXPECT_EQ(Names(*db, "index").size(), 18u);
  EXPECT_TRUE(Names(*db, "index").contains("idx_documents_output_sha256"));
  EXPECT_TRUE(ColumnsOf(*db, "replacements").contains("risk"));

  auto org = db->QueryRow(Background(), "SELECT slug, name FROM organizations WHERE id = 1");
  ASSERT_TRUE(org);
  EXPECT_EQ(org->Text(0), "__local__");
  EXPECT_EQ(org->Text(1), "Local");
  auto user = db->QueryRow(Background(), "SELECT org_id, username, email, role FROM users");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->Int(0), 1);
  EXPECT_EQ(user->Text(1), "__local__");
  // The seeded user has NULL for an email, not an empty string.
  EXPECT_TRUE(user->IsNull(2));
  EXPECT_EQ(user->Text(3), "owner");

  auto mode = db->QueryRow(Background(), "PRAGMA journal_mode");
  EXPECT_EQ(mode->Text(0), "wal");
  // SQLite keeps the WAL mode in the file, but foreign keys, the synchronous level and the busy
  // timeout belong to a connection and must be set at every opening.
  EXPECT_EQ(db->QueryRow(Background(), "PRAGMA foreign_keys")->Int(0), 1);
  EXPECT_EQ(db->QueryRow(Background(), "PRAGMA synchronous")->Int(0), 1);  // NORMAL
  EXPECT_EQ(db->QueryRow(Background(), "PRAGMA busy_timeout")->Int(0), 5000);

  // Original values live here: only the owner may read the files.
  EXPECT_EQ(ModeOf(path), 0600u);
  // The write makes sure that the WAL file exists before its mode is read.
  ASSERT_TRUE(db->Exec(Background(), "INSERT INTO preferences (user_id, key, value) VALUES (1,'a','b')"));
  EXPECT_EQ(ModeOf(path + "-wal"), 0600u);
}

TEST(DBOpen, ReopeningChangesNothing) {
  TempDir dir;
  std::string path = dir.Join("velisk.db");
  std::string first;
  {
    // The block closes the first handle, so the second opening really starts from the file.
    auto db = MustOpen(path);
    // A changed seed row shows whether reopening would put the default name back.
    ASSERT_TRUE(db->Exec(Background(), "UPDATE organizations SET name = 'Mine' WHERE id = 1"));
    first = SchemaText(*db);
  }
  auto db = MustOpen(path);
  EXPECT_EQ(SchemaText(*db), first);
  EXPECT_EQ(db->QueryRow(Background(), "SELECT count(*) FROM users")->Int(0), 1);
  EXPECT_EQ(db->QueryRow(Background(), "SELECT name FROM organizations")->Text(0), "Mine");
}

// Processes started together on one fresh file (as several commands, or the
// command line beside the application): every one opens it and writes.
TEST(DBOpen, ProcessesOpeningOneNewFileTogetherAllSucceed) {
  constexpr int kRounds = 4, kProcesses = 8;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    const std::string path = dir.Join("velisk.db");
    // Each child waits on the pipe until the parent closes it, so that all
    // start opening at the same moment.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      // The parent has no database open while it forks, since a SQLite connection must not be
      // carried into a child. It opens the file only after all the children have been waited for.
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        // The read returns at end of file, which comes only once every copy of the write end is
        // closed. That is why each child first closes the copy it inherited; otherwise it would
        // wait for itself.
        char c;
        (void)!::read(gate[0], &c, 1);
        auto db = DB::Open(Background(), path);
        // Children leave through _exit with 1 for a failed opening and 2 for a failed write. This
        // skips the destructor of dir, which would delete the folder the other processes are still
        // using, and also the test framework's own shutdown.
        if (!db) {
          std::fprintf(stderr, "child %d: %s\n", i, db.error().message().c_str());
          ::_exit(1);
        }
        auto put = (*db)->Exec(Background(),
                               "INSERT INTO preferences (user_id, key, value) VALUES (1, ?, ?)",
                               "k" + std::to_string(i), "v");
        if (!put) std::fprintf(stderr, "child %d: %s\n", i, put.error().message().c_str());
        ::_exit(put ? 0 : 2);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // The exit code means something only after a normal exit, so that is tested first. A child
      // killed by a signal fails here too.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "round " << round << ": status " << status;
    }
    auto db = MustOpen(path);
    ASSERT_TRUE(db);
    // The keys run from k0 to k7, one for each child, so a lost write shows as a smaller count.
    EXPECT_EQ(
        db->QueryRow(Background(), "SELECT count(*) FROM preferences WHERE key LIKE 'k%'")->Int(0),
        kProcesses);
    EXPECT_EQ(db->QueryRow(Background(), "PRAGMA journal_mode")->Text(0), "wal");
  }
}

TEST(DBOpen, UpgradesAnOlderFileKeepingItsRows) {
  TempDir dir;
  std::string path = dir.Join("velisk.db");
  // The path is joined at compile time, so the macro from the build must be a string literal.
  auto script = base::ReadFile(VELISK_SOURCE_DIR "/tests/fixtures/db/old_version.sql");
  ASSERT_TRUE(script);
  {
    // The older schema is written with the plain SQLite API, because going through DB::Open would
    // already upgrade it. The handle is closed before the wrapper opens the file.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(raw, script->c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    sqlite3_close(raw);
  }
  auto db = MustOpen(path);
  ASSERT_TRUE(db);

  auto cols = ColumnsOf(*db, "documents");
  // The list names single columns instead of comparing the whole set, so further columns in the
  // schema do not break this test.
  for (const char* c : {"image_count", "original_path", "batch_count", "batch_paths_json",
                        "profile_id", "profile_name", "profile_snapshot_json", "elapsed_ms",
                        "output_sha256", "column_plan_json"}) {
    EXPECT_TRUE(cols.contains(c)) << c;
  }
  auto rcols = ColumnsOf(*db, "replacements");
  for (const char* c : {"generator", "kept", "risk"}) EXPECT_TRUE(rcols.contains(c)) << c;
  EXPECT_TRUE(Names(*db, "table").contains("document_reports"));
  EXPECT_TRUE(Names(*db, "index").contains("idx_documents_output_sha256"));

  auto doc = db->QueryRow(Background(),
                          "SELECT original_name, batch_count, profile_snapshot_json, output_sha256, "
                          "created_at FROM documents WHERE id LIKE '%01'");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Text(0), "letter.docx");
  // A row from the older file must read as a batch of one, with an empty JSON object for the
  // profile and an empty hash, not NULL.
  EXPECT_EQ(doc->Int(1), 1);
  EXPECT_EQ(doc->Text(2), "{}");
  EXPECT_EQ(doc->Text(3), "");
  EXPECT_EQ(doc->Text(4), "2023-11-02T09:15:00.250Z");
  auto pairs = db->QueryRow(Background(),
                            "SELECT count(*), sum(kept), sum(risk), min(generator) FROM replacements");
  // One row of aggregates covers both old replacements: neither is marked as kept or as a risk.
  EXPECT_EQ(pairs->Int(0), 2);
  EXPECT_EQ(pairs->Int(1), 0);
  EXPECT_EQ(pairs->Int(2), 0);
  EXPECT_EQ(pairs->Text(3), "");
  // The seed rows never overwrite what an older file had.
  EXPECT_EQ(db->QueryRow(Background(), "SELECT name FROM organizations")->Text(0), "Old Org Name");
  EXPECT_EQ(db->QueryRow(Background(), "SELECT username FROM users")->Text(0), "old-user");
  EXPECT_EQ(db->QueryRow(Background(), "SELECT value FROM preferences")->Text(0), "dark");
}

TEST(DBOpen, BadPlaces) {
  TempDir dir;
  // Opening does not create missing folders. The failure carries the prefix of the ping step, and
  // nothing is left on disk.
  std::string missing = dir.Join("no/such/folder/velisk.db");
  auto db = DB::Open(Background(), missing);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().message().starts_with("ping: ")) << db.error().message();
  EXPECT_FALSE(std::filesystem::exists(missing));

  std::string text = dir.Join("notes.db");
  // The file is as large as a database page but has no SQLite header. SQLite looks at the content
  // only when a statement needs it, so the error comes from the schema step, and the file must
  // keep its bytes.
  ASSERT_TRUE(base::WriteFileAtomic(text, std::string(4096, 'x')));
  db = DB::Open(Background(), text);
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().message().starts_with("apply schema: ")) << db.error().message();
  EXPECT_EQ(*base::ReadFile(text), std::string(4096, 'x'));
}

// Gives each test a new database. Members are destroyed in reverse order, so db_ closes its files
// before dir_ removes the folder; swapping the two declarations would turn that round.
class DBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MustOpen(dir_.Join("velisk.db"));
    ASSERT_TRUE(db_);
  }
  TempDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(DBTest, ForeignKeysAndCascades) {
  auto bad = db_->Exec(Background(),
                       "INSERT INTO replacements (document_id, entity_type, original, replacement) "
                       "VALUES ('nope', 'PERSON', 'a', 'b')");
  ASSERT_FALSE(bad);
  // The SQLite code has to survive in the wrapped error, so that callers can tell a constraint
  // from other failures without reading the text.
  EXPECT_TRUE(IsCode(bad.error(), SQLITE_CONSTRAINT)) << bad.error().message();
  EXPECT_EQ(db_->QueryRow(Background(), "SELECT count(*) FROM replacements")->Int(0), 0);

  ASSERT_TRUE(db_->Exec(Background(),
                        "INSERT INTO remote_endpoints (id, user_id, name, protocol, base_url) "
                        "VALUES ('e1', 1, 'n', 'anthropic', 'http://x')"));
  ASSERT_TRUE(db_->Exec(Background(),
                        "INSERT INTO remote_models (endpoint_id, model_id) VALUES ('e1', 'm')"));
  // The result counts the one endpoint deleted directly. The model row removed by the cascade is
  // not part of it, so the next query checks that separately.
  EXPECT_EQ(*db_->Exec(Background(), "DELETE FROM remote_endpoints WHERE id = ?", "e1"), 1);
  EXPECT_EQ(db_->QueryRow(Background(), "SELECT count(*) FROM remote_models")->Int(0), 0);
}

TEST_F(DBTest, BindsEveryKindOfValue) {
  ASSERT_TRUE(db_->Exec(Background(), "CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB NOT NULL, n)"));
  // The explicit length keeps the zero byte, at which a plain literal would end.
  std::string bytes("a\0b", 3);
  // The boolean is stored as the integer 1. The quote and the DROP in the text must come back as
  // data, which holds only if values are bound and not pasted into the SQL.
  ASSERT_TRUE(db_->Exec(Background(), "INSERT INTO t VALUES (?, ?, ?, ?, ?)", true, 2.5,
                        std::string("x'); DROP TABLE t; --"), Blob{bytes}, nullptr));
  // The number needs more than 32 bits. The empty blob goes into a NOT NULL column, so binding it
  // as NULL would make this insert fail.
  ASSERT_TRUE(db_->Exec(Background(), "INSERT INTO t VALUES (?, ?, ?, ?, ?)", int64_t{1} << 40,
                        0.0, "", Blob{}, 7));
  auto rows = db_->Query(Background(), "SELECT i, d, s, b, typeof(b), n FROM t ORDER BY rowid");
  ASSERT_TRUE(rows);
  ASSERT_TRUE(rows->Next());
  int64_t i;
  double d;
  std::string s, b, type;
  // Scan fills its arguments from the first column on, five of the six here. The last column is
  // asked for by its index, counted from 0.
  rows->Scan(i, d, s, b, type);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(s, "x'); DROP TABLE t; --");
  EXPECT_EQ(b, bytes);
  EXPECT_TRUE(rows->IsNull(5));
  ASSERT_TRUE(rows->Next());
  rows->Scan(i, d, s, b, type);
  EXPECT_EQ(i, int64_t{1} << 40);
  EXPECT_EQ(b, "");
  EXPECT_EQ(type, "blob");  // an empty blob is not NULL
  EXPECT_FALSE(rows->Next());
  EXPECT_TRUE(rows->Ok());

  auto wrong = db_->Exec(Background(), "INSERT INTO t (i) VALUES (?)");
  ASSERT_FALSE(wrong);
  // Column b would also reject this row, so the message shows that the arguments are counted
  // before the statement runs.
  EXPECT_EQ(wrong.error().message(), "sql: expected 1 arguments, got 0");
  // For a single-row query an empty result is an error of its own, not a row with defaults.
  auto none = db_->QueryRow(Background(), "SELECT i FROM t WHERE i = ?", 99);
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), ErrNoRows));
}

TEST_F(DBTest, TransactionsCommitOrRollBack) {
  {
    auto tx = db_->Begin(Background());
    ASSERT_TRUE(tx);
    // The statement is declared after the transaction and so destroyed before it, which means it
    // is finished by the time the rollback runs.
    auto stmt = tx->Prepare("INSERT INTO preferences (user_id, key, value) VALUES (1, ?, ?)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->Exec("a", "1"));
    ASSERT_TRUE(stmt->Exec("b", "2"));
    // Dropped without commit: nothing stays.
  }
  EXPECT_EQ(db_->QueryRow(Background(), "SELECT count(*) FROM preferences")->Int(0), 0);
  {
    auto tx = db_->Begin(Background());
    ASSERT_TRUE(tx->Exec("INSERT INTO preferences (user_id, key, value) VALUES (1, 'k', 'v')"));
    auto rows = tx->Query("SELECT key FROM preferences");
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Text(0), "k");
    // Only the first row was read, so the row set is still open and is closed before the commit.
    rows->Close();
    ASSERT_TRUE(tx->Commit());
    EXPECT_TRUE(tx->Rollback());  // after a commit: nothing to do
    // A finished transaction refuses even a harmless statement.
    EXPECT_FALSE(tx->Exec("SELECT 1"));
  }
  EXPECT_EQ(db_->QueryRow(Background(), "SELECT count(*) FROM preferences")->Int(0), 1);
}

TEST_F(DBTest, SameThreadReentryIsRefusedNotDeadlocked) {
  auto tx = db_->Begin(Background());
  ASSERT_TRUE(tx);
  // Waiting here could never end, because the thread that would wait is the one holding the
  // transaction. The call has to fail at once.
  auto inner = db_->Exec(Background(), "SELECT 1");
  ASSERT_FALSE(inner);
  EXPECT_TRUE(base::Is(inner.error(), ErrConnBusy));
  ASSERT_TRUE(tx->Rollback());

  auto rows = db_->Query(Background(), "SELECT id FROM users");
  ASSERT_TRUE(rows);
  EXPECT_TRUE(base::Is(db_->Ping(Background()).error(), ErrConnBusy));
  // The empty body is intended: the call that finds no further row is what frees the connection.
  while (rows->Next()) {
  }
  EXPECT_TRUE(db_->Ping(Background()));  // rows read to the end release the connection
}

TEST_F(DBTest, CancelledWhileWaitingForTheConnection) {
  auto tx = db_->Begin(Background());
  ASSERT_TRUE(tx);
  auto [ctx, cancel] = base::WithCancel(Background());
  // The wait needs a second thread, as the same thread would be refused immediately. The timeout
  // below shows that the ping is still blocked when the cancel comes.
  auto waiting = std::async(std::launch::async, [&, c = ctx] { return db_->Ping(c); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  cancel();
  auto st = waiting.get();
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), base::ErrCanceled));
  // Cancelling the waiter must not disturb the transaction it was waiting for.
  ASSERT_TRUE(tx->Commit());
  EXPECT_TRUE(db_->Ping(Background()));
}

TEST_F(DBTest, CancellingInterruptsARunningStatement) {
  auto [ctx, cancel] = base::WithCancel(Background());
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c();
  });
  // The recursion has no end condition, so only the interrupt can stop it. If cancelling did
  // nothing, this test would hang instead of failing.
  auto r = db_->QueryRow(ctx,
                         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                         "SELECT max(x) FROM n");
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), base::ErrCanceled)) << r.error().message();
  // The interrupt ends that one statement, and the connection goes on working.
  EXPECT_TRUE(db_->Ping(Background()));
}

}  // namespace
}  // namespace velisk::db
