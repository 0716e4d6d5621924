// Dictionaries, their entries and their links to profiles.
#include "base/random.h"
#include "store/internal.h"
#include "store/store.h"
#include "store/timestamp.h"

namespace velisk::store {

namespace {

// Keeps dictionaries, their entries, their links to profiles and the PII field catalog in SQL
// tables. Rows are read by position through small scan helpers, so each SELECT has to match the
// column order of its helper. Calls that change entries first load the dictionary with the
// caller's user ID, which turns a foreign or unknown ID into an error before anything is written.
// Entry lists and primary links are changed inside a transaction, and the internal functions that
// take a db::Tx can join one that is already open. The catalog is kept per organisation: it is
// seeded from the built-in list, and its system rows refuse updates and deletes.
const base::Error kDictNameRequired = base::Error::Fixed("dictionary name required");

// Expects eight columns: id, user_id, org_id, name, is_default, entry count, created_at,
// updated_at. A query that doesn't count entries still has to supply a value in sixth place, which
// is why some select a literal 0.
Dictionary ScanDictionary(const db::RowReader& row) {
  Dictionary d;
  int64_t is_default = 0;
  std::string created, updated;
  // The flag and the two times go into locals first, because they are stored as a number and as
  // text while the struct holds a bool and base::Time values.
  row.Scan(d.ID, d.UserID, d.OrgID, d.Name, is_default, d.EntryCount, created, updated);
  d.IsDefault = is_default == 1;
  d.CreatedAt = ParseTimeOrZero(created);
  d.UpdatedAt = ParseTimeOrZero(updated);
  return d;
}

// Reads the columns in the order of kEntryColumns; the two must change together.
DictionaryEntry ScanEntry(const db::RowReader& row) {
  DictionaryEntry e;
  std::string created, updated;
  row.Scan(e.ID, e.DictionaryID, e.Original, e.Replacement, e.SourceDocumentID, e.SourceFile,
           created, updated);
  e.CreatedAt = ParseTimeOrZero(created);
  e.UpdatedAt = ParseTimeOrZero(updated);
  return e;
}

// The names carry the alias e, so a query using this list must call dictionary_entries "e". The
// alias also keeps id and the time columns unambiguous in the joins with dictionaries, which has
// columns of the same names.
constexpr std::string_view kEntryColumns =
    "e.id, e.dictionary_id, e.original, e.replacement, e.source_document_id, e.source_file, "
    "e.created_at, e.updated_at";

}  // namespace

// Counts the entries of each dictionary in a subquery, so a dictionary without entries is still
// listed, with count 0. The default dictionary comes first and the others follow by name.
Result<std::vector<Dictionary>> Store::ListDictionaries(const Context& ctx, int64_t user_id) {
  return internal::ListRows<Dictionary>(
      db_.Query(ctx,
                "SELECT d.id, d.user_id, d.org_id, d.name, d.is_default, "
                "(SELECT count(*) FROM dictionary_entries e WHERE e.dictionary_id = d.id), "
                "d.created_at, d.updated_at FROM dictionaries d WHERE d.user_id = ? "
                "ORDER BY d.is_default DESC, d.name ASC",
                user_id),
      ScanDictionary);
}

// Loads one dictionary with all its entries. The user ID is part of the lookup, so another user's
// dictionary looks the same as a missing one. Other methods here use this call as their ownership
// check, which means they also pay for reading the full entry list.
Result<DictionaryWithEntries> Store::GetDictionary(const Context& ctx, int64_t user_id,
                                                   const std::string& id) {
  auto row = db_.QueryRow(ctx,
                          "SELECT id, user_id, org_id, name, is_default, 0, created_at, updated_at "
                          "FROM dictionaries WHERE id = ? AND user_id = ?",
                          id, user_id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  DictionaryWithEntries out{ScanDictionary(*row), {}};
  // Offset 0 and limit 0 ask for the whole list, since a limit of zero or less switches paging
  // off.
  auto entries = ListDictionaryEntries(ctx, user_id, id, 0, 0);
  if (!entries) return base::Fail(entries.error());
  out.Entries = std::move(*entries);
  // Replaces the literal 0 of the query with the number of entries actually loaded, so count and
  // list agree.
  out.Dict.EntryCount = static_cast<int64_t>(out.Entries.size());
  return out;
}

// Works inside the caller's transaction, so a dictionary can be created together with other rows.
// The record comes in by value and goes back with the trimmed name, the ID and the times filled
// in; the caller should use that result, not its own copy.
Result<Dictionary> internal::InsertDictionary(db::Tx& tx, Dictionary d) {
  // Trims before the empty check, so a name of only spaces is refused and " Clients " is stored as
  // "Clients".
  d.Name = std::string(internal::TrimSpace(d.Name));
  if (d.Name.empty()) return base::Fail(kDictNameRequired);
  // An ID set by the caller is kept; a UUID is made only when there is none.
  if (d.ID.empty()) d.ID = base::NewUUID();
  d.CreatedAt = d.UpdatedAt = base::SystemClock().Now();
  std::string now = FormatTime(d.CreatedAt);
  auto r = tx.Exec(
      "INSERT INTO dictionaries (id, user_id, org_id, name, is_default, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      d.ID, d.UserID, d.OrgID, d.Name, d.IsDefault, now, now);
  // The database's unique constraint detects the clash, so no separate lookup is needed
  // beforehand. Other errors pass through unchanged.
  if (!r) return base::Fail(internal::IsUnique(r.error()) ? internal::kDictNameExists : r.error());
  return d;
}

Result<Dictionary> Store::CreateDictionary(const Context& ctx, Dictionary d) {
  return internal::InTx(db_, ctx, [&](db::Tx& tx) { return internal::InsertDictionary(tx, d); });
}

// Returns the user's default dictionary and makes one if needed, in three steps: look for the
// flagged row, flag an existing dictionary named "Default", or create a new one. Repeated calls
// find the flagged row in the first step. A row found there is returned with EntryCount 0, because
// the query doesn't count.
Result<Dictionary> Store::EnsureDefaultDictionary(const Context& ctx, int64_t user_id,
                                                  int64_t org_id) {
  auto row = db_.QueryRow(ctx,
                          "SELECT id, user_id, org_id, name, is_default, 0, created_at, updated_at "
                          "FROM dictionaries WHERE user_id = ? AND is_default = 1 LIMIT 1",
                          user_id);
  if (row) return ScanDictionary(*row);
  // Only "no rows" may lead on to the later steps. After any other error it is unknown whether a
  // default exists, so the call stops here.
  if (!base::Is(row.error(), db::ErrNoRows)) {
    return base::FailWrap("check default dictionary", row.error());
  }
  // An older database may hold a plain "Default" without the flag: adopt it
  // instead of failing every start on the name clash.
  auto adopted = db_.Exec(ctx,
                          "UPDATE dictionaries SET is_default = 1 WHERE user_id = ? AND "
                          "name = 'Default' AND NOT EXISTS (SELECT 1 FROM dictionaries WHERE "
                          "user_id = ? AND is_default = 1)",
                          user_id, user_id);
  // Runs the lookup again to return the adopted row in full. The recursion ends there, because the
  // update has just set the flag that the first query looks for. If the update failed or matched
  // nothing, the code goes on to create a dictionary.
  if (adopted && *adopted > 0) return EnsureDefaultDictionary(ctx, user_id, org_id);
  Dictionary d;
  d.UserID = user_id;
  d.OrgID = org_id;
  d.Name = "Default";
  d.IsDefault = true;
  return CreateDictionary(ctx, d);
}

// Copies a dictionary and its entries under a new name. The copy gets its own ID and times and is
// never the default, since IsDefault stays false.
Result<Dictionary> Store::DuplicateDictionary(const Context& ctx, int64_t user_id, int64_t org_id,
                                              const std::string& id) {
  auto source = GetDictionary(ctx, user_id, id);
  if (!source) return base::Fail(source.error());
  std::string name = source->Dict.Name + " (copy)";
  // Tries names until one is free for this user. With "Clients (copy)" and "Clients (copy 2)"
  // taken, the first pass sets the name to "Clients (copy 2)", the second to "Clients (copy 3)",
  // and the third finds a count of 0 and stops.
  for (int n = 2;; ++n) {
    auto taken = db_.QueryRow(ctx, "SELECT count(*) FROM dictionaries WHERE user_id = ? AND name = ?",
                              user_id, name);
    if (!taken) return base::Fail(taken.error());
    if (taken->Int(0) == 0) break;
    name = fmt::format("{} (copy {})", source->Dict.Name, n);
  }
  Dictionary d;
  d.UserID = user_id;
  d.OrgID = org_id;
  d.Name = name;
  auto created = CreateDictionary(ctx, d);
  if (!created) return created;
  if (!source->Entries.empty()) {
    // The source entries still carry the old dictionary's ID, but the upsert writes the ID passed
    // to it and ignores that field. Source document and file are carried over to the copy.
    if (auto st = UpsertDictionaryEntries(ctx, user_id, created->ID, source->Entries, true); !st) {
      return base::Fail(st.error());
    }
  }
  created->EntryCount = static_cast<int64_t>(source->Entries.size());
  return created;
}

// Renames by ID and user in one UPDATE, then reads the dictionary again so that the result has the
// stored name, the new time and a real entry count.
Result<Dictionary> Store::RenameDictionary(const Context& ctx, int64_t user_id,
                                           const std::string& id, std::string_view name) {
  std::string trimmed(internal::TrimSpace(name));
  if (trimmed.empty()) return base::Fail(kDictNameRequired);
  auto r = db_.Exec(ctx, "UPDATE dictionaries SET name = ?, updated_at = ? WHERE id = ? AND user_id = ?",
                    trimmed, FormatTime(base::SystemClock().Now()), id, user_id);
  if (!r) return base::Fail(internal::IsUnique(r.error()) ? internal::kDictNameExists : r.error());
  // No changed row means that the ID is unknown or belongs to another user; both give the same
  // error.
  if (*r == 0) return base::Fail(base::ErrNotFound);
  auto d = GetDictionary(ctx, user_id, id);
  if (!d) return base::Fail(d.error());
  return d->Dict;
}

// Checks ownership first, then the default flag, then the links. force skips only the link check,
// so the default dictionary stays even with force set.
Status Store::DeleteDictionary(const Context& ctx, int64_t user_id, const std::string& id,
                               bool force) {
  auto row = db_.QueryRow(ctx, "SELECT user_id, is_default FROM dictionaries WHERE id = ?", id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  // The query reads the row without regard to its owner, so a foreign dictionary is turned into
  // the same "not found" as a missing one before its other properties can affect the answer.
  if (row->Int(0) != user_id) return base::Fail(base::ErrNotFound);
  if (row->Int(1) == 1) return base::Fail("the default dictionary cannot be deleted");
  if (!force) {
    auto links = db_.QueryRow(ctx,
                              "SELECT count(*) FROM profile_dictionaries pd JOIN profiles p ON "
                              "p.id = pd.profile_id WHERE pd.dictionary_id = ? AND p.user_id = ?",
                              id, user_id);
    if (!links) return base::Fail(links.error());
    if (links->Int(0) > 0) {
      return base::Failf("dictionary is attached to {} profile(s); detach first or force-delete",
                         links->Int(0));
    }
  }
  return internal::Done(
      db_.Exec(ctx, "DELETE FROM dictionaries WHERE id = ? AND user_id = ?", id, user_id));
}

// Returns entries in ID order. Ownership is enforced by the join, so a foreign or unknown
// dictionary gives an empty list rather than an error.
Result<std::vector<DictionaryEntry>> Store::ListDictionaryEntries(const Context& ctx,
                                                                  int64_t user_id,
                                                                  const std::string& id,
                                                                  int64_t offset, int64_t limit) {
  std::string sql = fmt::format(
      "SELECT {} FROM dictionary_entries e JOIN dictionaries d ON d.id = e.dictionary_id "
      "WHERE d.user_id = ? AND e.dictionary_id = ? ORDER BY e.id",
      kEntryColumns);
  // Paging applies only with a positive limit; otherwise the offset is ignored and all entries
  // come back. Limit 50 with offset 100 gives the 101st to the 150th entry, and a negative offset
  // counts as 0.
  if (limit > 0) {
    return internal::ListRows<DictionaryEntry>(
        db_.Query(ctx, sql + " LIMIT ? OFFSET ?", user_id, id, limit, std::max<int64_t>(offset, 0)),
        ScanEntry);
  }
  return internal::ListRows<DictionaryEntry>(db_.Query(ctx, sql, user_id, id), ScanEntry);
}

// Lists the entries of all the user's dictionaries, latest update first. SQLite's datetime()
// brings the stored times to one text form in whole seconds, so entries updated within the same
// second tie and the higher ID goes first.
Result<std::vector<DictionaryEntry>> Store::ListAllDictionaryEntriesByRecency(const Context& ctx,
                                                                              int64_t user_id) {
  return internal::ListRows<DictionaryEntry>(
      db_.Query(ctx,
                fmt::format("SELECT {} FROM dictionary_entries e JOIN dictionaries d ON "
                            "d.id = e.dictionary_id WHERE d.user_id = ? "
                            "ORDER BY datetime(e.updated_at) DESC, e.id DESC",
                            kEntryColumns),
                user_id),
      ScanEntry);
}

// Swaps the full entry list of a dictionary; an empty list clears it. Delete and inserts share one
// transaction, so other connections don't see the emptied dictionary in between. Only original and
// replacement are written, not the source fields.
Status Store::ReplaceDictionaryEntries(const Context& ctx, int64_t user_id, const std::string& id,
                                       const std::vector<DictionaryEntry>& entries) {
  if (auto d = GetDictionary(ctx, user_id, id); !d) return base::Fail(d.error());
  return internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    if (auto r = tx.Exec("DELETE FROM dictionary_entries WHERE dictionary_id = ?", id); !r) {
      return base::Fail(r.error());
    }
    // With the old rows gone, a conflict can only come from a duplicate within the given list, and
    // the first one wins: "Ann" to "A" followed by "Ann" to "B" stores "A".
    auto stmt = tx.Prepare(
        "INSERT INTO dictionary_entries (dictionary_id, original, replacement) VALUES (?, ?, ?) "
        "ON CONFLICT(dictionary_id, original) DO NOTHING");
    if (!stmt) return base::Fail(stmt.error());
    for (const auto& e : entries) {
      // A blank original or replacement fails the whole call here, whereas UpsertDictionaryEntries
      // skips entries with a blank original and accepts a blank replacement.
      if (internal::Blank(e.Original)) return base::Fail("dictionary entry original required");
      if (internal::Blank(e.Replacement)) {
        return base::Fail("dictionary entry replacement required");
      }
      if (auto r = stmt->Exec(id, e.Original, e.Replacement); !r) return base::Fail(r.error());
    }
    return base::Ok();
  });
}

// Adds entries and keeps those not named in the list. On an original that already exists,
// overwrite decides: true replaces its replacement, source and update time, false leaves the
// stored row untouched. Within one list the last duplicate therefore wins with overwrite, and the
// first without it.
Status Store::UpsertDictionaryEntries(const Context& ctx, int64_t user_id, const std::string& id,
                                      const std::vector<DictionaryEntry>& entries,
                                      bool overwrite) {
  if (auto d = GetDictionary(ctx, user_id, id); !d) return base::Fail(d.error());
  // Taken once, so all rows written by an overwriting call share the same update time.
  std::string now = FormatTime(base::SystemClock().Now());
  return internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    auto stmt = tx.Prepare(
        overwrite ? "INSERT INTO dictionary_entries (dictionary_id, original, replacement, "
                    "source_document_id, source_file, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT(dictionary_id, original) DO UPDATE SET "
                    "replacement = excluded.replacement, "
                    "source_document_id = excluded.source_document_id, "
                    "source_file = excluded.source_file, updated_at = excluded.updated_at"
                  : "INSERT INTO dictionary_entries (dictionary_id, original, replacement, "
                    "source_document_id, source_file) VALUES (?, ?, ?, ?, ?) "
                    "ON CONFLICT(dictionary_id, original) DO NOTHING");
    if (!stmt) return base::Fail(stmt.error());
    for (const auto& e : entries) {
      if (internal::Blank(e.Original)) continue;
      // The two statements differ in their number of parameters: six with overwrite, five without,
      // where updated_at is left to the table. The arguments must follow the same choice as the
      // SQL above.
      auto r =
          overwrite
              ? stmt->Exec(id, e.Original, e.Replacement, e.SourceDocumentID, e.SourceFile, now)
              : stmt->Exec(id, e.Original, e.Replacement, e.SourceDocumentID, e.SourceFile);
      if (!r) return base::Fail(r.error());
    }
    return base::Ok();
  });
}

