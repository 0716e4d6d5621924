// LLM endpoints with sealed API keys, their models, local model files and
// remote file-source connections with sealed credentials.

#include "base/base64.h"
#include "base/log.h"
#include "base/random.h"
#include "secret/secret.h"
#include "store/internal.h"
#include "store/store.h"
#include "store/timestamp.h"

namespace velisk::store {

namespace {

// Returned where a secret must be sealed or opened and no key is set. ScanEndpoint does not use
// it: it logs a warning instead, so that reads succeed.
const base::Error kNoKey = base::Error::Fixed("secret key not configured");

// The order is a contract: ScanEndpoint reads these nine columns by position and InsertEndpoint
// binds its values in the same order. ListEnabledRemoteModels spells the list out again with a
// table prefix, so a new column must be added there too.
constexpr std::string_view kEndpointColumns =
    "id, user_id, name, protocol, base_url, api_path, api_key, created_at, updated_at";

// Reads seven columns starting at index first, in the order endpoint_id, model_id, display_name,
// vision, reasoning, tools, enabled. A joined query passes the offset at which its model columns
// begin. Flags are stored as integers, and a nonzero value counts as true.
RemoteModel ScanModel(const db::RowReader& row, int first = 0) {
  RemoteModel m;
  m.EndpointID = row.Text(first);
  m.ModelID = row.Text(first + 1);
  m.DisplayName = row.Text(first + 2);
  m.Vision = row.Int(first + 3) != 0;
  m.Reasoning = row.Int(first + 4) != 0;
  m.Tools = row.Int(first + 5) != 0;
  m.Enabled = row.Int(first + 6) != 0;
  return m;
}

// The argument order must match the column order of the SELECTs in ListLocalModels and
// GetLocalModel. Times arrive as text and are parsed afterwards.
LocalModel ScanLocalModel(const db::RowReader& row) {
  LocalModel m;
  std::string created, updated;
  row.Scan(m.ID, m.UserID, m.Name, m.ModelPath, m.MmprojPath, created, updated);
  m.CreatedAt = ParseTimeOrZero(created);
  m.UpdatedAt = ParseTimeOrZero(updated);
  return m;
}

}  // namespace

// The destructor body runs before the members are destroyed, so the key is wiped while its buffer
// still belongs to the store.
Store::~Store() { secret::Wipe(secret_key_); }

// The old key is wiped first, because the move assignment alone does not promise to clear the old
// buffer. Set the key before other threads use the store, since the methods here read it without a
// lock. An empty key leaves the store unable to seal or open secrets.
void Store::SetSecretKey(std::string key) {
  secret::Wipe(secret_key_);
  secret_key_ = std::move(key);
}

// Turns a readable key into the text kept in api_key: the marker followed by the base64 of the
// encrypted bytes. ScanEndpoint reverses these steps, so the two must change together.
Result<std::string> Store::SealAPIKey(std::string_view key) const {
  // Tested before the secret key, so an endpoint that needs no API key can be saved when no secret
  // key is set. The empty text carries no marker and reads back as empty.
  if (key.empty()) return std::string();
  if (secret_key_.empty()) return base::Fail(kNoKey);
  auto sealed = secret::Encrypt(secret_key_, key);
  if (!sealed) return base::Fail(sealed.error());
  return std::string(kSealedKeyMarker) + base::EncodeBase64(*sealed);
}

// Has no error result, so one key that cannot be opened does not fail a whole list. APIKey ends up
// as the stored text if that has no marker, as the decrypted key if it opens, and otherwise empty
// with a warning.
RemoteEndpoint Store::ScanEndpoint(const db::RowReader& row, int first) const {
  RemoteEndpoint e;
  e.ID = row.Text(first);
  e.UserID = row.Int(first + 1);
  e.Name = row.Text(first + 2);
  e.Protocol = row.Text(first + 3);
  e.BaseURL = row.Text(first + 4);
  e.APIPath = row.Text(first + 5);
  std::string stored = row.Text(first + 6);
  e.CreatedAt = ParseTimeOrZero(row.Text(first + 7));
  e.UpdatedAt = ParseTimeOrZero(row.Text(first + 8));
  if (!stored.starts_with(kSealedKeyMarker)) {
    e.APIKey = stored;  // empty, or a key from before sealing
    return e;
  }
  // The marker is 9 characters long, so the base64 starts at index 9. It has to be cut off first,
  // as '$' is not a base64 character.
  auto raw = base::DecodeBase64(std::string_view(stored).substr(kSealedKeyMarker.size()));
  // Bad base64, a missing secret key and a failed decryption all fall through to the warning
  // below, with APIKey still empty.
  if (raw && !secret_key_.empty()) {
    if (auto plain = secret::Decrypt(secret_key_, *raw)) {
      e.APIKey = *plain;
      return e;
    }
  }
  // Reads go on with no key so lists keep working; say which endpoint, never the key.
  {
    // insert reports false for an id already in the set, so repeated reads of the same endpoint do
    // not repeat the warning. The inner block releases the lock before the log call, which
    // therefore does not hold up other readers.
    std::lock_guard lock(warned_mu_);
    if (!warned_endpoints_.insert(e.ID).second) return e;
  }
  base::log::Warn("endpoint api key cannot be opened",
                  {{"endpoint", e.ID},
                   {"name", e.Name},
                   {"reason", secret_key_.empty() ? "no secret key" : "does not open"}});
  return e;
}

Result<std::vector<RemoteEndpoint>> Store::ListEndpoints(const Context& ctx, int64_t user_id) {
  return internal::ListRows<RemoteEndpoint>(
      db_.Query(ctx,
                fmt::format("SELECT {} FROM remote_endpoints WHERE user_id = ? "
                            "ORDER BY datetime(created_at), id",
                            kEndpointColumns),
                user_id),
      [this](const db::RowReader& row) { return ScanEndpoint(row); });
}

// The user is part of the condition, so another user's endpoint gives the same not-found error as
// a missing one. The model methods below rely on this as their ownership check.
Result<RemoteEndpoint> Store::GetEndpoint(const Context& ctx, int64_t user_id,
                                          const std::string& id) {
  auto row = db_.QueryRow(
      ctx,
      fmt::format("SELECT {} FROM remote_endpoints WHERE user_id = ? AND id = ?", kEndpointColumns),
      user_id, id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return ScanEndpoint(*row);
}

// An ID given by the caller is kept and an empty one is filled in, while both times are
// overwritten whatever they held. The returned record is the one in memory, not read back, and its
// APIKey is still readable.
Result<RemoteEndpoint> Store::InsertEndpoint(const Context& ctx, RemoteEndpoint e) {
  if (internal::Blank(e.Name)) return base::Fail("endpoint name required");
  if (e.ID.empty()) e.ID = base::NewUUID();
  e.CreatedAt = e.UpdatedAt = base::SystemClock().Now();
  // Sealing comes before the INSERT, so a failure here leaves no row behind. The sealed text goes
  // in a separate variable to keep e.APIKey unchanged for the caller.
  auto stored = SealAPIKey(e.APIKey);
  if (!stored) return base::Fail(stored.error());
  std::string now = FormatTime(e.CreatedAt);
  auto r =
      db_.Exec(ctx,
               fmt::format("INSERT INTO remote_endpoints ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           kEndpointColumns),
               e.ID, e.UserID, e.Name, e.Protocol, e.BaseURL, e.APIPath, *stored, now, now);
  if (!r) return base::Fail(r.error());
  return e;
}

// Rewrites every editable column, so the caller must pass a complete record. In particular an
// empty APIKey clears the stored key rather than keeping it.
Result<RemoteEndpoint> Store::UpdateEndpoint(const Context& ctx, RemoteEndpoint e) {
  if (internal::Blank(e.Name)) return base::Fail("endpoint name required");
  auto stored = SealAPIKey(e.APIKey);
  if (!stored) return base::Fail(stored.error());
  auto r = internal::ExpectChange(
      db_.Exec(ctx,
               "UPDATE remote_endpoints SET name = ?, protocol = ?, base_url = ?, api_path = ?, "
               "api_key = ?, updated_at = ? WHERE user_id = ? AND id = ?",
               e.Name, e.Protocol, e.BaseURL, e.APIPath, *stored,
               FormatTime(base::SystemClock().Now()), e.UserID, e.ID));
  if (!r) return base::Fail(r.error());
  // Read back because e.CreatedAt and e.UpdatedAt are whatever the caller passed, while the row
  // holds the real times.
  return GetEndpoint(ctx, e.UserID, e.ID);
}

Status Store::DeleteEndpoint(const Context& ctx, int64_t user_id, const std::string& id) {
  return internal::ExpectChange(
      db_.Exec(ctx, "DELETE FROM remote_endpoints WHERE user_id = ? AND id = ?", user_id, id));
}

// Seals the readable keys of all users in one transaction and returns how many it changed. With
// two sealed keys, one empty key and two readable ones it returns 2. A second run skips the rows
// that now carry the marker, so repeating it does no harm to them.
Result<int64_t> Store::SealStoredEndpointKeys(const Context& ctx) {
  // SealAPIKey makes the same check, but would be reached only if a readable key existed. Testing
  // here reports the missing secret key in every case, before a transaction is opened.
  if (secret_key_.empty()) return base::Fail(kNoKey);
  int64_t sealed = 0;
  auto st = internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    std::vector<std::pair<std::string, std::string>> readable;
    {
      auto rows = tx.Query("SELECT id, api_key FROM remote_endpoints WHERE api_key != ''");
      if (!rows) return base::Fail(rows.error());
      while (rows->Next()) {
        std::string key = rows->Text(1);
        if (!key.starts_with(kSealedKeyMarker)) readable.emplace_back(rows->Text(0), key);
      }
      // Next() also stops on a read error. Without this check a read that broke off early would be
      // committed as if every key had been seen.
      if (!rows->Ok()) return base::Fail(rows->Err());
    }  // rows closed before writing
    for (const auto& [id, key] : readable) {
      auto stored = SealAPIKey(key);
      if (!stored) return base::Fail(stored.error());
      // Matches on id alone because the pass covers all users. updated_at is left as it is, since
      // the key itself has not changed, only its stored form.
      auto r = tx.Exec("UPDATE remote_endpoints SET api_key = ? WHERE id = ?", *stored, id);
      if (!r) return base::Fail(r.error());
      ++sealed;
    }
    return base::Ok();
  });
  // A failed commit also ends here, so the count is returned only for changes that were kept.
  if (!st) return base::Fail(st.error());
  return sealed;
}

Result<std::vector<RemoteModel>> Store::ListEndpointModels(const Context& ctx, int64_t user_id,
                                                           const std::string& endpoint_id) {
  // The query below has no user condition, so this lookup is what keeps other users' models out.
  // It also makes an unknown endpoint an error, where the query alone would give an empty list.
  if (auto e = GetEndpoint(ctx, user_id, endpoint_id); !e) return base::Fail(e.error());
  return internal::ListRows<RemoteModel>(
      db_.Query(ctx,
                "SELECT endpoint_id, model_id, display_name, vision, reasoning, tools, enabled "
                "FROM remote_models WHERE endpoint_id = ? ORDER BY model_id",
                endpoint_id),
      [](const db::RowReader& row) { return ScanModel(row); });
}

// Swaps the endpoint's whole model list in one transaction, so on failure the old list stays. An
// empty vector removes all its models. The EndpointID inside each model is ignored; rows are
// written under the endpoint_id argument.
Status Store::ReplaceEndpointModels(const Context& ctx, int64_t user_id,
                                    const std::string& endpoint_id,
                                    const std::vector<RemoteModel>& models) {
  if (auto e = GetEndpoint(ctx, user_id, endpoint_id); !e) return base::Fail(e.error());
  return internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    // The old rows go first, so a model present in both lists does not meet its own earlier row on
    // insert.
    if (auto r = tx.Exec("DELETE FROM remote_models WHERE endpoint_id = ?", endpoint_id); !r) {
      return base::Fail(r.error());
    }
    auto stmt = tx.Prepare(
        "INSERT INTO remote_models (endpoint_id, model_id, display_name, vision, reasoning, "
        "tools, enabled) VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!stmt) return base::Fail(stmt.error());
    for (const auto& m : models) {
      // Checked inside the loop, which is sound only because of the transaction: a blank id in the
      // third model undoes the delete and the first two inserts.
      if (internal::Blank(m.ModelID)) return base::Fail("model rows require a model_id");
      auto r = stmt->Exec(endpoint_id, m.ModelID, m.DisplayName, m.Vision, m.Reasoning, m.Tools,
                          m.Enabled);
      if (!r) return base::Fail(r.error());
    }
    return base::Ok();
  });
}

