/*
 * Runs SQL on a single SQLite connection that has one holder at a time. DB::Acquire hands out a
 * Lease; a plain call holds it until it returns, a Rows until it is closed or read to its end, a
 * Tx until commit or rollback. Conn prepares, caches, binds and steps the statements, and a
 * progress handler interrupts a step once its context is done. Rows, Stmt and Tx point to the Conn
 * without owning it. Opening a DB prepares the file, opens the handle and applies the schema, in
 * that order.
 */
#include "db/db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "base/file.h"
#include "base/log.h"

namespace velisk::db {

const Error ErrNoRows = Error::Fixed("sql: no rows in result set");
const Error ErrConnBusy = Error::Fixed("sql: connection held by this thread");

namespace {

Error SqliteError(sqlite3* h, int rc) {
  int ext = h ? sqlite3_extended_errcode(h) : rc;
  std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
  // The handle reports on its most recent failed call; when its primary code (the low byte)
  // differs from rc, it speaks of another error and rc is used instead. For example, 2067 (unique
  // constraint) has the low byte 19 (constraint).
  if ((ext & 0xff) != (rc & 0xff)) ext = rc;
  return Error::WithPayload(msg, SqliteCode{rc & 0xff, ext});
}

// Called by SQLite every few hundred VM steps; a non-zero return interrupts.
int ProgressHandler(void* arg) {
  const auto* ctx = static_cast<const Context*>(arg);
  return ctx != nullptr && ctx->Done() ? 1 : 0;
}

}  // namespace

bool IsCode(const Error& err, int primary) {
  const SqliteCode* c = err.As<SqliteCode>();
  return c != nullptr && c->code == primary;
}

bool IsUniqueViolation(const Error& err) {
  const SqliteCode* c = err.As<SqliteCode>();
  return c != nullptr && (c->extended == SQLITE_CONSTRAINT_UNIQUE ||
                          c->extended == SQLITE_CONSTRAINT_PRIMARYKEY);
}

// ---- Lease

Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    // The lease held so far is given back first, or its connection would stay busy for ever. The
    // source is then emptied, so that only one object releases the new one.
    Release();
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

void Lease::Release() {
  // db_ is cleared before the call, so a second Release does nothing.
  if (db_ != nullptr) std::exchange(db_, nullptr)->ReleaseLease();
}

// ---- Conn

Conn::~Conn() {
  // The statements go first: sqlite3_close_v2 keeps a connection alive while it still has
  // statements that are not finalized.
  for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
  sqlite3_close_v2(handle_);
}

Error Conn::LastError(int rc) const { return SqliteError(handle_, rc); }

Error Conn::StepError(int rc, const Context& ctx) const {
  // An interrupt normally comes from ProgressHandler, so the caller gets the context's own error
  // instead of SQLite's "interrupted".
  if ((rc & 0xff) == SQLITE_INTERRUPT) {
    if (auto e = ctx.Err()) return *e;
  }
  return LastError(rc);
}

void Conn::Watch(const Context* ctx) {
  // Checks ctx about every 200 VM instructions, or removes the handler when ctx is null. SQLite
  // keeps the bare pointer, so callers remove it right after stepping, before the context can go
  // away.
  sqlite3_progress_handler(handle_, ctx ? 200 : 0, ctx ? ProgressHandler : nullptr,
                           const_cast<Context*>(ctx));
}

Result<sqlite3_stmt*> Conn::Acquire(std::string_view sql, bool& cached) {
  // An idle statement with the same text is reused. If that one is still in use, as when a query
  // runs inside a loop over the same query, a second is prepared outside the cache. The caller
  // must hand the resulting cached flag back to Return.
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end() && !it->second.in_use) {
    it->second.in_use = true;
    cached = true;
    return it->second.stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return base::Fail(LastError(rc));
  // SQLite reports success with a null statement when the text is empty or only a comment.
  if (stmt == nullptr) return base::Fail("sql: empty statement");
  // Only the first statement for a text enters the cache; a second one is finalized when it is
  // returned.
  cached = it == cache_.end();
  if (cached) cache_.emplace(std::string(sql), Cached{stmt, true});
  return stmt;
}

void Conn::Return(sqlite3_stmt* stmt, bool cached) {
  if (stmt == nullptr) return;
  if (!cached) {
    sqlite3_finalize(stmt);
    return;
  }
  // The reset ends the statement's hold on the database, and clearing the bindings keeps old
  // values from reaching its next user.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (auto& [sql, c] : cache_) {
    if (c.stmt == stmt) {
      c.in_use = false;
      return;
    }
  }
}

