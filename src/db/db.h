// The application database: one SQLite file on one connection.
//
// DB owns a single sqlite3 connection. Every statement from every thread is
// serialised on it: a caller waits for the connection (giving up when its
// context ends), a transaction holds it from Begin to Commit or Rollback, and
// a Rows holds it until it is read to the end or destroyed.
//
//   auto db = db::DB::Open(ctx, dir + "/velisk.db");      // schema + migrations
//   (*db)->Exec(ctx, "UPDATE t SET a=? WHERE id=?", 5, id);
//   auto rows = (*db)->Query(ctx, "SELECT id, name FROM t WHERE user_id=?", user);
//   while (rows->Next()) { rows->Scan(id, name); }
//   if (!rows->Ok()) return Fail(rows->Err());
//
//   auto tx = (*db)->Begin(ctx);          // statements go through tx, never db
//   auto stmt = tx->Prepare("INSERT INTO t (a) VALUES (?)");
//   for (...) stmt->Exec(a);
//   tx->Commit();                          // a Tx not committed rolls back
//
// Parameters are always bound: bool as 1/0, integers as 64-bit, strings as
// text, Blob as a blob, nullptr as NULL. A thread that already holds the
// connection (an open Tx or Rows) and asks the DB for it again gets
// ErrConnBusy instead of waiting for itself forever.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace velisk::db {

using base::Context;
using base::Error;
using base::Result;
using base::Status;

// A single-row query found no row.
extern const Error ErrNoRows;  // "sql: no rows in result set"
// The calling thread already holds the connection through a Tx or Rows.
extern const Error ErrConnBusy;  // "sql: connection held by this thread"

// SQLite's result code, carried as the payload of every SQLite error.
struct SqliteCode {
  int code = 0;      // primary code (SQLITE_CONSTRAINT, ...)
  int extended = 0;  // extended code (SQLITE_CONSTRAINT_UNIQUE, ...)
};
// True when err is an SQLite error with this primary code.
bool IsCode(const Error& err, int primary);
// True when err is a UNIQUE or PRIMARY KEY constraint failure.
bool IsUniqueViolation(const Error& err);

// Bytes bound or read as a BLOB.
struct Blob {
  std::string_view bytes;
};

// One bound parameter.
class Arg {
 public:
  Arg(std::nullptr_t) {}
  Arg(bool b) : v_(int64_t{b ? 1 : 0}) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Arg(T i)
      : v_(static_cast<int64_t>(i)) {}
  Arg(double d) : v_(d) {}
  Arg(const char* s) : v_(std::string_view(s)) {}
  Arg(std::string_view s) : v_(s) {}
  Arg(const std::string& s) : v_(std::string_view(s)) {}
  Arg(Blob b) : v_(b) {}
  Arg(std::string&&) = delete;  // would dangle

  const auto& value() const { return v_; }

 private:
  std::variant<std::monostate, int64_t, double, std::string_view, Blob> v_;
};

// Read access to the current row of a query. Rows (a live statement) and
// Row (a copied single row) both offer it, so one reader serves both.
class RowReader {
 public:
  virtual ~RowReader() = default;
  virtual int Columns() const = 0;
  virtual bool IsNull(int col) const = 0;
  virtual int64_t Int(int col) const = 0;
  virtual double Double(int col) const = 0;
  // Text or blob bytes; NULL reads as empty.
  virtual std::string Text(int col) const = 0;
  bool Bool(int col) const { return Int(col) != 0; }

  // Reads the columns from the first on into the given variables, in order.
  // Supported: int64_t, int, bool, double, std::string.
  template <class... T>
  void Scan(T&... out) const {
    int col = 0;
    (ScanOne(col++, out), ...);
  }

 private:
  void ScanOne(int col, int64_t& v) const { v = Int(col); }
  void ScanOne(int col, int& v) const { v = static_cast<int>(Int(col)); }
  void ScanOne(int col, bool& v) const { v = Bool(col); }
  void ScanOne(int col, double& v) const { v = Double(col); }
  void ScanOne(int col, std::string& v) const { v = Text(col); }
};

class DB;
class Conn;