Status Store::DeleteDictionaryEntries(const Context& ctx, int64_t user_id, const std::string& id,
                                      const std::vector<int64_t>& entry_ids) {
  if (auto d = GetDictionary(ctx, user_id, id); !d) return base::Fail(d.error());
  return internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    // The dictionary ID in the condition limits the delete to the dictionary just checked. An
    // entry ID from another dictionary matches nothing and is passed over without an error, as is
    // one that is already gone.
    auto stmt = tx.Prepare("DELETE FROM dictionary_entries WHERE id = ? AND dictionary_id = ?");
    if (!stmt) return base::Fail(stmt.error());
    for (int64_t e : entry_ids) {
      if (auto r = stmt->Exec(e, id); !r) return base::Fail(r.error());
    }
    return base::Ok();
  });
}

// Both the profile and the dictionary must belong to the user before the link is written.
Status Store::AttachDictionaryToProfile(const Context& ctx, int64_t user_id,
                                        const std::string& profile_id,
                                        const std::string& dictionary_id, bool primary) {
  if (auto p = GetProfile(ctx, user_id, profile_id); !p) return base::Fail(p.error());
  if (auto d = GetDictionary(ctx, user_id, dictionary_id); !d) return base::Fail(d.error());
  return internal::InTx(db_, ctx, [&](db::Tx& tx) {
    return internal::LinkDictionary(tx, profile_id, dictionary_id, primary);
  });
}