Status Conn::Bind(sqlite3_stmt* stmt, std::span<const Arg> args) const {
  int want = sqlite3_bind_parameter_count(stmt);
  // SQLite would treat unbound parameters as NULL, so a wrong count is made an error here.
  if (want != static_cast<int>(args.size())) {
    return base::Failf("sql: expected {} arguments, got {}", want, args.size());
  }
  for (int i = 0; i < want; ++i) {
    int rc = std::visit(
        [&](const auto& v) -> int {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            // SQLite numbers parameters from 1, hence i + 1 throughout.
            return sqlite3_bind_null(stmt, i + 1);
          } else if constexpr (std::is_same_v<V, int64_t>) {
            return sqlite3_bind_int64(stmt, i + 1, v);
          } else if constexpr (std::is_same_v<V, double>) {
            return sqlite3_bind_double(stmt, i + 1, v);
          } else if constexpr (std::is_same_v<V, std::string_view>) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes. That is needed because a Rows is
            // stepped after Query has returned, when the caller's text may be gone.
            return sqlite3_bind_text64(stmt, i + 1, v.data(), v.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
          } else {
            // A zero-length blob must still be a blob, not NULL.
            return v.bytes.empty() ? sqlite3_bind_zeroblob(stmt, i + 1, 0)
                                   : sqlite3_bind_blob64(stmt, i + 1, v.bytes.data(),
                                                         v.bytes.size(), SQLITE_TRANSIENT);
          }
        },
        args[i].value());
    if (rc != SQLITE_OK) return base::Fail(LastError(rc));
  }
  return base::Ok();
}

Result<int64_t> Conn::Exec(const Context& ctx, std::string_view sql, std::span<const Arg> args) {
  if (auto e = ctx.Err()) return base::Fail(*e);
  bool cached = false;
  auto stmt = Acquire(sql, cached);
  if (!stmt) return base::Fail(stmt.error());
  if (auto st = Bind(*stmt, args); !st) {
    Return(*stmt, cached);
    return base::Fail(st.error());
  }
  Watch(&ctx);
  int rc;
  while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
  }
  Watch(nullptr);
  // SQLite updates this count only for INSERT, UPDATE and DELETE; after BEGIN, for instance, it is
  // still that of an earlier statement.
  Result<int64_t> out = sqlite3_changes64(handle_);
  // The error is taken from the handle before Return makes further calls on it.
  if (rc != SQLITE_DONE) out = base::Fail(StepError(rc, ctx));
  Return(*stmt, cached);
  return out;
}

Status Conn::ExecScript(const Context& ctx, std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  std::string text(sql);
  Watch(&ctx);
  char* msg = nullptr;
  // Execution stops at the first failing statement. Earlier ones stay in effect unless a
  // surrounding transaction is rolled back.
  int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &msg);
  Watch(nullptr);
  if (rc != SQLITE_OK) {
    Error err = (rc & 0xff) == SQLITE_INTERRUPT && ctx.Err()
                    ? *ctx.Err()
                    : Error::WithPayload(msg ? msg : sqlite3_errstr(rc),
                                         SqliteCode{rc & 0xff, sqlite3_extended_errcode(handle_)});
    // The message was allocated by SQLite, so it is freed by SQLite, once the error has been built
    // from it.
    sqlite3_free(msg);
    return base::Fail(err);
  }
  return base::Ok();
}