// Exclusive use of the connection, released on destruction.
class Lease {
 public:
  Lease() = default;
  explicit Lease(DB* db) : db_(db) {}
  Lease(Lease&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Lease& operator=(Lease&& o) noexcept;
  ~Lease() { Release(); }
  void Release();
  bool held() const { return db_ != nullptr; }

 private:
  DB* db_ = nullptr;
};

// A query's rows. Holds the connection (when it owns a lease) or the
// statement of a transaction until it reaches the end, fails or is destroyed.
class Rows : public RowReader {
 public:
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) = delete;
  ~Rows() override;

  // Steps to the next row; false at the end or on an error (see Err).
  bool Next();
  bool Ok() const { return !err_; }
  const Error& Err() const { return *err_; }
  // Finishes early and releases the connection.
  void Close();

  int Columns() const override;
  bool IsNull(int col) const override;
  int64_t Int(int col) const override;
  double Double(int col) const override;
  std::string Text(int col) const override;

 private:
  friend class Conn;
  Rows(Conn* conn, sqlite3_stmt* stmt, bool cached, const Context& ctx, Lease lease);
  Conn* conn_;
  sqlite3_stmt* stmt_;
  bool cached_;
  Context ctx_;
  Lease lease_;
  std::optional<Error> err_;
};

// A single row copied out of its statement; holds no connection.
class Row : public RowReader {
 public:
  using Value = std::variant<std::monostate, int64_t, double, std::string>;
  explicit Row(std::vector<Value> values) : values_(std::move(values)) {}
  int Columns() const override { return static_cast<int>(values_.size()); }
  bool IsNull(int col) const override;
  int64_t Int(int col) const override;
  double Double(int col) const override;
  std::string Text(int col) const override;

 private:
  std::vector<Value> values_;
};

// The raw connection with its statement cache. Used only while leased.
class Conn {
 public:
  explicit Conn(sqlite3* handle) : handle_(handle) {}
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  Result<int64_t> Exec(const Context& ctx, std::string_view sql, std::span<const Arg> args);
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::span<const Arg> args,
                     Lease lease);
  Result<Row> QueryRow(const Context& ctx, std::string_view sql, std::span<const Arg> args);
  // Runs several statements separated by semicolons, without parameters.
  Status ExecScript(const Context& ctx, std::string_view sql);
  sqlite3* handle() const { return handle_; }

  // Statement cache: a statement in use is never handed out twice.
  Result<sqlite3_stmt*> Acquire(std::string_view sql, bool& cached);
  void Return(sqlite3_stmt* stmt, bool cached);
  Error LastError(int rc) const;
  Error StepError(int rc, const Context& ctx) const;
  Status Bind(sqlite3_stmt* stmt, std::span<const Arg> args) const;
  // Installs ctx as the interrupt source of the statements run next.
  void Watch(const Context* ctx);

 private:
  struct Cached {
    sqlite3_stmt* stmt;
    bool in_use;
  };
  sqlite3* handle_;
  std::unordered_map<std::string, Cached> cache_;
};

// A statement prepared on a transaction; lives no longer than the Tx.
class Stmt {
 public:
  ~Stmt();
  Stmt(Stmt&& o) noexcept;
  Stmt& operator=(Stmt&&) = delete;

  template <class... A>
  Result<int64_t> Exec(const A&... args) {
    const Arg list[] = {Arg(args)..., Arg(nullptr)};
    return ExecArgs(std::span<const Arg>(list, sizeof...(A)));
  }
  Result<int64_t> ExecArgs(std::span<const Arg> args);
  void Close();

 private:
  friend class Tx;
  Stmt(Conn* conn, sqlite3_stmt* stmt, bool cached, Context ctx)
      : conn_(conn), stmt_(stmt), cached_(cached), ctx_(std::move(ctx)) {}
  Conn* conn_;
  sqlite3_stmt* stmt_;
  bool cached_;
  Context ctx_;
};

// A transaction holding the connection. Destroying it uncommitted rolls back.
class Tx {
 public:
  Tx(Tx&& o) noexcept;
  Tx& operator=(Tx&&) = delete;
  ~Tx();

