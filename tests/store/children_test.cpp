/*
 * Tests the records that hang on a document: its report, cell pairs, output hash and versions,
 * plus the gzip and hash helpers they use. They go through the store and then often look at the
 * tables with plain SQL, to see the stored form or to plant damaged data that the store itself
 * would not write. The rules they fix are that a second report or set of pairs replaces the first,
 * while versions add up under rising numbers. Lookups that take a user find only that user's
 * documents.
 */
#include <future>

#include "base/file.h"
#include "store/timestamp.h"
#include "store_fixture.h"

namespace velisk::store {
namespace {

TEST(Gzip, RoundTripAndDamage) {
  // Empty text stays empty in both directions, with no gzip header around it.
  EXPECT_EQ(*GzipText(""), "");
  EXPECT_EQ(GunzipText(""), "");
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " ünïcode\n";
  std::string gz = *GzipText(text);
  // 18 bytes are the least a gzip member has: a 10-byte header and an 8-byte trailer.
  ASSERT_GE(gz.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);  // a gzip member, not a zlib stream
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
  EXPECT_EQ(GunzipText(gz), text);
  EXPECT_EQ(GunzipText("plain bytes"), "");
  EXPECT_EQ(GunzipText(gz.substr(0, gz.size() / 2)), "");  // cut off: nothing, not a part
  std::string flipped = gz;
  // The last 8 bytes are the CRC and then the length, 4 bytes each, so the sixth from the end lies
  // in the CRC.
  flipped[gz.size() - 6] ^= 0x40;  // the CRC no longer matches
  EXPECT_EQ(GunzipText(flipped), "");
}

TEST_F(StoreTest, ReportsStoreCompressedAndReplace) {
  std::string id = InsertNewDocument();
  DocumentReport first;
  first.DocumentID = id;
  first.Provider = "local";
  first.ChunkCount = 4;
  first.CostTotal = 0.25;
  first.SystemPrompt = "system prompt";
  first.RawOutput = std::string(10000, 'r');
  first.ExtractedText = "Anna Berg lives in Uppsala";
  first.LeaksRemaining = 3;
  ASSERT_TRUE(store_->InsertDocumentReport(ctx_, first));
  auto got = store_->GetDocumentReport(ctx_, id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->LeaksRemaining, 3);
  EXPECT_EQ(got->RawOutput, first.RawOutput);
  EXPECT_EQ(got->ExtractedText, first.ExtractedText);
  EXPECT_EQ(got->ChunkCount, 4);
  EXPECT_EQ(got->CostTotal, 0.25);
  // 10000 equal characters shrink to under 200 bytes only if the column really holds compressed
  // data.
  EXPECT_LT(Count("SELECT length(raw_output_gz) FROM document_reports"), 200);
  // The original text is not readable in the file.
  EXPECT_EQ(Count("SELECT instr(CAST(extracted_text_gz AS TEXT), 'Anna') FROM document_reports"),
            0);

  // Only the model name is set, so any value of the first report that shows up again would mean
  // the rows were merged rather than replaced.
  DocumentReport second;
  second.DocumentID = id;
  second.ModelName = "m2";
  ASSERT_TRUE(store_->InsertDocumentReport(ctx_, second));
  got = store_->GetDocumentReport(ctx_, id);
  EXPECT_EQ(got->Provider, "");
  EXPECT_EQ(got->ModelName, "m2");
  EXPECT_EQ(got->SystemPrompt, "");
  EXPECT_EQ(got->ChunkCount, 0);
  EXPECT_EQ(got->LeaksRemaining, 0);
  EXPECT_EQ(Count("SELECT length(system_prompt_gz) + length(raw_output_gz) + "
                  "length(extracted_text_gz) FROM document_reports"),
            0);
  // Empty text is a zero-length blob, not NULL; a NULL would also turn the sum of lengths above
  // into NULL.
  EXPECT_EQ(Count("SELECT count(*) FROM document_reports WHERE typeof(raw_output_gz) = 'blob'"), 1);

  // These bytes are no gzip data: the damaged text reads as empty, and the rest of the report
  // stays readable.
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE document_reports SET raw_output_gz = x'00112233'"));
  got = store_->GetDocumentReport(ctx_, id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->RawOutput, "");
  EXPECT_EQ(got->ModelName, "m2");

  EXPECT_TRUE(base::Is(store_->GetDocumentReport(ctx_, "none").error(), base::ErrNotFound));
  DocumentReport orphan;
  orphan.DocumentID = "none";
  // The database itself refuses a report whose document does not exist.
  EXPECT_TRUE(db::IsCode(store_->InsertDocumentReport(ctx_, orphan).error(), SQLITE_CONSTRAINT));
}

// A file whose reports table predates the leak count opens, keeps its
// reports (read as no leaks) and stores the count from then on.
TEST_F(StoreTest, OlderReportsTableGainsTheLeakCount) {
  std::string id = InsertNewDocument();
  // Gives the table its earlier shape; the column has to come back when the file is opened again.
  ASSERT_TRUE(db_->Exec(ctx_, "ALTER TABLE document_reports DROP COLUMN leaks_remaining"));
  // An older program recorded no schema version in the file.
  ASSERT_TRUE(db_->Exec(ctx_, "PRAGMA user_version=0"));
  ASSERT_TRUE(db_->Exec(ctx_,
                        "INSERT INTO document_reports (document_id, provider, chunk_count) "
                        "VALUES (?, 'old', 2)",
                        id));
  // The store works on the database object, so it goes first, and both must be gone before the
  // file is opened anew.
  store_.reset();
  db_.reset();
  auto reopened = db::DB::Open(ctx_, dir_.Join("velisk.db"));
  ASSERT_TRUE(reopened) << reopened.error().message();
  db_ = std::move(*reopened);
  store_ = std::make_unique<Store>(*db_);

  auto old = store_->GetDocumentReport(ctx_, id);
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_EQ(old->Provider, "old");
  EXPECT_EQ(old->ChunkCount, 2);
  // The row was written without the column, so it takes the value for no leaks.
  EXPECT_EQ(old->LeaksRemaining, 0);
  old->LeaksRemaining = 5;
  ASSERT_TRUE(store_->InsertDocumentReport(ctx_, *old));
  EXPECT_EQ(store_->GetDocumentReport(ctx_, id)->LeaksRemaining, 5);
  EXPECT_EQ(Count("SELECT leaks_remaining FROM document_reports"), 5);
}

TEST_F(StoreTest, CellPairs) {
  std::string id = InsertNewDocument();
  auto none = store_->GetDocumentCellPairs(ctx_, id);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The id is checked even when there are no pairs to store.
  EXPECT_EQ(store_->InsertDocumentCellPairs(ctx_, "", {}).error().message(), "document id required");

  std::vector<tabular::ValuePair> a = {{"Sheet1", "name", "person/first_name", "Anna", "Lena"}};
  std::vector<tabular::ValuePair> b = {{"", "city", "location/city", "Lund", "Malmö"},
                                       {"", "zip", "location/zip", "\"22 100\"", "11 122"}};
  ASSERT_TRUE(store_->InsertDocumentCellPairs(ctx_, id, a));
  ASSERT_TRUE(store_->InsertDocumentCellPairs(ctx_, id, b));
  // The second call replaces the whole set: the pair from Sheet1 is gone, and the quotes inside
  // the zip value survive.
  EXPECT_EQ(*store_->GetDocumentCellPairs(ctx_, id), b);
  // Fixes the key names and their order in the stored JSON, which a change to the writer could
  // alter unnoticed by the round trip.
  EXPECT_EQ(GunzipText(db_->QueryRow(ctx_, "SELECT pairs_gz FROM document_cell_pairs")->Text(0))
                .substr(0, 50),
            R"([{"sheet":"","column":"city","label":"location/cit)");

  ASSERT_TRUE(store_->InsertDocumentCellPairs(ctx_, id, {}));
  EXPECT_TRUE(store_->GetDocumentCellPairs(ctx_, id)->empty());

  // Sound gzip around JSON of the wrong shape or cut short is an error, while "null" counts as an
  // empty list.
  struct Case {
    std::string blob_text;
    bool fails;
  } cases[] = {{"null", false}, {"[{\"sheet\":1}]", true}, {"{\"a\":", true}, {"[]", false}};
  for (const auto& c : cases) {
    std::string gz = *GzipText(c.blob_text);
    ASSERT_TRUE(db_->Exec(ctx_, "UPDATE document_cell_pairs SET pairs_gz = ?", db::Blob{gz}));
    auto got = store_->GetDocumentCellPairs(ctx_, id);
    EXPECT_EQ(!got, c.fails) << c.blob_text;
    if (!got) { EXPECT_TRUE(got.error().message().starts_with("decode cell pairs: ")); }
  }
  // Unlike broken JSON, bytes that cannot be unpacked read as no pairs and give no error.
  ASSERT_TRUE(db_->Exec(ctx_, "UPDATE document_cell_pairs SET pairs_gz = x'FFFF'"));
  EXPECT_TRUE(store_->GetDocumentCellPairs(ctx_, id)->empty());

  ASSERT_TRUE(store_->DeleteDocumentCellPairs(ctx_, id));
  // Deleting when nothing is left succeeds as well.
  ASSERT_TRUE(store_->DeleteDocumentCellPairs(ctx_, id));
  EXPECT_EQ(Count("SELECT count(*) FROM document_cell_pairs"), 0);

  ASSERT_TRUE(store_->SetDocumentColumnPlan(ctx_, id, R"({"columns":[]})"));
  EXPECT_EQ(store_->GetDocument(ctx_, 1, id)->ColumnPlanJSON, R"({"columns":[]})");
  EXPECT_TRUE(base::Is(store_->SetDocumentColumnPlan(ctx_, "x", "{}").error(), base::ErrNotFound));
}

TEST_F(StoreTest, OutputHashes) {
  EXPECT_TRUE(base::Is(store_->FindDocumentByOutputHash(ctx_, 1, "").error(), base::ErrNotFound));
  // Adds a document for user 1 and returns its ID. An empty hash leaves the output hash unset,
  // which the listing further down relies on.
  auto make = [&](std::string mode, const char* at, std::string hash) {
    Document d = NewDocument(1, std::move(mode));
    d.CreatedAt = *base::ParseTime(at);
    // Set to something other than the defaults, so that the lookup returning 0 and no paths proves
    // something.
    d.BatchCount = 3;
    d.BatchPaths = {"a", "b"};
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must return a
    // string.
    EXPECT_TRUE(store_->InsertDocument(ctx_, d));
    if (!hash.empty()) { EXPECT_TRUE(store_->SetDocumentOutputHash(ctx_, d.ID, hash)); }
    return d.ID;
  };
  std::string anon = make("synthetic", "2024-01-01T10:00:00Z", "h1");
  // Same hash and a day newer, yet the lookup must pass it over because of its mode.
  make("deanonymize", "2024-01-02T10:00:00Z", "h1");
  auto got = store_->FindDocumentByOutputHash(ctx_, 1, "h1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ID, anon);
  EXPECT_EQ(got->BatchCount, 0);  // the batch columns are not read here
  EXPECT_TRUE(got->BatchPaths.empty());
  EXPECT_EQ(FormatTime(got->CreatedAt), "2024-01-01T10:00:00.000Z");

  // Five seconds after the first match: of several documents with one hash, the newest wins.
  std::string newer = make("redaction", "2024-01-01T10:00:05Z", "h1");
  EXPECT_EQ(store_->FindDocumentByOutputHash(ctx_, 1, "h1")->ID, newer);
  AddUser(2);
  // User 2 exists but does not own the documents, so the same hash finds nothing.
  EXPECT_TRUE(base::Is(store_->FindDocumentByOutputHash(ctx_, 2, "h1").error(), base::ErrNotFound));
  EXPECT_TRUE(base::Is(store_->SetDocumentOutputHash(ctx_, "none", "h").error(), base::ErrNotFound));

  std::string missing = make("synthetic", "2024-01-01T10:00:00Z", "");
  auto list = store_->ListDocumentsMissingOutputHash(ctx_, 1);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].ID, missing);
  EXPECT_FALSE((*list)[0].OutputPath.empty());
  // The listing fills in the ID and the output path; mode and user keep their defaults, so callers
  // cannot rely on them.
  EXPECT_EQ((*list)[0].Mode, "");
  EXPECT_EQ((*list)[0].UserID, 0);
}

TEST_F(StoreTest, FileSHA256) {
  std::string empty = dir_.Join("empty"), abc = dir_.Join("abc");
  ASSERT_TRUE(base::WriteFileAtomic(empty, ""));
  ASSERT_TRUE(base::WriteFileAtomic(abc, "abc"));
  // The well-known SHA-256 digests of empty input and of "abc", in lower-case hex.
  EXPECT_EQ(*FileSHA256(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*FileSHA256(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto missing = FileSHA256(dir_.Join("none"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("No such file"), std::string::npos);
}

TEST_F(StoreTest, VersionsAreNumberedPerDocument) {
  std::string id = InsertNewDocument(), other = InsertNewDocument();
  DocumentVersion v;
  v.DocumentID = id;
  v.UserID = 1;
  v.Path = "/tmp/v";
  v.CreatedAt = *base::ParseTime("2000-01-01T00:00:00Z");
  auto first = store_->InsertDocumentVersion(ctx_, v);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Seq, 1);
  // Mappings left empty are stored as an empty JSON list.
  EXPECT_EQ(first->MappingsJSON, "[]");
  EXPECT_EQ(first->ID.size(), 36u);
  EXPECT_GT(first->CreatedAt.Year(), 2000);  // always the current time
  EXPECT_TRUE(first->Mappings().empty());
  v.MappingsJSON = R"([{"original":"Anna","replacement":"Lena"}])";
  EXPECT_EQ(store_->InsertDocumentVersion(ctx_, v)->Seq, 2);
  v.DocumentID = other;
  // The other document starts at 1 again, although two versions exist by now.
  EXPECT_EQ(store_->InsertDocumentVersion(ctx_, v)->Seq, 1);

  auto list = store_->ListDocumentVersions(ctx_, 1, id);
  ASSERT_EQ(list->size(), 2u);
  // The newest version comes first.
  EXPECT_EQ((*list)[0].Seq, 2);
  EXPECT_EQ((*list)[0].Mappings().at(0).at("replacement"), "Lena");
  auto one = store_->GetDocumentVersion(ctx_, 1, first->ID);
  EXPECT_EQ(one->Path, "/tmp/v");
  AddUser(2);
  EXPECT_TRUE(base::Is(store_->GetDocumentVersion(ctx_, 2, first->ID).error(), base::ErrNotFound));

  ASSERT_TRUE(store_->DeleteDocumentVersions(ctx_, 2, id));  // not theirs: nothing goes
  EXPECT_EQ(store_->ListDocumentVersions(ctx_, 1, id)->size(), 2u);
  ASSERT_TRUE(store_->DeleteDocumentVersions(ctx_, 1, id));
  v.DocumentID = id;
  // With all versions deleted the count starts over: the next number comes from the rows still
  // present.
  EXPECT_EQ(store_->InsertDocumentVersion(ctx_, v)->Seq, 1);

  // Two inserts at the same time never share a number.
  std::vector<std::future<Result<DocumentVersion>>> futures;
  for (int i = 0; i < 6; ++i) {
    // The tasks share v by reference, so it must stay unchanged until each future has been
    // collected below.
    futures.push_back(std::async(std::launch::async, [&] { return store_->InsertDocumentVersion(ctx_, v); }));
  }
  std::set<int64_t> seqs;
  for (auto& f : futures) seqs.insert(f.get()->Seq);
  // Number 1 was taken just before, so six inserts must give 2 to 7. A set drops duplicates, so a
  // shared number would leave it too small.
  EXPECT_EQ(seqs, (std::set<int64_t>{2, 3, 4, 5, 6, 7}));

  v.DocumentID = "none";
  auto orphan = store_->InsertDocumentVersion(ctx_, v);
  ASSERT_FALSE(orphan);
  // The refused insert must not leave a row behind.
  EXPECT_EQ(Count("SELECT count(*) FROM document_versions WHERE document_id = 'none'"), 0);
}

TEST(DocumentVersion, MappingsAreLenient) {
  // Empty text, broken JSON, an object instead of a list, an entry that is no object and a value
  // that is no string all give no mappings rather than an error.
  for (std::string bad : {"", "not json", "{}", "[1]", R"([{"a":1}])"}) {
    DocumentVersion v;
    v.MappingsJSON = bad;
    EXPECT_TRUE(v.Mappings().empty()) << bad;
  }
}

}  // namespace
}  // namespace velisk::store