// Takes an open transaction and does no ownership check, so callers must have made sure of both
// IDs.
Status internal::LinkDictionary(db::Tx& tx, const std::string& profile_id,
                                const std::string& dictionary_id, bool primary) {
  // Clears the flag on all links of the profile before setting the new one, so at most one stays
  // primary. Both steps need the same transaction.
  if (primary) {
    if (auto r = tx.Exec("UPDATE profile_dictionaries SET is_primary = 0 WHERE profile_id = ?",
                         profile_id);
        !r) {
      return base::Fail(r.error());
    }
  }
  // Linking a pair again only updates its flag. Passing primary as false for the current primary
  // link therefore leaves the profile without one.
  return internal::Done(tx.Exec(
      "INSERT INTO profile_dictionaries (profile_id, dictionary_id, is_primary) VALUES (?, ?, ?) "
      "ON CONFLICT(profile_id, dictionary_id) DO UPDATE SET is_primary = excluded.is_primary",
      profile_id, dictionary_id, primary));
}

Status Store::DetachDictionaryFromProfile(const Context& ctx, int64_t user_id,
                                          const std::string& profile_id,
                                          const std::string& dictionary_id) {
  // Only the owner of the profile may change its links.
  if (auto p = GetProfile(ctx, user_id, profile_id); !p) return base::Fail(p.error());
  // Removing the primary link promotes no other; GetPrimaryProfileDictionary then returns its
  // empty result.
  return internal::Done(db_.Exec(
      ctx, "DELETE FROM profile_dictionaries WHERE profile_id = ? AND dictionary_id = ?",
      profile_id, dictionary_id));
}

