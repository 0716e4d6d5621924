// SQL dump reading: MySQL/MariaDB and PostgreSQL dumps as written by their
// dump tools. One sheet per table that received rows through INSERT ...
// VALUES tuples or COPY ... FROM stdin data, its column names as row 0
// (from the column list, CREATE TABLE, or "col1", "col2", ...), then a sheet
// "(sql)" of the loose texts: comments and the text literals of other
// statements, and the literals inside expressions such as CONCAT('Ana', ...).
// Doc::SQL records the byte span and kind of every value (sql_meta.h), and
// the declared type of every column of a table that CREATE TABLE made
// (sql_types.h).
//
//   auto doc = parseSQLDump("users.sql");   // Result<Doc>
//
// The scanner is forgiving: a statement it does not understand is skipped
// to its ";" (its text literals still become loose texts), and whatever a
// failed statement had added is taken back before it is read that way, so
// no two replaceable spans ever cover the same bytes. Errors: the read error
// unchanged; "sql: no statements recognized" when nothing was found.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "tabular/document.h"

namespace velisk::tabular {

base::Result<Doc> parseSQLDump(const std::string& path);
base::Result<Doc> parseSQLBytes(std::string_view data);

// The dialect of a dump, from its first 64 KiB, looking only outside string
// literals: a "-- MySQL dump" / "-- MariaDB dump" or "-- PostgreSQL
// database dump" header comment decides; else COPY ... FROM stdin or SET
// standard_conforming_strings mean PostgreSQL; else a backtick, a "/*!"
// comment or ENGINE= mean MySQL; else PostgreSQL. (A literal's end depends
// on the dialect: a sign counts only when it stands outside literals read
// both ways.)
bool looksMySQL(std::string_view data);

}  // namespace velisk::tabular
