// One-time import of the JSON history file of earlier releases.
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/file.h"
#include "base/log.h"
#include "store/internal.h"
#include "store/store.h"
#include "store/timestamp.h"

namespace velisk::store {

namespace {

// Imports a JSON array of old document records into the documents table and then renames the
// source, so that a later run finds no file and returns at once. The whole text is parsed into
// entries before a transaction opens, so one malformed record stops the import with nothing
// written. The rename comes after the commit: if the run ends between the two, the file is read
// again and the insert skips rows that clash with stored ones.
struct LegacyEntry {
  std::string id, original_name, anonymized_name, output_path, mode, model;
  int64_t original_size_bytes = 0, entity_count = 0;
  base::Time created_at;
};

// Strict reading: a present key of the wrong type fails the whole file.
Result<std::vector<LegacyEntry>> ParseLegacy(std::string_view text) {
  auto j = base::ParseJson(text);
  if (!j) return base::Fail(j.error());
  std::vector<LegacyEntry> out;
  // A JSON null counts as an empty list, so the import succeeds with no rows and still renames the
  // file.
  if (j->is_null()) return out;
  if (!j->is_array()) return base::Fail("want a JSON array of entries");
  for (const auto& e : *j) {
    if (!e.is_object()) return base::Fail("entry is not an object");
    LegacyEntry le;
    for (auto [key, field] :
         {std::pair{"id", &le.id}, {"original_name", &le.original_name},
          {"anonymized_name", &le.anonymized_name}, {"output_path", &le.output_path},
          {"mode", &le.mode}, {"model", &le.model}}) {
      auto it = e.find(key);
      if (it == e.end() || it->is_null()) continue;
      if (!it->is_string()) return base::Failf("{}: want a string", key);
      *field = it->get<std::string>();
    }
    for (auto [key, field] : {std::pair{"original_size_bytes", &le.original_size_bytes},
                              {"entity_count", &le.entity_count}}) {
      auto it = e.find(key);
      if (it == e.end() || it->is_null()) continue;
      // A number written as 3.0 parses as a float and fails here; an absent or null key has
      // already kept the default 0.
      if (!it->is_number_integer()) return base::Failf("{}: want an integer", key);
      *field = it->get<int64_t>();
    }
    if (auto it = e.find("created_at"); it != e.end() && !it->is_null()) {
      if (!it->is_string()) return base::Fail("created_at: want a string");
      std::string s = it->get<std::string>();
      // RFC 3339 only: a "T" between date and time.
      auto t = s.size() > 10 && (s[10] == 'T' || s[10] == 't') ? base::ParseTime(s) : std::nullopt;
      // The length test comes before s[10] is read; "2024-05-01 10:00:00" has a space at that
      // index, leaves t empty and fails the file.
      if (!t) return base::Failf("created_at: bad time {}", Quote(s));
      le.created_at = *t;
    }
    out.push_back(std::move(le));
  }
  return out;
}

Status RenameImported(const std::string& path) {
  std::string to = path + ".imported";
  if (std::rename(path.c_str(), to.c_str()) != 0) {
    return base::Fail(base::ErrnoError("rename " + path + " " + to, errno));
  }
  return base::Ok();
}

}  // namespace

Status Store::ImportLegacyMetadata(const Context& ctx, const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) {
    std::error_code ec;
    // A missing file means there is nothing to import; if the existence check itself fails, the
    // read error goes to the caller.
    if (!std::filesystem::exists(path, ec) && !ec) return base::Ok();
    return base::Fail(text.error());
  }
  // Empty text is not valid JSON, so it is set aside without parsing.
  if (text->empty()) return RenameImported(path);
  auto entries = ParseLegacy(*text);
  if (!entries) return base::FailWrap("parse " + path, entries.error());

  auto st = internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    // Entries carry no owner, so each row goes to user 1 and org 1; the nine placeholders match
    // the nine arguments of Exec in order.
    auto stmt = tx.Prepare(
        "INSERT OR IGNORE INTO documents (id, user_id, org_id, original_name, anonymized_name, "
        "original_size_bytes, output_path, mode, entity_count, model, created_at) "
        "VALUES (?, 1, 1, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!stmt) return base::Fail(stmt.error());
    for (const LegacyEntry& e : *entries) {
      base::Time created = e.created_at.IsZero() ? base::SystemClock().Now() : e.created_at;
      const std::string& anon = e.anonymized_name.empty() ? e.original_name : e.anonymized_name;
      auto r = stmt->Exec(e.id, e.original_name, anon, e.original_size_bytes, e.output_path, e.mode,
                          e.entity_count, e.model, FormatTime(created));
      if (!r) return base::FailWrap("insert legacy " + e.id, r.error());
    }
    return base::Ok();
  });
  if (!st) return st;

  // The rows are committed by now, so a failed rename is logged and the import still reports
  // success.
  if (auto rn = RenameImported(path); !rn) {
    base::log::Warn("legacy metadata imported but rename failed",
                    {{"path", path}, {"err", rn.error().message()}});
  }
  base::log::Info("legacy metadata imported",
                  {{"rows", static_cast<int64_t>(entries->size())}, {"src", path}});
  return base::Ok();
}

}  // namespace velisk::store