Result<Store::PrimaryDictionary> Store::GetPrimaryProfileDictionary(
    const Context& ctx, int64_t user_id, const std::string& profile_id) {
  auto row = db_.QueryRow(ctx,
                          "SELECT dictionary_id FROM profile_dictionaries WHERE profile_id = ? "
                          "AND is_primary = 1 LIMIT 1",
                          profile_id);
  if (!row) {
    // Having no primary dictionary is a normal state, so it gives a default PrimaryDictionary
    // instead of an error. The true in the final return tells the two cases apart.
    if (base::Is(row.error(), db::ErrNoRows)) return PrimaryDictionary{};
    return base::Fail(row.error());
  }
  auto d = GetDictionary(ctx, user_id, row->Text(0));
  if (!d) return base::Fail(d.error());
  return PrimaryDictionary{std::move(*d), true};
}

// ---- PII field catalog

bool ValidPIIType(std::string_view type) {
  if (type.empty()) return false;
  for (char c : type) {
    // Compares plain character ranges, so the locale has no effect: "SSN_US" passes, "Ssn" fails
    // at its first small letter, and accented letters fail too.
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

namespace {

// Reads ten columns in the order selected by ListPIICatalog.
PIIFieldCatalogEntry ScanCatalog(const db::RowReader& row) {
  PIIFieldCatalogEntry e;
  int64_t is_system = 0;
  std::string created, updated;
  row.Scan(e.ID, e.OrgID, e.Label, e.Type, e.Locale, e.Description, is_system, e.SortOrder,
           created, updated);
  e.IsSystem = is_system == 1;
  e.CreatedAt = ParseTimeOrZero(created);
  e.UpdatedAt = ParseTimeOrZero(updated);
  return e;
}

// is_system of the organisation's entry, or ErrNotFound.
Result<int64_t> CatalogIsSystem(db::DB& db, const Context& ctx, int64_t org_id,
                                const std::string& id) {
  auto row = db.QueryRow(ctx, "SELECT is_system FROM pii_field_catalog WHERE id = ? AND org_id = ?",
                         id, org_id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return row->Int(0);
}

}  // namespace

// Gives an organisation the built-in fields and can be run again at any time. Existing rows are
// left as they are, so a later run adds missing fields but doesn't carry changed labels or sort
// orders into rows already stored.
Status Store::EnsurePIICatalog(const Context& ctx, int64_t org_id) {
  std::string now = FormatTime(base::SystemClock().Now());
  return internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    auto stmt = tx.Prepare(
        "INSERT INTO pii_field_catalog (id, org_id, label, type, locale, description, "
        "is_system, sort_order, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?) ON CONFLICT DO NOTHING");
    if (!stmt) return base::Fail(stmt.error());
    for (const auto& e : BuiltinPIIFields()) {
      auto r =
          stmt->Exec(e.ID, org_id, e.Label, e.Type, e.Locale, e.Description, e.SortOrder, now, now);
      if (!r) return base::Fail(r.error());
    }
    return base::Ok();
  });
}

// Ties in sort_order are settled by ID, so a custom entry "BADGE" with sort order 50 lists just
// before "EMAIL".
Result<std::vector<PIIFieldCatalogEntry>> Store::ListPIICatalog(const Context& ctx,
                                                                int64_t org_id) {
  return internal::ListRows<PIIFieldCatalogEntry>(
      db_.Query(ctx,
                "SELECT id, org_id, label, type, locale, description, is_system, sort_order, "
                "created_at, updated_at FROM pii_field_catalog WHERE org_id = ? "
                "ORDER BY sort_order, id",
                org_id),
      ScanCatalog);
}

Result<PIIFieldCatalogEntry> Store::CreatePIICatalogEntry(const Context& ctx,
                                                          PIIFieldCatalogEntry e) {
  if (internal::Blank(e.Label)) return base::Fail("PII field label required");
  if (!ValidPIIType(e.Type)) {
    return base::Fail("PII field type must be uppercase alphanumeric with underscores");
  }
  if (e.ID.empty()) e.ID = e.Type;
  // Whatever the caller passed, the entry is a custom one. The SQL writes a literal 0 to match,
  // which keeps the entry open to later updates and deletes.
  e.IsSystem = false;
  e.CreatedAt = e.UpdatedAt = base::SystemClock().Now();
  std::string now = FormatTime(e.CreatedAt);
  auto r = db_.Exec(ctx,
                    "INSERT INTO pii_field_catalog (id, org_id, label, type, locale, description, "
                    "is_system, sort_order, created_at, updated_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?)",
                    e.ID, e.OrgID, e.Label, e.Type, e.Locale, e.Description, e.SortOrder, now, now);
  if (!r) {
    if (internal::IsUnique(r.error())) return base::Fail("PII field type already exists");
    return base::Fail(r.error());
  }
  return e;
}

// Changes label, description, locale and sort order. ID and type are not in the UPDATE, so a
// different type in the argument is not stored, although the returned record is the caller's own
// with a new UpdatedAt.
Result<PIIFieldCatalogEntry> Store::UpdatePIICatalogEntry(const Context& ctx, int64_t org_id,
                                                          PIIFieldCatalogEntry e) {
  auto sys = CatalogIsSystem(db_, ctx, org_id, e.ID);
  if (!sys) return base::Fail(sys.error());
  if (*sys == 1) return base::Fail("system PII fields cannot be modified");
  e.UpdatedAt = base::SystemClock().Now();
  auto r = db_.Exec(ctx,
                    "UPDATE pii_field_catalog SET label = ?, description = ?, locale = ?, "
                    "sort_order = ?, updated_at = ? WHERE id = ? AND org_id = ?",
                    e.Label, e.Description, e.Locale, e.SortOrder, FormatTime(e.UpdatedAt), e.ID,
                    org_id);
  if (!r) return base::Fail(r.error());
  return e;
}

Status Store::DeletePIICatalogEntry(const Context& ctx, int64_t org_id, const std::string& id) {
  // Looks the entry up first, so that an unknown ID and a system field each get their own error
  // instead of a delete that matches nothing.
  auto sys = CatalogIsSystem(db_, ctx, org_id, id);
  if (!sys) return base::Fail(sys.error());
  if (*sys == 1) return base::Fail("system PII fields cannot be deleted");
  return internal::Done(
      db_.Exec(ctx, "DELETE FROM pii_field_catalog WHERE id = ? AND org_id = ?", id, org_id));
}

}  // namespace velisk::store
