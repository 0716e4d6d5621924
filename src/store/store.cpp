// Documents, replacement pairs and preferences.
#include "store/store.h"

#include "store/internal.h"
#include "store/timestamp.h"

namespace velisk::store {

namespace {

// One list serves both the SELECTs and the INSERT, so its order is a contract: ScanDocument reads
// the values by position, and InsertDocument binds 21 values in the same sequence. A new column
// must be added to this list, to the scan, to the placeholders and to the bound arguments
// together.
constexpr std::string_view kDocumentColumns =
    "id, user_id, org_id, original_name, original_path, anonymized_name, original_size_bytes, "
    "output_path, mode, entity_count, image_count, model, profile_id, profile_name, "
    "profile_snapshot_json, elapsed_ms, output_sha256, created_at, batch_count, batch_paths_json, "
    "column_plan_json";

constexpr std::string_view kInsertReplacement =
    "INSERT INTO replacements (document_id, entity_type, original, replacement, generator, kept, "
    "risk) VALUES (?, ?, ?, ?, ?, ?, ?)";

// Works inside the caller's transaction, preparing the statement once and running it for each
// pair. It stops at the first failure and hands the error up, which lets the surrounding InTx undo
// the pairs already written. The ID and DocumentID inside a pair are ignored: the row gets the
// document_id argument and an id from the database.
Status InsertPairs(db::Tx& tx, const std::string& document_id,
                   const std::vector<Replacement>& pairs) {
  auto stmt = tx.Prepare(kInsertReplacement);
  if (!stmt) return base::Fail(stmt.error());
  for (const Replacement& p : pairs) {
    auto r = stmt->Exec(document_id, p.EntityType, p.Original, p.Replacement, p.Generator, p.Kept,
                        p.Risk);
    if (!r) return base::Fail(r.error());
  }
  return base::Ok();
}

// Both list queries must select these eight columns in exactly this order.
Replacement ScanReplacement(const db::RowReader& row) {
  Replacement r;
  row.Scan(r.ID, r.DocumentID, r.EntityType, r.Original, r.Replacement, r.Generator, r.Kept,
           r.Risk);
  return r;
}

}  // namespace

Document ScanDocument(const db::RowReader& row) {
  Document d;
  std::string created, batch_paths;
  row.Scan(d.ID, d.UserID, d.OrgID, d.OriginalName, d.OriginalPath, d.AnonymizedName,
           d.OriginalSizeBytes, d.OutputPath, d.Mode, d.EntityCount, d.ImageCount, d.Model,
           d.ProfileID, d.ProfileName, d.ProfileSnapshotJSON, d.ElapsedMs, d.OutputSHA256, created,
           d.BatchCount, batch_paths, d.ColumnPlanJSON);
  d.CreatedAt = ParseTimeOrZero(created);
  // A stored count of 0 or less reads as 1, so callers can count on at least one.
  if (d.BatchCount < 1) d.BatchCount = 1;
  // An empty text is what InsertDocument writes for a document that is not a batch; like "[]", it
  // needs no parsing and leaves BatchPaths empty.
  if (!batch_paths.empty() && batch_paths != "[]") {
    auto j = base::ParseJson(batch_paths);
    if (j && j->is_array()) {
      for (const auto& p : *j) {
        // One entry that is not a string discards the whole list: ["a", 3, "b"] gives no paths
        // rather than just "a". BatchCount keeps its stored value, so it need not equal the number
        // of paths.
        if (!p.is_string()) {
          d.BatchPaths.clear();
          break;
        }
        d.BatchPaths.push_back(p.get<std::string>());
      }
    }
  }
  return d;
}

// datetime() drops fractions of a second, so rows created at 05.900 and 05.100 of the same minute
// tie, and the higher rowid comes first.
Result<std::vector<Document>> Store::ListDocuments(const Context& ctx, int64_t user_id) {
  return internal::ListRows<Document>(
      db_.Query(ctx,
                fmt::format("SELECT {} FROM documents WHERE user_id = ? "
                            "ORDER BY datetime(created_at) DESC, rowid DESC",
                            kDocumentColumns),
                user_id),
      ScanDocument);
}

Result<Document> Store::GetDocument(const Context& ctx, int64_t user_id, const std::string& id) {
  auto row = db_.QueryRow(
      ctx, fmt::format("SELECT {} FROM documents WHERE user_id = ? AND id = ?", kDocumentColumns),
      user_id, id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return ScanDocument(*row);
}

Status Store::InsertDocument(const Context& ctx, const Document& in) {
  // The defaults go into a copy, so the caller's document does not show the creation time or count
  // that was stored.
  Document doc = in;
  if (doc.CreatedAt.IsZero()) doc.CreatedAt = base::SystemClock().Now();
  if (doc.ProfileSnapshotJSON.empty()) doc.ProfileSnapshotJSON = "{}";
  if (doc.BatchCount <= 0) doc.BatchCount = 1;
  std::string batch_paths;
  // With a count of 1 any paths given are dropped and an empty text is stored. With a count of 3
  // and two paths, both are stored; the two numbers are not compared.
  if (doc.BatchCount >= 2 && !doc.BatchPaths.empty()) {
    batch_paths = base::DumpJson(base::Json(doc.BatchPaths));
  }
  auto r = db_.Exec(ctx,
                    fmt::format("INSERT INTO documents ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                kDocumentColumns),
                    doc.ID, doc.UserID, doc.OrgID, doc.OriginalName, doc.OriginalPath,
                    doc.AnonymizedName, doc.OriginalSizeBytes, doc.OutputPath, doc.Mode,
                    doc.EntityCount, doc.ImageCount, doc.Model, doc.ProfileID, doc.ProfileName,
                    doc.ProfileSnapshotJSON, doc.ElapsedMs, doc.OutputSHA256,
                    FormatTime(doc.CreatedAt), doc.BatchCount, batch_paths, doc.ColumnPlanJSON);
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

// The ID and UserID in doc pick the row. Changes to its profile, timing, hash, batch, column plan
// or creation time are not written here.
Status Store::UpdateDocument(const Context& ctx, const Document& doc) {
  return internal::ExpectChange(db_.Exec(
      ctx,
      "UPDATE documents SET original_name=?, original_path=?, anonymized_name=?, "
      "original_size_bytes=?, output_path=?, mode=?, entity_count=?, image_count=?, model=? "
      "WHERE id=? AND user_id=?",
      doc.OriginalName, doc.OriginalPath, doc.AnonymizedName, doc.OriginalSizeBytes,
      doc.OutputPath, doc.Mode, doc.EntityCount, doc.ImageCount, doc.Model, doc.ID, doc.UserID));
}

Status Store::DeleteDocument(const Context& ctx, int64_t user_id, const std::string& id) {
  return internal::ExpectChange(
      db_.Exec(ctx, "DELETE FROM documents WHERE id=? AND user_id=?", id, user_id));
}

// Adds to the pairs already stored; use ReplaceReplacements to start afresh.
Status Store::InsertReplacements(const Context& ctx, const std::string& document_id,
                                 const std::vector<Replacement>& pairs) {
  return internal::InTx(db_, ctx,
                        [&](db::Tx& tx) { return InsertPairs(tx, document_id, pairs); });
}

Status Store::ReplaceReplacements(const Context& ctx, const std::string& document_id,
                                  const std::vector<Replacement>& pairs) {
  // The body uses only tx: the database has a single connection, which the transaction holds, so
  // db_ must not be called in here.
  return internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    // An empty pairs list simply clears the document. The rows are inserted anew, so pair ids read
    // before the swap must not be used after it.
    if (auto r = tx.Exec("DELETE FROM replacements WHERE document_id = ?", document_id); !r) {
      return base::Fail(r.error());
    }
    return InsertPairs(tx, document_id, pairs);
  });
}

Result<std::vector<Replacement>> Store::ListReplacements(const Context& ctx,
                                                         const std::string& document_id) {
  return internal::ListRows<Replacement>(
      db_.Query(ctx,
                "SELECT id, document_id, entity_type, original, replacement, generator, kept, risk "
                "FROM replacements WHERE document_id = ? ORDER BY id",
                document_id),
      ScanReplacement);
}

// The join to documents is what limits the pairs to one user. Its ordering repeats that of
// ListDocuments, with the rowid separating documents of the same second, so each document's pairs
// stay together.
Result<std::vector<Replacement>> Store::ListReplacementsForUser(const Context& ctx,
                                                                int64_t user_id) {
  return internal::ListRows<Replacement>(
      db_.Query(ctx,
                "SELECT r.id, r.document_id, r.entity_type, r.original, r.replacement, "
                "r.generator, r.kept, r.risk FROM replacements r "
                "JOIN documents d ON d.id = r.document_id WHERE d.user_id = ? "
                "ORDER BY datetime(d.created_at) DESC, d.rowid DESC, r.id",
                user_id),
      ScanReplacement);
}

Result<Store::Preference> Store::GetPreference(const Context& ctx, int64_t user_id,
                                               std::string_view key) {
  auto row =
      db_.QueryRow(ctx, "SELECT value FROM preferences WHERE user_id=? AND key=?", user_id, key);
  if (!row) {
    // A preference never set is a normal result with found false, which keeps it distinct from one
    // stored as an empty text.
    if (base::Is(row.error(), db::ErrNoRows)) return Preference{};
    return base::Fail(row.error());
  }
  return Preference{row->Text(0), true};
}

Status Store::SetPreference(const Context& ctx, int64_t user_id, std::string_view key,
                            std::string_view value) {
  // The upsert relies on (user_id, key) being unique. On a conflict, "excluded" names the row that
  // could not be inserted, so the new value and time overwrite the old ones in one statement.
  auto r = db_.Exec(ctx,
                    "INSERT INTO preferences (user_id, key, value, updated_at) "
                    "VALUES (?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) "
                    "ON CONFLICT(user_id, key) DO UPDATE SET value = excluded.value, "
                    "updated_at = excluded.updated_at",
                    user_id, key, value);
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

Result<std::map<std::string, std::string>> Store::AllPreferences(const Context& ctx,
                                                                 int64_t user_id) {
  auto rows = db_.Query(ctx, "SELECT key, value FROM preferences WHERE user_id = ?", user_id);
  if (!rows) return base::Fail(rows.error());
  std::map<std::string, std::string> out;
  while (rows->Next()) out[rows->Text(0)] = rows->Text(1);
  // Next() returning false ends the loop on a failure as well as after the last row. Without this
  // check, a read broken off halfway would pass for the complete set.
  if (!rows->Ok()) return base::Fail(rows->Err());
  return out;
}

}  // namespace velisk::store
