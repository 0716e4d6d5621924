// Store: the one facade through which the application reads and writes
// velisk.db.
//
// Every lookup is limited to the given user: a row of another user behaves
// exactly like a missing one. A single-row read that finds nothing, and an
// update or delete that changes nothing, return base::ErrNotFound. Other
// errors of the SQL layer come back unchanged. Every call takes the caller's
// context; cancelling it ends a waiting or running statement.
//
// The store has no lock of its own: all statements are serialised on the
// single connection of db::DB, and multi-statement writes run in one
// transaction (never touching the DB handle while it is held).
//
//   auto db = db::DB::Open(ctx, paths.AppDir + "/velisk.db");
//   store::Store st(**db);
//   st.SetSecretKey(key);                  // after secret::LoadOrCreateKey
//   st.InsertDocument(ctx, doc);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/db.h"
#include "store/document.h"

namespace velisk::store {

using base::Context;
using base::Result;
using base::Status;

// The SHA-256 of a file as 64 lower-case hex digits, read in pieces.
Result<std::string> FileSHA256(const std::string& path);

// Gzip text blobs: empty text is the empty blob; damaged blobs read as "".
std::string GzipText(std::string_view text);
std::string GunzipText(std::string_view bytes);

class Store {
 public:
  explicit Store(db::DB& db) : db_(db) {}

  db::DB& DB() const { return db_; }
  // The 32-byte key that seals credentials; set once at start-up.
  void SetSecretKey(std::string key) { secret_key_ = std::move(key); }
  const std::string& SecretKey() const { return secret_key_; }

  // ---- Documents (history)
  // Newest first (by second, then by insertion).
  Result<std::vector<Document>> ListDocuments(const Context& ctx, int64_t user_id);
  Result<Document> GetDocument(const Context& ctx, int64_t user_id, const std::string& id);
  // Fills defaults: CreatedAt now, snapshot "{}", BatchCount 1; batch paths
  // are kept only for a batch (BatchCount >= 2).
  Status InsertDocument(const Context& ctx, const Document& doc);
  // Updates names, paths, size, mode, counts and model.
  Status UpdateDocument(const Context& ctx, const Document& doc);
  // Deletes the document with its pairs, versions, report and cell pairs.
  Status DeleteDocument(const Context& ctx, int64_t user_id, const std::string& id);

  // ---- Replacement pairs
  // All pairs in one transaction; the first failure leaves none behind.
  Status InsertReplacements(const Context& ctx, const std::string& document_id,
                            const std::vector<Replacement>& pairs);
  // Swaps a document's pairs in one transaction; a failure keeps the old ones.
  Status ReplaceReplacements(const Context& ctx, const std::string& document_id,
                             const std::vector<Replacement>& pairs);
  Result<std::vector<Replacement>> ListReplacements(const Context& ctx,
                                                    const std::string& document_id);
  // Every pair of the user's documents, newest document first, then by id.
  Result<std::vector<Replacement>> ListReplacementsForUser(const Context& ctx, int64_t user_id);

  // ---- Preferences
  struct Preference {
    std::string value;
    bool found = false;
  };
  Result<Preference> GetPreference(const Context& ctx, int64_t user_id, std::string_view key);
  Status SetPreference(const Context& ctx, int64_t user_id, std::string_view key,
                       std::string_view value);
  Result<std::map<std::string, std::string>> AllPreferences(const Context& ctx, int64_t user_id);

  // ---- Reports
  // Inserts or wholly replaces the document's report.
  Status InsertDocumentReport(const Context& ctx, const DocumentReport& report);
  Result<DocumentReport> GetDocumentReport(const Context& ctx, const std::string& document_id);

  // ---- Cell pairs and column plan
  // Replaces the document's cell pairs ("document id required" when empty).
  Status InsertDocumentCellPairs(const Context& ctx, const std::string& document_id,
                                 const std::vector<ValuePair>& pairs);
  // No row, or an empty or damaged blob: an empty list.
  Result<std::vector<ValuePair>> GetDocumentCellPairs(const Context& ctx,
                                                      const std::string& document_id);
  Status DeleteDocumentCellPairs(const Context& ctx, const std::string& document_id);
  Status SetDocumentColumnPlan(const Context& ctx, const std::string& document_id,
                               std::string_view plan_json);

  // ---- Output hashes
  Status SetDocumentOutputHash(const Context& ctx, const std::string& document_id,
                               std::string_view hash);
  // The newest non-de-anonymisation document with this output hash.
  Result<Document> FindDocumentByOutputHash(const Context& ctx, int64_t user_id,
                                            std::string_view hash);
  // Only ID and OutputPath are filled.
  Result<std::vector<Document>> ListDocumentsMissingOutputHash(const Context& ctx,
                                                               int64_t user_id);

  // ---- Versions
  // Numbers the version (max seq + 1) and inserts it in one transaction.
  Result<DocumentVersion> InsertDocumentVersion(const Context& ctx, DocumentVersion version);
  Result<std::vector<DocumentVersion>> ListDocumentVersions(const Context& ctx, int64_t user_id,
                                                            const std::string& document_id);
  Result<DocumentVersion> GetDocumentVersion(const Context& ctx, int64_t user_id,
                                             const std::string& id);
  Status DeleteDocumentVersions(const Context& ctx, int64_t user_id,
                                const std::string& document_id);

  // ---- Legacy history
  // Imports metadata.json once (then renamed to "<path>.imported").
  Status ImportLegacyMetadata(const Context& ctx, const std::string& path);

 private:
  db::DB& db_;
  std::string secret_key_;
};

// Reads the 21 document columns in record order.
Document ScanDocument(const db::RowReader& row);

}  // namespace velisk::store