Result<Rows> Conn::Query(const Context& ctx, std::string_view sql, std::span<const Arg> args,
                         Lease lease) {
  if (auto e = ctx.Err()) return base::Fail(*e);
  bool cached = false;
  auto stmt = Acquire(sql, cached);
  if (!stmt) return base::Fail(stmt.error());
  if (auto st = Bind(*stmt, args); !st) {
    Return(*stmt, cached);
    return base::Fail(st.error());
  }
  // Nothing has been stepped yet: errors while running show up in Next and Err, not here. The
  // lease moves into the Rows, which keeps the connection until Close.
  return Rows(this, *stmt, cached, ctx, std::move(lease));
}

Result<Row> Conn::QueryRow(const Context& ctx, std::string_view sql, std::span<const Arg> args) {
  // The lease is empty because the caller holds the connection for the whole call. The values are
  // copied out, so the Row stays valid after the statement is returned.
  auto rows = Query(ctx, sql, args, Lease());
  if (!rows) return base::Fail(rows.error());
  if (!rows->Next()) {
    // Next returns false both at the end and on failure; only a clean end becomes ErrNoRows.
    if (!rows->Ok()) return base::Fail(rows->Err());
    return base::Fail(ErrNoRows);
  }
  std::vector<Row::Value> values(rows->Columns());
  for (int i = 0; i < rows->Columns(); ++i) {
    switch (sqlite3_column_type(rows->stmt_, i)) {
      case SQLITE_NULL:
        break;
      case SQLITE_INTEGER:
        values[i] = rows->Int(i);
        break;
      case SQLITE_FLOAT:
        values[i] = rows->Double(i);
        break;
      // Text and blobs are both kept as a string of raw bytes.
      default:
        values[i] = rows->Text(i);
    }
  }
  return Row(std::move(values));
}

// ---- Rows

Rows::Rows(Conn* conn, sqlite3_stmt* stmt, bool cached, const Context& ctx, Lease lease)
    : conn_(conn), stmt_(stmt), cached_(cached), ctx_(ctx), lease_(std::move(lease)) {}

// The source loses its statement, so its destructor cannot return the statement a second time.
Rows::Rows(Rows&& o) noexcept
    : conn_(o.conn_),
      stmt_(std::exchange(o.stmt_, nullptr)),
      cached_(o.cached_),
      ctx_(o.ctx_),
      lease_(std::move(o.lease_)),
      err_(std::move(o.err_)) {}

Rows::~Rows() { Close(); }

void Rows::Close() {
  // The statement goes back while the connection is still held, because Return changes the cache;
  // after the release another thread may be using it.
  if (stmt_ != nullptr) conn_->Return(std::exchange(stmt_, nullptr), cached_);
  lease_.Release();
}

bool Rows::Next() {
  if (stmt_ == nullptr) return false;
  conn_->Watch(&ctx_);
  int rc = sqlite3_step(stmt_);
  conn_->Watch(nullptr);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) err_ = conn_->StepError(rc, ctx_);
  // Closing at the end or on an error frees the connection without waiting for the destructor.
  // err_ stays readable, and later calls return false.
  Close();
  return false;
}

