// Helpers shared by the store's source files; not part of its interface.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "db/db.h"
#include "store/dictionary.h"
#include "store/profile.h"

namespace velisk::store::internal {

// Trims white space at both ends: ASCII and the Unicode space characters.
std::string_view TrimSpace(std::string_view s);
inline bool Blank(std::string_view s) { return TrimSpace(s).empty(); }
// ASCII lower case (the allowed values are all ASCII).
std::string Lower(std::string_view s);
// True when a write failed on a UNIQUE or PRIMARY KEY constraint.
inline bool IsUnique(const base::Error& err) {
  return err.message().find("UNIQUE") != std::string::npos || db::IsUniqueViolation(err);
}

// The SQL layer's "no rows" becomes the store's not-found error.
inline base::Error NotFoundIfNoRows(const base::Error& err) {
  return base::Is(err, db::ErrNoRows) ? base::ErrNotFound : err;
}

// An update or delete that changed no row is not found.
inline base::Status ExpectChange(const base::Result<int64_t>& r) {
  if (!r) return base::Fail(r.error());
  if (*r == 0) return base::Fail(base::ErrNotFound);
  return base::Ok();
}

inline base::Status Done(const base::Result<int64_t>& r) {
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

// Reads every row with scan; the first failure ends the loop.
template <class T, class Scan>
base::Result<std::vector<T>> ListRows(base::Result<db::Rows> rows, Scan scan) {
  if (!rows) return base::Fail(rows.error());
  std::vector<T> out;
  while (rows->Next()) out.push_back(scan(*rows));
  if (!rows->Ok()) return base::Fail(rows->Err());
  return out;
}

// Runs body in a transaction: commits when it succeeds, rolls back otherwise.
template <class Body>
auto InTx(db::DB& db, const base::Context& ctx, Body body) -> decltype(body(std::declval<db::Tx&>())) {
  auto tx = db.Begin(ctx);
  if (!tx) return base::Fail(tx.error());
  auto result = body(*tx);
  if (!result) return result;
  if (auto st = tx->Commit(); !st) return base::Fail(st.error());
  return result;
}

inline const base::Error kDictNameExists = base::Error::Fixed("dictionary name already exists");

// The writes of CreateProfile, UniqueProfileName, CreateDictionary and
// AttachDictionaryToProfile inside a transaction, for writes made of several.
base::Result<Profile> InsertProfile(db::Tx& tx, Profile p);
base::Result<std::string> UniqueProfileName(db::Tx& tx, int64_t user_id, std::string_view wanted);
base::Result<Dictionary> InsertDictionary(db::Tx& tx, Dictionary d);
base::Status LinkDictionary(db::Tx& tx, const std::string& profile_id,
                            const std::string& dictionary_id, bool primary);

}  // namespace velisk::store::internal
