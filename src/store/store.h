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
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/db.h"
#include "store/dictionary.h"
#include "store/document.h"
#include "store/endpoint.h"
#include "store/profile.h"
#include "store/template.h"
#include "tabular/value_pair.h"

namespace velisk::store {

using base::Context;
using base::Result;
using base::Status;

// The SHA-256 of a file as 64 lower-case hex digits, read in pieces.
Result<std::string> FileSHA256(const std::string& path);

// Gzip text blobs: empty text is the empty blob; damaged blobs read as "".
// A text the compressor cannot take fails ("gzip: …"): nothing is stored
// in place of it.
Result<std::string> GzipText(std::string_view text);
std::string GunzipText(std::string_view bytes);

class Store {
 public:
  explicit Store(db::DB& db) : db_(db) {}
  ~Store();  // wipes the secret key
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  db::DB& DB() const { return db_; }
  // The 32-byte key that seals credentials; set once at start-up. A key
  // replaced is wiped.
  void SetSecretKey(std::string key);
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
                                 const std::vector<tabular::ValuePair>& pairs);
  // No row, or an empty or damaged blob: an empty list.
  Result<std::vector<tabular::ValuePair>> GetDocumentCellPairs(const Context& ctx,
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

  // ---- Profiles
  // The user's default profile, made (method from "default_mode") when missing.
  Result<Profile> EnsureDefaultProfile(const Context& ctx, int64_t user_id, int64_t org_id);
  // Default first, then by name in byte order.
  Result<std::vector<Profile>> ListProfiles(const Context& ctx, int64_t user_id);
  Result<Profile> GetProfile(const Context& ctx, int64_t user_id, const std::string& id);
  Result<Profile> GetDefaultProfile(const Context& ctx, int64_t user_id);
  // The trimmed name, or "<name> N" for the first free N from 2.
  Result<std::string> UniqueProfileName(const Context& ctx, int64_t user_id,
                                        std::string_view wanted);
  Result<Profile> CreateProfile(const Context& ctx, Profile p);
  Result<Profile> UpdateProfile(const Context& ctx, Profile p);
  // The default cannot go; the selection falls back to the default.
  Status DeleteProfile(const Context& ctx, int64_t user_id, const std::string& id);
  // Copies the profile with its rules and dictionary links in one transaction.
  Result<Profile> CloneProfile(const Context& ctx, const std::string& source_id, int64_t user_id,
                               int64_t org_id, std::string_view new_name);
  // The selected profile, else the default (which then becomes selected).
  Result<Profile> GetSelectedProfile(const Context& ctx, int64_t user_id, int64_t org_id);
  Status SetSelectedProfile(const Context& ctx, int64_t user_id, const std::string& profile_id);

  // ---- Profile export and import (JSON, version 1)
  Result<std::string> ExportProfileJSON(const Context& ctx, int64_t user_id,
                                        const std::string& profile_id, bool with_dictionary);
  // Creates the profile, its rules and its carried dictionary in one
  // transaction: any failure leaves none of them.
  Result<Profile> ImportProfileJSON(const Context& ctx, int64_t user_id, int64_t org_id,
                                    std::string_view document);

  // ---- Profile replacement rules
  Result<std::vector<ProfileReplacement>> ListProfileReplacements(const Context& ctx,
                                                                  int64_t user_id,
                                                                  const std::string& profile_id);
  Status ReplaceProfileReplacements(const Context& ctx, int64_t user_id,
                                    const std::string& profile_id,
                                    const std::vector<ProfileReplacement>& rules);
  Result<ProfileReplacement> AddProfileReplacement(const Context& ctx, int64_t user_id,
                                                   const std::string& profile_id,
                                                   ProfileReplacement rule);
  // Deletes the rules and renumbers the rest, in one transaction.
  Status DeleteProfileReplacements(const Context& ctx, int64_t user_id,
                                   const std::string& profile_id, const std::vector<int64_t>& ids);
  // Moves each run of selected rules one place "up" (exactly), else down, in
  // one transaction.
  Result<std::vector<ProfileReplacement>> MoveProfileReplacements(
      const Context& ctx, int64_t user_id, const std::string& profile_id,
      const std::vector<int64_t>& ids, std::string_view direction);

  // ---- PII field catalog (per organisation)
  // Adds the built-in fields the organisation lacks, in one transaction.
  Status EnsurePIICatalog(const Context& ctx, int64_t org_id);
  Result<std::vector<PIIFieldCatalogEntry>> ListPIICatalog(const Context& ctx, int64_t org_id);
  Result<PIIFieldCatalogEntry> CreatePIICatalogEntry(const Context& ctx, PIIFieldCatalogEntry e);
  Result<PIIFieldCatalogEntry> UpdatePIICatalogEntry(const Context& ctx, int64_t org_id,
                                                     PIIFieldCatalogEntry e);
  Status DeletePIICatalogEntry(const Context& ctx, int64_t org_id, const std::string& id);

  // ---- Dictionaries
  Result<std::vector<Dictionary>> ListDictionaries(const Context& ctx, int64_t user_id);
  Result<DictionaryWithEntries> GetDictionary(const Context& ctx, int64_t user_id,
                                              const std::string& id);
  Result<Dictionary> CreateDictionary(const Context& ctx, Dictionary d);
  Result<Dictionary> EnsureDefaultDictionary(const Context& ctx, int64_t user_id, int64_t org_id);
  Result<Dictionary> DuplicateDictionary(const Context& ctx, int64_t user_id, int64_t org_id,
                                         const std::string& id);
  Result<Dictionary> RenameDictionary(const Context& ctx, int64_t user_id, const std::string& id,
                                      std::string_view name);
  Status DeleteDictionary(const Context& ctx, int64_t user_id, const std::string& id, bool force);
  // limit <= 0: every entry.
  Result<std::vector<DictionaryEntry>> ListDictionaryEntries(const Context& ctx, int64_t user_id,
                                                             const std::string& id,
                                                             int64_t offset, int64_t limit);
  Result<std::vector<DictionaryEntry>> ListAllDictionaryEntriesByRecency(const Context& ctx,
                                                                         int64_t user_id);
  Status ReplaceDictionaryEntries(const Context& ctx, int64_t user_id, const std::string& id,
                                  const std::vector<DictionaryEntry>& entries);
  // Both write every entry in one transaction and return the first failure.
  Status UpsertDictionaryEntries(const Context& ctx, int64_t user_id, const std::string& id,
                                 const std::vector<DictionaryEntry>& entries, bool overwrite);
  Status DeleteDictionaryEntries(const Context& ctx, int64_t user_id, const std::string& id,
                                 const std::vector<int64_t>& entry_ids);
  Status AttachDictionaryToProfile(const Context& ctx, int64_t user_id,
                                   const std::string& profile_id,
                                   const std::string& dictionary_id, bool primary);
  Status DetachDictionaryFromProfile(const Context& ctx, int64_t user_id,
                                     const std::string& profile_id,
                                     const std::string& dictionary_id);
  struct PrimaryDictionary {
    DictionaryWithEntries dictionary;
    bool found = false;
  };
  Result<PrimaryDictionary> GetPrimaryProfileDictionary(const Context& ctx, int64_t user_id,
                                                        const std::string& profile_id);

  // ---- LLM endpoints, remote models, local models
  Result<std::vector<RemoteEndpoint>> ListEndpoints(const Context& ctx, int64_t user_id);
  Result<RemoteEndpoint> GetEndpoint(const Context& ctx, int64_t user_id, const std::string& id);
  Result<RemoteEndpoint> InsertEndpoint(const Context& ctx, RemoteEndpoint e);
  Result<RemoteEndpoint> UpdateEndpoint(const Context& ctx, RemoteEndpoint e);
  Status DeleteEndpoint(const Context& ctx, int64_t user_id, const std::string& id);
  // Seals every API key still stored readable, in one transaction; returns
  // how many were sealed. Run once the key is set.
  Result<int64_t> SealStoredEndpointKeys(const Context& ctx);
  Result<std::vector<RemoteModel>> ListEndpointModels(const Context& ctx, int64_t user_id,
                                                      const std::string& endpoint_id);
  Status ReplaceEndpointModels(const Context& ctx, int64_t user_id,
                               const std::string& endpoint_id,
                               const std::vector<RemoteModel>& models);
  Result<RemoteModelWithEndpoint> GetRemoteModel(const Context& ctx, int64_t user_id,
                                                 const std::string& endpoint_id,
                                                 const std::string& model_id);
  Result<std::vector<RemoteModelWithEndpoint>> ListEnabledRemoteModels(const Context& ctx,
                                                                       int64_t user_id);
  Result<std::vector<LocalModel>> ListLocalModels(const Context& ctx, int64_t user_id);
  Result<LocalModel> GetLocalModel(const Context& ctx, int64_t user_id, const std::string& id);
  Result<LocalModel> InsertLocalModel(const Context& ctx, LocalModel m);
  Result<LocalModel> UpdateLocalModel(const Context& ctx, LocalModel m);
  Status DeleteLocalModel(const Context& ctx, int64_t user_id, const std::string& id);

  // ---- Remote file-source connections
  Result<std::vector<RemoteConnection>> ListRemoteConnections(const Context& ctx, int64_t user_id);
  Result<RemoteConnection> GetRemoteConnection(const Context& ctx, int64_t user_id,
                                               const std::string& id);
  // secret: absent keeps nothing / keeps the stored one on update; present
  // (even empty) replaces it.
  Result<RemoteConnection> InsertRemoteConnection(const Context& ctx, RemoteConnection c,
                                                  const std::optional<std::string>& secret);
  Result<RemoteConnection> UpdateRemoteConnection(const Context& ctx, RemoteConnection c,
                                                  const std::optional<std::string>& secret);
  Status DeleteRemoteConnection(const Context& ctx, int64_t user_id, const std::string& id);
  Status SetRemoteConnectionStatus(const Context& ctx, int64_t user_id, const std::string& id,
                                   std::string_view status);
  Result<std::string> GetRemoteSecret(const Context& ctx, int64_t user_id, const std::string& id);

  // ---- Editor templates
  Result<std::vector<Template>> ListTemplates(const Context& ctx, int64_t user_id);
  Result<Template> GetTemplate(const Context& ctx, int64_t user_id, const std::string& id);
  Result<Template> CreateTemplate(const Context& ctx, Template t);
  Result<Template> UpdateTemplate(const Context& ctx, Template t);
  Status DeleteTemplate(const Context& ctx, int64_t user_id, const std::string& id);

 private:
  Result<std::string> SealAPIKey(std::string_view key) const;
  RemoteEndpoint ScanEndpoint(const db::RowReader& row, int first = 0) const;

  db::DB& db_;
  std::string secret_key_;
  // Endpoints whose stored key could not be opened, warned about once each.
  mutable std::mutex warned_mu_;
  mutable std::set<std::string> warned_endpoints_;
};

// Reads the 21 document columns in record order.
Document ScanDocument(const db::RowReader& row);

}  // namespace velisk::store