  template <class... A>
  Result<int64_t> Exec(std::string_view sql, const A&... args) {
    const Arg list[] = {Arg(args)..., Arg(nullptr)};
    return ExecArgs(sql, std::span<const Arg>(list, sizeof...(A)));
  }
  template <class... A>
  Result<Rows> Query(std::string_view sql, const A&... args) {
    const Arg list[] = {Arg(args)..., Arg(nullptr)};
    return QueryArgs(sql, std::span<const Arg>(list, sizeof...(A)));
  }
  template <class... A>
  Result<Row> QueryRow(std::string_view sql, const A&... args) {
    const Arg list[] = {Arg(args)..., Arg(nullptr)};
    return QueryRowArgs(sql, std::span<const Arg>(list, sizeof...(A)));
  }
  Result<int64_t> ExecArgs(std::string_view sql, std::span<const Arg> args);
  Result<Rows> QueryArgs(std::string_view sql, std::span<const Arg> args);
  Result<Row> QueryRowArgs(std::string_view sql, std::span<const Arg> args);
  Result<Stmt> Prepare(std::string_view sql);

  Status Commit();
  // Rolls back; after a commit or an earlier roll-back it does nothing.
  Status Rollback();

 private:
  friend class DB;
  Tx(Conn* conn, Context ctx, Lease lease)
      : conn_(conn), ctx_(std::move(ctx)), lease_(std::move(lease)) {}
  Status Done();  // checks the transaction is still open
  Conn* conn_;
  Context ctx_;
  Lease lease_;
  bool done_ = false;
};

class DB {
 public:
  // Opens (creating when absent) the database at path, applies the schema and
  // runs the migrations. Several processes may open one file at once, a new
  // one too: WAL, a 5 s busy time-out, and the schema made once under a write
  // lock (its version recorded in the file) let them all in. Errors: "ping: ..." when the file
  // cannot be opened, "apply schema: ..." when the schema fails (e.g. not a database).
  static Result<std::unique_ptr<DB>> Open(const Context& ctx, const std::string& path);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  const std::string& Path() const { return path_; }
  // Does nothing; kept for callers that flush explicitly.
  Status Persist() { return base::Ok(); }
  // Checks the connection answers.
  Status Ping(const Context& ctx);
  // Closes the connection; later calls fail.
  void Close();

  template <class... A>
  Result<int64_t> Exec(const Context& ctx, std::string_view sql, const A&... args) {
    const Arg list[] = {Arg(args)..., Arg(nullptr)};
    return ExecArgs(ctx, sql, std::span<const Arg>(list, sizeof...(A)));
  }
  template <class... A>
  Result<Rows> Query(const Context& ctx, std::string_view sql, const A&... args) {
    const Arg list[] = {Arg(args)..., Arg(nullptr)};
    return QueryArgs(ctx, sql, std::span<const Arg>(list, sizeof...(A)));
  }
  // A missing row is ErrNoRows.
  template <class... A>
  Result<Row> QueryRow(const Context& ctx, std::string_view sql, const A&... args) {
    const Arg list[] = {Arg(args)..., Arg(nullptr)};
    return QueryRowArgs(ctx, sql, std::span<const Arg>(list, sizeof...(A)));
  }
  Result<int64_t> ExecArgs(const Context& ctx, std::string_view sql, std::span<const Arg> args);
  Result<Rows> QueryArgs(const Context& ctx, std::string_view sql, std::span<const Arg> args);
  Result<Row> QueryRowArgs(const Context& ctx, std::string_view sql, std::span<const Arg> args);

  // Begins a transaction (BEGIN IMMEDIATE) that holds the connection.
  Result<Tx> Begin(const Context& ctx);

 private:
  friend class Lease;
  DB(std::string path, sqlite3* handle);
  // Waits for the connection until ctx ends.
  Result<Lease> Acquire(const Context& ctx);
  void ReleaseLease();
  // Settings, then the schema and migrations in one write transaction,
  // skipped when the file records this schema's version.
  Status ApplySchema(const Context& ctx);
  // The migrations, inside ApplySchema's transaction.
  void Migrate(const Context& ctx);

  std::string path_;
  std::unique_ptr<Conn> conn_;

  std::mutex conn_mu_;  // guards busy_ and owner_
  std::condition_variable conn_free_;
  bool busy_ = false;
  std::thread::id owner_;
};

// The schema script and the migration list, exposed for tests.
std::string_view SchemaScript();
std::span<const std::string_view> Migrations();

}  // namespace velisk::db
