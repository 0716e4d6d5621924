// The schema of velisk.db and the migrations that bring older files up to it.
//
// Tables are described once as data; the schema script and the "create table
// if missing" migrations (which leave out columns added later) are both made
// from these descriptions.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/db.h"

namespace velisk::db {

namespace {

// Type and default shared by the time columns. SQLite takes an expression as a default only in
// parentheses, and strftime reads 'now' in UTC. The %f part writes seconds with three decimals, so
// 9.12 seconds becomes 09.120; every stamp made here has the same width and sorts as text in time
// order, which the DESC indexes on created_at and updated_at build on. Code that writes such a
// column itself has to keep this form. ALTER TABLE ADD COLUMN refuses a default like this one, so
// a STAMP column cannot be brought in through AddColumn.
#define STAMP "TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))"

// One column as two pieces of SQL text. Both are views that own nothing, so they must point at
// string literals or other text that lives as long as the program.
struct Column {
  // Matched exactly, case included, by AddColumn and by the left-out list of CreateTable.
  std::string_view name;
  // Everything that follows the name in the SQL: type, NOT NULL, default, references. It is used
  // word for word both when the table is created and when the column is added later, so the two
  // ways cannot drift apart.
  std::string_view def;
};

// One table, from which CreateTable, AddColumn and Index each take the part they need. The order
// of columns is the order in a newly created table; in an upgraded file an added column stands at
// the end instead, so queries should name their columns and not count on positions.
struct Table {
  std::string_view name;
  std::vector<Column> columns;
  // Written out even when CreateTable leaves columns out, so a constraint must not mention a
  // column that is left out anywhere.
  std::vector<std::string_view> constraints;  // table constraints after the columns
  // Held without the closing semicolon, which BuildSchema adds. The schema script also runs these
  // against older files, where the table may still lack newer columns, so an index listed here may
  // use only columns that no migration adds. An index on an added column belongs in
  // BuildMigrations after its AddColumn, as idx_documents_output_sha256 does.
  std::vector<std::string_view> indexes;      // full CREATE INDEX statements
};

// Built on the first call and kept until the program ends, so references and views taken from it
// stay valid. The initialisation of a local static is thread-safe, and nothing changes the list
// afterwards.
const std::vector<Table>& Tables() {
  // Referenced tables stand before the tables that refer to them, and the schema script creates
  // them in this order. Changing a definition here affects only tables and columns still to be
  // created: CREATE TABLE IF NOT EXISTS leaves an existing table as it is. A new column therefore
  // needs an entry here and an AddColumn in BuildMigrations, or existing files never get it.
  static const std::vector<Table> tables = {
      {"organizations",
       {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"slug", "TEXT NOT NULL UNIQUE"},
        {"name", "TEXT NOT NULL"},
        {"created_at", STAMP}},
       {},
       {}},
      {"users",
       {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"org_id", "INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE"},
        {"username", "TEXT NOT NULL"},
        {"email", "TEXT"},
        {"role", "TEXT NOT NULL DEFAULT 'member'"},
        {"created_at", STAMP}},
       {"UNIQUE (org_id, username)"},
       {"CREATE INDEX IF NOT EXISTS idx_users_org ON users (org_id)"}},
      {"preferences",
       {{"user_id", "INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE"},
        {"key", "TEXT NOT NULL"},
        {"value", "TEXT NOT NULL"},
        {"updated_at", STAMP}},
       {"PRIMARY KEY (user_id, key)"},
       {}},
      {"documents",
       {{"id", "TEXT PRIMARY KEY"},
        {"user_id", "INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE"},
        {"org_id", "INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE"},
        {"original_name", "TEXT NOT NULL"},
        {"original_path", "TEXT NOT NULL DEFAULT ''"},
        {"anonymized_name", "TEXT NOT NULL DEFAULT ''"},
        {"original_size_bytes", "INTEGER NOT NULL DEFAULT 0"},
        {"output_path", "TEXT NOT NULL"},
        {"mode", "TEXT NOT NULL"},
        {"entity_count", "INTEGER NOT NULL DEFAULT 0"},
        {"image_count", "INTEGER NOT NULL DEFAULT 0"},
        {"model", "TEXT NOT NULL"},
        {"profile_id", "TEXT NOT NULL DEFAULT ''"},
        {"profile_name", "TEXT NOT NULL DEFAULT ''"},
        {"profile_snapshot_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"elapsed_ms", "INTEGER NOT NULL DEFAULT 0"},
        {"output_sha256", "TEXT NOT NULL DEFAULT ''"},
        {"created_at", STAMP},
        {"batch_count", "INTEGER NOT NULL DEFAULT 1"},
        {"batch_paths_json", "TEXT NOT NULL DEFAULT ''"},
        {"column_plan_json", "TEXT NOT NULL DEFAULT ''"}},
       {},
       {"CREATE INDEX IF NOT EXISTS idx_documents_user_created ON documents (user_id, created_at "
        "DESC)",
        "CREATE INDEX IF NOT EXISTS idx_documents_org_created ON documents (org_id, created_at "
        "DESC)"}},
      {"replacements",
       {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"document_id", "TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE"},
        {"entity_type", "TEXT NOT NULL"},
        {"original", "TEXT NOT NULL"},
        {"replacement", "TEXT NOT NULL"},
        {"generator", "TEXT NOT NULL DEFAULT ''"},
        {"kept", "INTEGER NOT NULL DEFAULT 0"},
        {"risk", "INTEGER NOT NULL DEFAULT 0"}},
       {},
       {"CREATE INDEX IF NOT EXISTS idx_replacements_document ON replacements (document_id)"}},
      {"profiles",
       {{"id", "TEXT PRIMARY KEY"},
        {"user_id", "INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE"},
        {"org_id", "INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE"},
        {"name", "TEXT NOT NULL"},
        {"description", "TEXT NOT NULL DEFAULT ''"},
        {"method", "TEXT NOT NULL DEFAULT 'synthetic'"},
        {"is_default", "INTEGER NOT NULL DEFAULT 0"},
        {"method_settings_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"use_original_prompt", "INTEGER NOT NULL DEFAULT 1"},
        {"custom_prompt", "TEXT NOT NULL DEFAULT ''"},
        {"pii_field_mode", "TEXT NOT NULL DEFAULT 'auto'"},
        {"pii_fields_json", "TEXT NOT NULL DEFAULT '[]'"},
        {"numeric_amounts_method", "TEXT NOT NULL DEFAULT 'global'"},
        {"system_message_position", "TEXT NOT NULL DEFAULT 'postfix'"},
        {"system_message_text", "TEXT NOT NULL DEFAULT ''"},
        {"user_prompt_position", "TEXT NOT NULL DEFAULT 'postfix'"},
        {"user_prompt_text", "TEXT NOT NULL DEFAULT ''"},
        {"use_dictionary", "INTEGER NOT NULL DEFAULT 0"},
        {"dictionary_timing", "TEXT NOT NULL DEFAULT 'after'"},
        {"created_at", STAMP},
        {"updated_at", STAMP}},
       {"UNIQUE (user_id, name)"},
       {"CREATE INDEX IF NOT EXISTS idx_profiles_user ON profiles (user_id, updated_at DESC)",
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_profiles_default_user ON profiles (user_id) WHERE "
        "is_default = 1"}},
      {"profile_replacements",
       {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"profile_id", "TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE"},
        {"ord", "INTEGER NOT NULL"},
        {"from_value", "TEXT NOT NULL"},
        {"to_value", "TEXT NOT NULL"},
        {"timing", "TEXT NOT NULL DEFAULT 'before'"},
        {"enabled", "INTEGER NOT NULL DEFAULT 1"},
        {"created_at", STAMP},
        {"updated_at", STAMP}},
       {},
       {"CREATE INDEX IF NOT EXISTS idx_profile_replacements_profile_ord ON profile_replacements "
        "(profile_id, ord, id)"}},
      {"dictionaries",
       {{"id", "TEXT PRIMARY KEY"},
        {"user_id", "INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE"},
        {"org_id", "INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE"},
        {"name", "TEXT NOT NULL"},
        {"is_default", "INTEGER NOT NULL DEFAULT 0"},
        {"created_at", STAMP},
        {"updated_at", STAMP}},
       {"UNIQUE (user_id, name)"},
       {"CREATE INDEX IF NOT EXISTS idx_dictionaries_user ON dictionaries (user_id, updated_at "
        "DESC)"}},
      {"profile_dictionaries",
       {{"profile_id", "TEXT NOT NULL REFERENCES profiles(id) ON DELETE CASCADE"},
        {"dictionary_id", "TEXT NOT NULL REFERENCES dictionaries(id) ON DELETE CASCADE"},
        {"is_primary", "INTEGER NOT NULL DEFAULT 1"},
        {"created_at", STAMP}},
       {"PRIMARY KEY (profile_id, dictionary_id)"},
       {"CREATE INDEX IF NOT EXISTS idx_profile_dictionaries_dictionary ON profile_dictionaries "
        "(dictionary_id)"}},
      {"dictionary_entries",
       {{"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"dictionary_id", "TEXT NOT NULL REFERENCES dictionaries(id) ON DELETE CASCADE"},
        {"original", "TEXT NOT NULL"},
        {"replacement", "TEXT NOT NULL"},
        {"source_document_id", "TEXT NOT NULL DEFAULT ''"},
        {"source_file", "TEXT NOT NULL DEFAULT ''"},
        {"created_at", STAMP},
        {"updated_at", STAMP}},
       {"UNIQUE (dictionary_id, original)"},
       {"CREATE INDEX IF NOT EXISTS idx_dictionary_entries_dictionary ON dictionary_entries "
        "(dictionary_id, original)"}},
      {"pii_field_catalog",
       {{"id", "TEXT PRIMARY KEY"},
        {"org_id", "INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE"},
        {"label", "TEXT NOT NULL"},
        {"type", "TEXT NOT NULL"},
        {"locale", "TEXT NOT NULL DEFAULT ''"},
        {"description", "TEXT NOT NULL DEFAULT ''"},
        {"is_system", "INTEGER NOT NULL DEFAULT 0"},
        {"sort_order", "INTEGER NOT NULL DEFAULT 0"},
        {"created_at", STAMP},
        {"updated_at", STAMP}},
       {"UNIQUE (org_id, id)"},
       {"CREATE INDEX IF NOT EXISTS idx_pii_field_catalog_org ON pii_field_catalog (org_id, "
        "sort_order, id)"}},
      {"remote_endpoints",
       {{"id", "TEXT PRIMARY KEY"},
        {"user_id", "INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE"},
        {"name", "TEXT NOT NULL"},
        {"protocol", "TEXT NOT NULL"},
        {"base_url", "TEXT NOT NULL"},
        {"api_path", "TEXT NOT NULL DEFAULT ''"},
        {"api_key", "TEXT NOT NULL DEFAULT ''"},
        {"created_at", STAMP},
        {"updated_at", STAMP}},
       {"UNIQUE (user_id, name)"},
       {"CREATE INDEX IF NOT EXISTS idx_remote_endpoints_user ON remote_endpoints (user_id, "
        "created_at)"}},
      {"remote_models",
       {{"endpoint_id", "TEXT NOT NULL REFERENCES remote_endpoints(id) ON DELETE CASCADE"},
        {"model_id", "TEXT NOT NULL"},
        {"display_name", "TEXT NOT NULL DEFAULT ''"},
        {"vision", "INTEGER NOT NULL DEFAULT 0"},
        {"reasoning", "INTEGER NOT NULL DEFAULT 0"},
        {"tools", "INTEGER NOT NULL DEFAULT 0"},
        {"enabled", "INTEGER NOT NULL DEFAULT 0"}},
       {"PRIMARY KEY (endpoint_id, model_id)"},
       {"CREATE INDEX IF NOT EXISTS idx_remote_models_endpoint ON remote_models (endpoint_id)"}},
      {"local_models",
       {{"id", "TEXT PRIMARY KEY"},
        {"user_id", "INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE"},
        {"name", "TEXT NOT NULL"},
        {"model_path", "TEXT NOT NULL"},
        {"mmproj_path", "TEXT NOT NULL DEFAULT ''"},
        {"created_at", STAMP},
        {"updated_at", STAMP}},
       {"UNIQUE (user_id, name)"},
       {"CREATE INDEX IF NOT EXISTS idx_local_models_user ON local_models (user_id, created_at)"}},
      {"remote_connections",
       {{"id", "TEXT PRIMARY KEY"},
        {"user_id", "INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE"},
        {"name", "TEXT NOT NULL"},
        {"provider", "TEXT NOT NULL"},
        {"config_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"secret_enc", "BLOB NOT NULL DEFAULT x''"},
        {"status", "TEXT NOT NULL DEFAULT 'unknown'"},
        {"created_at", STAMP},
        {"updated_at", STAMP}},
       {"UNIQUE (user_id, name)"},
       {"CREATE INDEX IF NOT EXISTS idx_remote_connections_user ON remote_connections (user_id, "
        "created_at)"}},
      {"templates",
       {{"id", "TEXT PRIMARY KEY"},
        {"user_id", "INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE"},
        {"org_id", "INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE"},
        {"name", "TEXT NOT NULL"},
        {"description", "TEXT NOT NULL DEFAULT ''"},
        {"source_doc_id", "TEXT NOT NULL DEFAULT ''"},
        {"rules_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"created_at", STAMP},
        {"updated_at", STAMP}},
       {"UNIQUE (user_id, name)"},
       {"CREATE INDEX IF NOT EXISTS idx_templates_user ON templates (user_id, updated_at DESC)"}},
      {"document_versions",
       {{"id", "TEXT PRIMARY KEY"},
        {"document_id", "TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE"},
        {"user_id", "INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE"},
        {"seq", "INTEGER NOT NULL"},
        {"path", "TEXT NOT NULL"},
        {"note", "TEXT NOT NULL DEFAULT ''"},
        {"applied", "INTEGER NOT NULL DEFAULT 0"},
        {"mappings_json", "TEXT NOT NULL DEFAULT '[]'"},
        {"column_plan_json", "TEXT NOT NULL DEFAULT ''"},
        {"created_at", STAMP}},
       {},
       {"CREATE INDEX IF NOT EXISTS idx_document_versions_doc ON document_versions (document_id, "
        "seq DESC)"}},
      {"document_cell_pairs",
       {{"document_id", "TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE"},
        {"pairs_gz", "BLOB NOT NULL DEFAULT x''"}},
       {},
       {}},
      {"document_reports",
       {{"document_id", "TEXT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE"},
        {"provider", "TEXT NOT NULL DEFAULT ''"},
        {"model_name", "TEXT NOT NULL DEFAULT ''"},
        {"server_url", "TEXT NOT NULL DEFAULT ''"},
        {"finish_reason", "TEXT NOT NULL DEFAULT ''"},
        {"chunk_count", "INTEGER NOT NULL DEFAULT 1"},
        {"file_bytes", "INTEGER NOT NULL DEFAULT 0"},
        {"text_bytes", "INTEGER NOT NULL DEFAULT 0"},
        {"output_bytes", "INTEGER NOT NULL DEFAULT 0"},
        {"raw_output_bytes", "INTEGER NOT NULL DEFAULT 0"},
        {"prompt_bytes", "INTEGER NOT NULL DEFAULT 0"},
        {"prompt_tokens", "INTEGER NOT NULL DEFAULT 0"},
        {"completion_tokens", "INTEGER NOT NULL DEFAULT 0"},
        {"reasoning_tokens", "INTEGER NOT NULL DEFAULT 0"},
        {"total_tokens", "INTEGER NOT NULL DEFAULT 0"},
        {"est_prompt_tokens", "INTEGER NOT NULL DEFAULT 0"},
        {"est_output_tokens", "INTEGER NOT NULL DEFAULT 0"},
        {"extract_ms", "INTEGER NOT NULL DEFAULT 0"},
        {"model_ms", "INTEGER NOT NULL DEFAULT 0"},
        {"parse_ms", "INTEGER NOT NULL DEFAULT 0"},
        {"rewrite_ms", "INTEGER NOT NULL DEFAULT 0"},
        {"reasoning_ms", "INTEGER NOT NULL DEFAULT 0"},
        {"total_ms", "INTEGER NOT NULL DEFAULT 0"},
        {"started_at", "TEXT NOT NULL DEFAULT ''"},
        {"ended_at", "TEXT NOT NULL DEFAULT ''"},
        {"cost_total", "REAL NOT NULL DEFAULT 0"},
        {"cost_currency", "TEXT NOT NULL DEFAULT ''"},
        {"system_prompt_gz", "BLOB NOT NULL DEFAULT x''"},
        {"raw_output_gz", "BLOB NOT NULL DEFAULT x''"},
        {"extracted_text_gz", "BLOB NOT NULL DEFAULT x''"},
        {"leaks_remaining", "INTEGER NOT NULL DEFAULT 0"}},
       {},
       {}},
  };
  return tables;
}

#undef STAMP

// Looks a table up by its exact name with a linear scan. The reference points into the static
// list, so callers may keep it. A wrong name ends the process the first time the migrations are
// built, whatever the state of the database file.
const Table& Find(std::string_view name) {
  for (const Table& t : Tables()) {
    if (t.name == name) return t;
  }
  std::abort();  // a table missing from the list is a programming error
}

// CREATE TABLE IF NOT EXISTS with every column but the ones left out.
std::string CreateTable(const Table& t, std::vector<std::string_view> without = {}) {
  // The result carries no closing semicolon: BuildSchema appends one, while a migration is a
  // single statement and needs none.
  std::string out = fmt::format("CREATE TABLE IF NOT EXISTS {} (\n", t.name);
  // The separator goes before a column and not after it, so skipping columns, even the first or
  // the last, leaves no stray comma. With columns a, b, c and b left out, the text is a, then
  // comma and c.
  bool first = true;
  for (const Column& c : t.columns) {
    // A name in the left-out list that matches no column is passed over silently, so a misspelt
    // one leaves the column in the table.
    if (std::find(without.begin(), without.end(), c.name) != without.end()) continue;
    // The definition is passed as an argument and never as the format string, so braces inside it,
    // as in DEFAULT '{}', come out unchanged.
    out += fmt::format("{}  {} {}", first ? "" : ",\n", c.name, c.def);
    first = false;
  }
  // SQLite wants table constraints after the last column. The leading comma is unconditional, so
  // at least one column must have been written before.
  for (std::string_view c : t.constraints) out += fmt::format(",\n  {}", c);
  out += "\n)";
  return out;
}

// Builds the ALTER TABLE for a column from its current definition; for kept in replacements it
// ends in ADD COLUMN kept INTEGER NOT NULL DEFAULT 0. SQLite sets limits on such a column: NOT
// NULL needs a default that is not NULL, the default must be constant, and PRIMARY KEY or UNIQUE
// is refused. There is no IF NOT EXISTS form, so the statement fails with a duplicate column error
// where the column is already present.
std::string AddColumn(std::string_view table, std::string_view column) {
  for (const Column& c : Find(table).columns) {
    if (c.name == column) return fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, c.name, c.def);
  }
  // Reached when the table exists but has no such column; like an unknown table, this is a mistake
  // in the migration list and not in the data.
  std::abort();
}

// Fetches a stored CREATE INDEX statement by index name, so the migrations and the schema script
// use the same text.
std::string Index(std::string_view table, std::string_view index) {
  for (std::string_view s : Find(table).indexes) {
    // The trailing " ON" fixes the end of the name: idx_documents_org would not match
    // idx_documents_org_created. The start is not fixed and the first hit wins, so pass the full
    // name. Statements must keep one space and a capital ON after the name to be found.
    if (s.find(fmt::format("{} ON", index)) != std::string_view::npos) return std::string(s);
  }
  std::abort();
}

// Joins all tables, their indexes and the first rows into one script separated by semicolons. Each
// statement is an IF NOT EXISTS or an OR IGNORE, so running it on a file that already has some of
// the tables adds only what is absent.
std::string BuildSchema() {
  std::string out;
  for (const Table& t : Tables()) {
    // The risk column is left out here and comes from the AddColumn near the end of the
    // migrations, so the script alone does not give the full table; the migrations have to run on
    // a new file too.
    out += CreateTable(t, t.name == "replacements" ? std::vector<std::string_view>{"risk"}
                                                   : std::vector<std::string_view>{});
    out += ";\n";
    // Indexes follow directly after their own table, which must exist before they can be created.
    for (std::string_view idx : t.indexes) out += fmt::format("{};\n", idx);
  }
  // The organisation goes in first because the user row refers to it, and OR IGNORE does not cover
  // a foreign key failure. Existing rows with id 1 are kept with whatever values they have. Since
  // both ids are AUTOINCREMENT, ids handed out later start above 1.
  out +=
      "INSERT OR IGNORE INTO organizations (id, slug, name) VALUES (1, '__local__', 'Local');\n"
      "INSERT OR IGNORE INTO users (id, org_id, username, email, role) "
      "VALUES (1, 1, '__local__', NULL, 'owner');\n";
  return out;
}

// Builds the upgrade steps in the order they must run. The schema script has to run before them:
// documents and document_versions are altered here but created only there. After it, on a new
// file, the CREATE steps for tables find their table present, and every AddColumn but the one for
// risk hits a column that exists already. Whoever runs the list must take that duplicate column
// error as done and go on to the next step.
std::vector<std::string> BuildMigrations() {
  // Shorthand for a CREATE TABLE step by table name; the second argument names columns that a
  // later AddColumn brings in.
  auto table = [](std::string_view name, std::vector<std::string_view> without = {}) {
    return CreateTable(Find(name), std::move(without));
  };
  // A table comes before its indexes and before the columns added to it. For example, dictionaries
  // is created without is_default, and a later step adds that column, so a file without the table
  // and a file with the older table end up with the same columns. New steps go at the end, or at
  // least after everything they depend on.
  return {
      AddColumn("documents", "image_count"),
      AddColumn("documents", "original_path"),
      AddColumn("documents", "batch_count"),
      AddColumn("documents", "batch_paths_json"),
      table("replacements", {"kept", "risk"}),
      Index("replacements", "idx_replacements_document"),
      AddColumn("replacements", "generator"),
      table("profiles"),
      Index("profiles", "idx_profiles_user"),
      Index("profiles", "idx_profiles_default_user"),
      table("profile_replacements"),
      Index("profile_replacements", "idx_profile_replacements_profile_ord"),
      table("dictionaries", {"is_default"}),
      Index("dictionaries", "idx_dictionaries_user"),
      table("profile_dictionaries"),
      Index("profile_dictionaries", "idx_profile_dictionaries_dictionary"),
      table("dictionary_entries", {"source_document_id", "source_file"}),
      Index("dictionary_entries", "idx_dictionary_entries_dictionary"),
      table("pii_field_catalog"),
      Index("pii_field_catalog", "idx_pii_field_catalog_org"),
      AddColumn("documents", "profile_id"),
      AddColumn("documents", "profile_name"),
      AddColumn("documents", "profile_snapshot_json"),
      AddColumn("documents", "elapsed_ms"),
      table("remote_endpoints"),
      Index("remote_endpoints", "idx_remote_endpoints_user"),
      table("remote_models"),
      Index("remote_models", "idx_remote_models_endpoint"),
      AddColumn("remote_endpoints", "api_path"),
      AddColumn("remote_models", "reasoning"),
      AddColumn("remote_models", "tools"),
      table("local_models"),
      Index("local_models", "idx_local_models_user"),
      table("remote_connections"),
      Index("remote_connections", "idx_remote_connections_user"),
      AddColumn("dictionaries", "is_default"),
      AddColumn("dictionary_entries", "source_document_id"),
      AddColumn("dictionary_entries", "source_file"),
      AddColumn("documents", "output_sha256"),
      "CREATE INDEX IF NOT EXISTS idx_documents_output_sha256 ON documents (output_sha256)",
      table("document_reports", {"leaks_remaining"}),
      AddColumn("documents", "column_plan_json"),
      AddColumn("document_versions", "column_plan_json"),
      table("document_cell_pairs"),
      AddColumn("replacements", "kept"),
      AddColumn("replacements", "risk"),
      AddColumn("document_reports", "leaks_remaining"),
  };
}

}  // namespace

// The script is built once on the first call; the returned view points into the static string and
// stays valid until the program ends.
std::string_view SchemaScript() {
  static const std::string script = BuildSchema();
  return script;
}

// The views point into the strings of owned, so owned is declared first and must never be changed,
// copied over or moved: a short string keeps its characters inside the string object itself. Both
// vectors are static, which keeps the returned span valid after the call.
std::span<const std::string_view> Migrations() {
  static const std::vector<std::string> owned = BuildMigrations();
  static const std::vector<std::string_view> views(owned.begin(), owned.end());
  return views;
}

}  // namespace velisk::db