// The endpoint is looked up first, which checks the owner, and then the model; a missing row in
// either gives not found. Disabled models are returned as well, so a caller that cares must test
// Model.Enabled.
Result<RemoteModelWithEndpoint> Store::GetRemoteModel(const Context& ctx, int64_t user_id,
                                                      const std::string& endpoint_id,
                                                      const std::string& model_id) {
  auto e = GetEndpoint(ctx, user_id, endpoint_id);
  if (!e) return base::Fail(e.error());
  auto row = db_.QueryRow(ctx,
                          "SELECT endpoint_id, model_id, display_name, vision, reasoning, tools, "
                          "enabled FROM remote_models WHERE endpoint_id = ? AND model_id = ?",
                          endpoint_id, model_id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return RemoteModelWithEndpoint{std::move(*e), ScanModel(*row)};
}

// The user is checked through the join, as the model rows are selected by their endpoint. Each
// result holds its own copy of the endpoint: three enabled models of one endpoint give three
// copies, with the key opened three times.
Result<std::vector<RemoteModelWithEndpoint>> Store::ListEnabledRemoteModels(const Context& ctx,
                                                                            int64_t user_id) {
  return internal::ListRows<RemoteModelWithEndpoint>(
      db_.Query(ctx,
                "SELECT e.id, e.user_id, e.name, e.protocol, e.base_url, e.api_path, e.api_key, "
                "e.created_at, e.updated_at, m.endpoint_id, m.model_id, m.display_name, m.vision, "
                "m.reasoning, m.tools, m.enabled FROM remote_models m "
                "JOIN remote_endpoints e ON e.id = m.endpoint_id "
                "WHERE e.user_id = ? AND m.enabled = 1 ORDER BY e.name, m.model_id",
                user_id),
      [this](const db::RowReader& row) {
        // The endpoint fills columns 0 to 8 and the model 9 to 15. Adding an endpoint column to
        // the SELECT moves the model's start, so the 9 must change with it.
        return RemoteModelWithEndpoint{ScanEndpoint(row, 0), ScanModel(row, 9)};
      });
}

Result<std::vector<LocalModel>> Store::ListLocalModels(const Context& ctx, int64_t user_id) {
  return internal::ListRows<LocalModel>(
      db_.Query(ctx,
                "SELECT id, user_id, name, model_path, mmproj_path, created_at, updated_at "
                "FROM local_models WHERE user_id = ? ORDER BY datetime(created_at), id",
                user_id),
      ScanLocalModel);
}

Result<LocalModel> Store::GetLocalModel(const Context& ctx, int64_t user_id,
                                        const std::string& id) {
  auto row = db_.QueryRow(ctx,
                          "SELECT id, user_id, name, model_path, mmproj_path, created_at, "
                          "updated_at FROM local_models WHERE user_id = ? AND id = ?",
                          user_id, id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return ScanLocalModel(*row);
}

namespace {

// Shared by insert and update so both apply the same rule. MmprojPath may be empty, and the paths
// are tested only for being blank, not for naming a file that exists.
Status CheckLocalModel(const LocalModel& m) {
  if (internal::Blank(m.Name)) return base::Fail("model name required");
  if (internal::Blank(m.ModelPath)) return base::Fail("model path required");
  return base::Ok();
}

}  // namespace

// Fills an empty ID and sets both times from one clock reading, so created_at and updated_at start
// out equal.
Result<LocalModel> Store::InsertLocalModel(const Context& ctx, LocalModel m) {
  if (auto st = CheckLocalModel(m); !st) return base::Fail(st.error());
  if (m.ID.empty()) m.ID = base::NewUUID();
  m.CreatedAt = m.UpdatedAt = base::SystemClock().Now();
  std::string now = FormatTime(m.CreatedAt);
  auto r = db_.Exec(ctx,
                    "INSERT INTO local_models (id, user_id, name, model_path, mmproj_path, "
                    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    m.ID, m.UserID, m.Name, m.ModelPath, m.MmprojPath, now, now);
  if (!r) return base::Fail(r.error());
  return m;
}

// Leaves created_at alone and reads the row back, so the result has the stored creation time
// instead of the caller's value.
Result<LocalModel> Store::UpdateLocalModel(const Context& ctx, LocalModel m) {
  if (auto st = CheckLocalModel(m); !st) return base::Fail(st.error());
  auto r = internal::ExpectChange(db_.Exec(
      ctx,
      "UPDATE local_models SET name = ?, model_path = ?, mmproj_path = ?, updated_at = ? "
      "WHERE user_id = ? AND id = ?",
      m.Name, m.ModelPath, m.MmprojPath, FormatTime(base::SystemClock().Now()), m.UserID, m.ID));
  if (!r) return base::Fail(r.error());
  return GetLocalModel(ctx, m.UserID, m.ID);
}

// Removes the row only; the model files it points to stay on disk.
Status Store::DeleteLocalModel(const Context& ctx, int64_t user_id, const std::string& id) {
  return internal::ExpectChange(
      db_.Exec(ctx, "DELETE FROM local_models WHERE user_id = ? AND id = ?", user_id, id));
}

// ---- Remote connections

namespace {

// Selects the length of the secret instead of the secret, so listing connections needs no key and
// does not load the encrypted bytes. Because of that expression the list cannot serve an INSERT,
// which names its columns itself.
constexpr std::string_view kConnectionColumns =
    "id, user_id, name, provider, config_json, length(secret_enc), status, created_at, updated_at";

// Takes the columns in the order of kConnectionColumns. The config column is JSON text and is
// unpacked field by field after the scan.
RemoteConnection ScanRemoteConnection(const db::RowReader& row) {
  RemoteConnection c;
  std::string config, created, updated;
  int64_t secret_len = 0;
  row.Scan(c.ID, c.UserID, c.Name, c.Provider, config, secret_len, c.Status, created, updated);
  c.HasSecret = secret_len > 0;
  c.CreatedAt = ParseTimeOrZero(created);
  c.UpdatedAt = ParseTimeOrZero(updated);
  if (!config.empty()) {
    // Text that does not parse, or is not an object, leaves Config at its defaults, and the
    // connection is still returned so that one bad row does not fail a list.
    if (auto j = base::ParseJson(config); j && j->is_object()) {
      RemoteConfig& rc = c.Config;
      // Pairs each key with the field it fills. The keys must equal those written by
      // ToJson(RemoteConfig), or a saved value is lost on reading, so a new setting has to be
      // added in both places.
      for (auto [key, field] : {std::pair{"host", &rc.Host},
                                {"username", &rc.Username},
                                {"base_path", &rc.BasePath},
                                {"auth_method", &rc.AuthMethod},
                                {"account_email", &rc.AccountEmail},
                                {"tenant", &rc.Tenant},
                                {"site_url", &rc.SiteURL},
                                {"drive_id", &rc.DriveID}}) {
        *field = base::GetString(*j, key);
      }
      // Handled apart from the table because it is a number. Only a JSON integer is accepted: 22
      // is taken, while "22" in quotes or 22.5 leaves Port at 0.
      if (auto it = j->find("port"); it != j->end() && it->is_number_integer()) {
        rc.Port = it->get<int64_t>();
      }
    }
  }
  return c;
}

}  // namespace

Result<std::vector<RemoteConnection>> Store::ListRemoteConnections(const Context& ctx,
                                                                   int64_t user_id) {
  return internal::ListRows<RemoteConnection>(
      db_.Query(ctx,
                fmt::format("SELECT {} FROM remote_connections WHERE user_id = ? "
                            "ORDER BY datetime(created_at), id",
                            kConnectionColumns),
                user_id),
      ScanRemoteConnection);
}

Result<RemoteConnection> Store::GetRemoteConnection(const Context& ctx, int64_t user_id,
                                                    const std::string& id) {
  auto row =
      db_.QueryRow(ctx,
                   fmt::format("SELECT {} FROM remote_connections WHERE user_id = ? AND id = ?",
                               kConnectionColumns),
                   user_id, id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return ScanRemoteConnection(*row);
}

namespace {

// Gives the raw encrypted bytes, without the marker and base64 used for API keys, because
// secret_enc is bound as a blob. No secret and an empty secret both give an empty result and need
// no key; UpdateRemoteConnection tells them apart before calling.
Result<std::string> EncryptSecret(const std::string& key, const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::string();
  if (key.empty()) return base::Fail(kNoKey);
  return secret::Encrypt(key, *s);
}

}  // namespace

// The secret is a separate argument because RemoteConnection only records whether one exists. It
// is sealed before the INSERT, so a missing key fails without leaving a row.
Result<RemoteConnection> Store::InsertRemoteConnection(const Context& ctx, RemoteConnection c,
                                                       const std::optional<std::string>& secret) {
  if (internal::Blank(c.Name)) return base::Fail("connection name required");
  if (internal::Blank(c.Provider)) return base::Fail("connection provider required");
  if (c.ID.empty()) c.ID = base::NewUUID();
  if (c.Status.empty()) c.Status = "unknown";
  c.CreatedAt = c.UpdatedAt = base::SystemClock().Now();
  auto sealed = EncryptSecret(secret_key_, secret);
  if (!sealed) return base::Fail(sealed.error());
  std::string now = FormatTime(c.CreatedAt);
  auto r =
      db_.Exec(ctx,
               "INSERT INTO remote_connections (id, user_id, name, provider, config_json, "
               "secret_enc, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               c.ID, c.UserID, c.Name, c.Provider, base::DumpJson(ToJson(c.Config)),
               db::Blob{*sealed}, c.Status, now, now);
  if (!r) return base::Fail(r.error());
  // The record is returned without being read back, so the flag is set here by the rule the scan
  // uses: a stored length above zero.
  c.HasSecret = !sealed->empty();
  return c;
}

// The optional has three meanings: no value keeps the stored secret, an empty string clears it,
// and other text replaces it. c.HasSecret is ignored on input and comes back computed from the
// row.
Result<RemoteConnection> Store::UpdateRemoteConnection(const Context& ctx, RemoteConnection c,
                                                       const std::optional<std::string>& secret) {
  if (internal::Blank(c.Name)) return base::Fail("connection name required");
  std::string now = FormatTime(base::SystemClock().Now());
  std::string config = base::DumpJson(ToJson(c.Config));
  Result<int64_t> r = 0;
  if (secret) {
    auto sealed = EncryptSecret(secret_key_, secret);
    if (!sealed) return base::Fail(sealed.error());
    r = db_.Exec(ctx,
                 "UPDATE remote_connections SET name = ?, provider = ?, config_json = ?, "
                 "secret_enc = ?, status = ?, updated_at = ? WHERE user_id = ? AND id = ?",
                 c.Name, c.Provider, config, db::Blob{*sealed}, c.Status, now, c.UserID, c.ID);
  } else {
    // Leaves secret_enc out of the statement, so the stored bytes survive and the update works
    // even when no secret key is set.
    r = db_.Exec(ctx,
                 "UPDATE remote_connections SET name = ?, provider = ?, config_json = ?, "
                 "status = ?, updated_at = ? WHERE user_id = ? AND id = ?",
                 c.Name, c.Provider, config, c.Status, now, c.UserID, c.ID);
  }
  if (auto st = internal::ExpectChange(r); !st) return base::Fail(st.error());
  return GetRemoteConnection(ctx, c.UserID, c.ID);
}

Status Store::DeleteRemoteConnection(const Context& ctx, int64_t user_id, const std::string& id) {
  return internal::ExpectChange(
      db_.Exec(ctx, "DELETE FROM remote_connections WHERE user_id = ? AND id = ?", user_id, id));
}

// Uses Done rather than ExpectChange, so setting the status of a connection that no longer exists
// succeeds and changes nothing.
Status Store::SetRemoteConnectionStatus(const Context& ctx, int64_t user_id, const std::string& id,
                                        std::string_view status) {
  return internal::Done(db_.Exec(
      ctx, "UPDATE remote_connections SET status = ?, updated_at = ? WHERE user_id = ? AND id = ?",
      status, FormatTime(base::SystemClock().Now()), user_id, id));
}

// An empty string means the connection exists but has no secret, while a missing connection is an
// error. Unlike ScanEndpoint, a secret that cannot be opened is returned as an error, so the
// caller does not go on without it.
Result<std::string> Store::GetRemoteSecret(const Context& ctx, int64_t user_id,
                                           const std::string& id) {
  auto row = db_.QueryRow(
      ctx, "SELECT secret_enc FROM remote_connections WHERE user_id = ? AND id = ?", user_id, id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  std::string stored = row->Text(0);
  // Tested before the key, so a connection without a secret can be used when no key is set.
  if (stored.empty()) return std::string();
  if (secret_key_.empty()) return base::Fail(kNoKey);
  return secret::Decrypt(secret_key_, stored);
}

// ---- JSON forms

base::OrderedJson ToJson(const RemoteEndpoint& e) {
  // api_key is the readable key, not the sealed text, so the result must be handled as a
  // credential. It is empty if the key could not be opened.
  return {{"id", e.ID},
          {"user_id", e.UserID},
          {"name", e.Name},
          {"protocol", e.Protocol},
          {"base_url", e.BaseURL},
          {"api_path", e.APIPath},
          {"api_key", e.APIKey},
          {"created_at", JsonTime(e.CreatedAt)},
          {"updated_at", JsonTime(e.UpdatedAt)}};
}

base::OrderedJson ToJson(const RemoteModel& m) {
  return {{"endpoint_id", m.EndpointID},   {"model_id", m.ModelID},
          {"display_name", m.DisplayName}, {"vision", m.Vision},
          {"reasoning", m.Reasoning},      {"tools", m.Tools},
          {"enabled", m.Enabled}};
}

// The two records are nested instead of merged, so each keeps the same form as when it is sent
// alone.
base::OrderedJson ToJson(const RemoteModelWithEndpoint& m) {
  return {{"endpoint", ToJson(m.Endpoint)}, {"model", ToJson(m.Model)}};
}

base::OrderedJson ToJson(const LocalModel& m) {
  return {{"id", m.ID},
          {"user_id", m.UserID},
          {"name", m.Name},
          {"model_path", m.ModelPath},
          {"mmproj_path", m.MmprojPath},
          {"created_at", JsonTime(m.CreatedAt)},
          {"updated_at", JsonTime(m.UpdatedAt)}};
}

// Also produces the text stored in config_json, so its keys are a storage format: renaming one
// makes rows already saved lose that value when read.
base::OrderedJson ToJson(const RemoteConfig& c) {
  // Starts as an object because a default value is null, and a config with no fields set would
  // then be stored as null instead of {}.
  base::OrderedJson j = base::OrderedJson::object();
  auto put = [&](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = v;
  };
  put("host", c.Host);
  // Zero stands for no port, and the scan leaves Port at 0 when the key is absent, so leaving it
  // out loses nothing. Host "h" with port 22 gives {"host":"h","port":22}.
  if (c.Port != 0) j["port"] = c.Port;
  put("username", c.Username);
  put("base_path", c.BasePath);
  put("auth_method", c.AuthMethod);
  put("account_email", c.AccountEmail);
  put("tenant", c.Tenant);
  put("site_url", c.SiteURL);
  put("drive_id", c.DriveID);
  return j;
}

// Shows whether a secret is stored but not the secret, which is available only through
// GetRemoteSecret.
base::OrderedJson ToJson(const RemoteConnection& c) {
  return {{"id", c.ID},
          {"user_id", c.UserID},
          {"name", c.Name},
          {"provider", c.Provider},
          {"config", ToJson(c.Config)},
          {"has_secret", c.HasSecret},
          {"status", c.Status},
          {"created_at", JsonTime(c.CreatedAt)},
          {"updated_at", JsonTime(c.UpdatedAt)}};
}

}  // namespace velisk::store