int Rows::Columns() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }
// This and the getters below need a current row, that is, a Next that has just returned true.
bool Rows::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int64_t Rows::Int(int col) const { return sqlite3_column_int64(stmt_, col); }
double Rows::Double(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Rows::Text(int col) const {
  // The blob is fetched before its size, since fetching may convert the value and change its
  // length. A null pointer stands for NULL and for a zero-length value; both give an empty string.
  // Embedded zero bytes are kept.
  const void* p = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// ---- Row

bool Row::IsNull(int col) const { return std::holds_alternative<std::monostate>(values_.at(col)); }

int64_t Row::Int(int col) const {
  // at() throws for a column out of range. The other kinds are converted: 2.9 gives 2, the text
  // "12ab" gives 12, and NULL gives 0.
  const Value& v = values_.at(col);
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

double Row::Double(int col) const {
  const Value& v = values_.at(col);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
  return 0;
}

std::string Row::Text(int col) const {
  const Value& v = values_.at(col);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  // fmt writes the shortest text that reads back as the same double, so 0.1 stays "0.1".
  if (auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
  return {};
}

// ---- Stmt

Stmt::Stmt(Stmt&& o) noexcept
    : conn_(o.conn_), stmt_(std::exchange(o.stmt_, nullptr)), cached_(o.cached_), ctx_(o.ctx_) {}

Stmt::~Stmt() { Close(); }

void Stmt::Close() {
  if (stmt_ != nullptr) conn_->Return(std::exchange(stmt_, nullptr), cached_);
}

Result<int64_t> Stmt::ExecArgs(std::span<const Arg> args) {
  if (stmt_ == nullptr) return base::Fail("sql: statement is closed");
  if (auto e = ctx_.Err()) return base::Fail(*e);
  // SQLite refuses to bind to a statement that has been stepped and not reset, so each run starts
  // from a clean state.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (auto st = conn_->Bind(stmt_, args); !st) return base::Fail(st.error());
  conn_->Watch(&ctx_);
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
  }
  conn_->Watch(nullptr);
  if (rc != SQLITE_DONE) {
    // The error is read before the reset, which is a further call on the same handle.
    Error err = conn_->StepError(rc, ctx_);
    sqlite3_reset(stmt_);
    return base::Fail(err);
  }
  // Resetting now keeps the idle statement from holding the database until its next run.
  sqlite3_reset(stmt_);
  return sqlite3_changes64(conn_->handle());
}

// ---- Tx

Tx::Tx(Tx&& o) noexcept
    : conn_(o.conn_), ctx_(o.ctx_), lease_(std::move(o.lease_)), done_(std::exchange(o.done_, true)) {}

// A transaction that was neither committed nor rolled back is undone here. After a commit, or
// after a move, done_ is true and nothing happens.
Tx::~Tx() { (void)Rollback(); }

Status Tx::Done() {
  if (done_) return base::Fail("sql: transaction has already been committed or rolled back");
  return base::Ok();
}

Result<int64_t> Tx::ExecArgs(std::string_view sql, std::span<const Arg> args) {
  if (auto st = Done(); !st) return base::Fail(st.error());
  return conn_->Exec(ctx_, sql, args);
}

Result<Rows> Tx::QueryArgs(std::string_view sql, std::span<const Arg> args) {
  if (auto st = Done(); !st) return base::Fail(st.error());
  // The lease is empty because the transaction keeps its own, so closing these rows does not free
  // the connection.
  return conn_->Query(ctx_, sql, args, Lease());
}

Result<Row> Tx::QueryRowArgs(std::string_view sql, std::span<const Arg> args) {
  if (auto st = Done(); !st) return base::Fail(st.error());
  return conn_->QueryRow(ctx_, sql, args);
}

Result<Stmt> Tx::Prepare(std::string_view sql) {
  if (auto st = Done(); !st) return base::Fail(st.error());
  bool cached = false;
  auto stmt = conn_->Acquire(sql, cached);
  if (!stmt) return base::Fail(stmt.error());
  // The Stmt holds no lease and must be closed before the transaction ends, since from then on
  // another thread may use the connection and its cache.
  return Stmt(conn_, *stmt, cached, ctx_);
}

Status Tx::Commit() {
  if (auto st = Done(); !st) return st;
  // The commit itself is not cancelled by ctx: the work is done by now.
  auto r = conn_->Exec(base::Background(), "COMMIT", {});
  if (!r) {
    // A failed COMMIT leaves the transaction open; end it.
    (void)conn_->Exec(base::Background(), "ROLLBACK", {});
  }
  // Set after a failed commit too, because the rollback above has ended the transaction; the
  // destructor then has nothing left to do.
  done_ = true;
  lease_.Release();
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

Status Tx::Rollback() {
  if (done_) return base::Ok();
  done_ = true;
  Result<int64_t> r = 0;
  // After some errors, such as a full disk, SQLite may have rolled back by itself. Autocommit is
  // then on again, and a second ROLLBACK would fail.
  if (!sqlite3_get_autocommit(conn_->handle())) {
    // The background context lets the rollback run even when the transaction's own context has
    // been cancelled.
    r = conn_->Exec(base::Background(), "ROLLBACK", {});
  }
  lease_.Release();
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

// ---- DB

DB::DB(std::string path, sqlite3* handle)
    : path_(std::move(path)), conn_(std::make_unique<Conn>(handle)) {}

DB::~DB() { Close(); }

void DB::Close() {
  std::unique_lock lock(conn_mu_);
  // Waits until the lease is given back. A thread that calls this while it still holds a Rows or
  // Tx waits for itself.
  conn_free_.wait(lock, [&] { return !busy_; });
  conn_.reset();
}

Result<Lease> DB::Acquire(const Context& ctx) {
  std::unique_lock lock(conn_mu_);
  // The same thread would wait for itself for ever, for example when it calls DB::Query inside a
  // loop over a Rows, so it gets an error at once.
  if (busy_ && owner_ == std::this_thread::get_id()) return base::Fail(ErrConnBusy);
  while (busy_) {
    if (auto e = ctx.Err()) return base::Fail(*e);
    // The wait is cut into 20 ms slices because cancelling ctx does not signal this condition
    // variable.
    conn_free_.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (auto e = ctx.Err()) return base::Fail(*e);
  // conn_ is null once Close has run, including while this thread was waiting.
  if (!conn_) return base::Fail("sql: database is closed");
  busy_ = true;
  owner_ = std::this_thread::get_id();
  return Lease(this);
}

void DB::ReleaseLease() {
  {
    std::lock_guard lock(conn_mu_);
    busy_ = false;
    owner_ = std::thread::id();
  }
  // Notifying after the unlock lets the woken thread take the mutex straight away.
  conn_free_.notify_one();
}

Result<int64_t> DB::ExecArgs(const Context& ctx, std::string_view sql,
                             std::span<const Arg> args) {
  auto lease = Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  // The lease is a local, so the connection stays held until the result is complete.
  return conn_->Exec(ctx, sql, args);
}

Result<Rows> DB::QueryArgs(const Context& ctx, std::string_view sql, std::span<const Arg> args) {
  auto lease = Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  // The lease outlives this call: the connection stays busy until the Rows is read to its end,
  // closed or destroyed.
  return conn_->Query(ctx, sql, args, std::move(*lease));
}

Result<Row> DB::QueryRowArgs(const Context& ctx, std::string_view sql,
                             std::span<const Arg> args) {
  auto lease = Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  return conn_->QueryRow(ctx, sql, args);
}

Result<Tx> DB::Begin(const Context& ctx) {
  auto lease = Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  // IMMEDIATE takes the write lock at once. A plain BEGIN would take it at the first write, where
  // the transaction can fail as busy after it has already read data.
  if (auto r = conn_->Exec(ctx, "BEGIN IMMEDIATE", {}); !r) return base::Fail(r.error());
  return Tx(conn_.get(), ctx, std::move(*lease));
}

Status DB::Ping(const Context& ctx) {
  auto r = QueryRow(ctx, "SELECT 1");
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

namespace {

// The database holds original values and extracted text: owner-only. SQLite
// gives the -wal and -shm files the mode of the main file.
Status PrepareFile(const std::string& path) {
  // O_EXCL tells a new file from an existing one, and a new file has mode 0600 from its first
  // moment.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::close(fd);
    return base::Ok();
  }
  if (errno != EEXIST) return base::Fail(base::ErrnoError("unable to open database file", errno));
  struct stat st;
  // An existing regular file owned by this user loses its group and other bits: 0644 becomes 0600.
  // Files of other users are left as they are.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
      st.st_uid == ::geteuid()) {
    ::chmod(path.c_str(), st.st_mode & 0700);
  }
  return base::Ok();
}

}  // namespace

Result<std::unique_ptr<DB>> DB::Open(const Context& ctx, const std::string& path) {
  if (auto st = PrepareFile(path); !st) return base::FailWrap("ping", st.error());
  sqlite3* handle = nullptr;
  // With NOMUTEX SQLite does not lock the connection itself; the lease is what keeps threads
  // apart.
  int rc = sqlite3_open_v2(path.c_str(), &handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error err = SqliteError(handle, rc);
    // A failed open usually still yields a handle, which must be closed after its error has been
    // read.
    sqlite3_close_v2(handle);
    return base::FailWrap("ping", err);
  }
  // From here on result codes carry the extended part, which is why comparisons with primary codes
  // mask with 0xff.
  sqlite3_extended_result_codes(handle, 1);
  std::unique_ptr<DB> db(new DB(path, handle));
  if (auto st = db->ApplySchema(ctx); !st) {
    db->Close();
    return base::FailWrap("apply schema", st.error());
  }
  return db;
}

namespace {

// The schema's version as the file records it (PRAGMA user_version): a hash
// of the schema script and the migrations, so that any change to them gives
// another number and a file already brought up to date is left alone. Never
// 0, the number of a file made elsewhere or before versions were recorded.
int32_t SchemaVersion() {
  uint32_t h = 2166136261u;
  auto add = [&](std::string_view text) {
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    // Without a mark between texts, "ab", "c" would hash the same as "a", "bc".
    h = (h ^ 0xff) * 16777619u;  // the end of one text
  };
  add(SchemaScript());
  for (std::string_view stmt : Migrations()) add(stmt);
  // Drops the sign bit and sets the lowest bit, so the result is positive and odd: 0x80000006
  // becomes 7.
  return static_cast<int32_t>(h & 0x7fffffff) | 1;
}

}  // namespace

// Several processes may open one new file at once (the command line beside
// the application, or several commands): each waits for the others instead
// of failing, and only one of them creates or migrates the schema.
Status DB::ApplySchema(const Context& ctx) {
  // The lease is held for the whole run, so the steps below call conn_ directly; going through
  // DB::Exec or Begin would fail with ErrConnBusy.
  auto lease = Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  // The busy time-out first: every later step, the switch to WAL included,
  // then waits for another process's lock rather than failing at once.
  static constexpr std::string_view kPragmas =
      "PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; PRAGMA foreign_keys=1; "
      "PRAGMA synchronous=NORMAL;";
  // This comes before BEGIN because SQLite cannot switch to WAL inside a transaction and ignores a
  // foreign_keys change there.
  if (auto st = conn_->ExecScript(ctx, kPragmas); !st) return st;
  if (auto st = conn_->ExecScript(ctx, "BEGIN IMMEDIATE"); !st) return st;
  // Read again under the write lock: another process may just have done it.
  auto version = conn_->QueryRow(ctx, "PRAGMA user_version", {});
  // On a match nothing has been written, and COMMIT only gives up the write lock. If the version
  // cannot be read, the schema is applied.
  if (version && version->Int(0) == SchemaVersion()) return conn_->ExecScript(ctx, "COMMIT");
  auto st = conn_->ExecScript(ctx, SchemaScript());
  if (st) {
    Migrate(ctx);
    // The version is written in the same transaction as the schema, so a rollback undoes both
    // together.
    st = conn_->ExecScript(ctx, fmt::format("PRAGMA user_version={}", SchemaVersion()));
  }
  if (st) st = conn_->ExecScript(ctx, "COMMIT");
  // Any failed step ends the transaction here, while st still holds the error that caused it.
  if (!st) (void)conn_->ExecScript(ctx, "ROLLBACK");
  return st;
}

void DB::Migrate(const Context& ctx) {
  for (std::string_view stmt : Migrations()) {
    // There is no record for each migration: the whole list runs whenever the version differs. An
    // ordinary failure undoes only its own statement and leaves the transaction open, so the loop
    // can go on.
    auto st = conn_->ExecScript(ctx, stmt);
    if (st) continue;
    // Most statements fail on an up-to-date file; that is their normal outcome.
    const std::string& msg = st.error().message();
    // Only failures other than an existing column or object are logged.
    if (msg.find("duplicate column") == std::string::npos &&
        msg.find("already exists") == std::string::npos) {
      base::log::Debug("db: migration failed", {{"sql", std::string(stmt)}, {"err", msg}});
    }
  }
}

}  // namespace velisk::db
