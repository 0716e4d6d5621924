/*
 * Checks how a column's declared SQL type is parsed and how that parsed type then judges and
 * produces values. ParseSQLType turns the declaration text and a MySQL flag into an SQLType, and
 * the other calls take that result: Fits tests a string against it, RedactedValue makes one
 * neutral value and NumberedValue makes the n-th of a series. The tables tie these together, since
 * what the last two produce must pass Fits for the same type. IsNumericLiteral stands apart and is
 * checked on bare strings.
 */
#include "tabular/sql_types.h"

#include <gtest/gtest.h>

#include <set>

namespace velisk::tabular {
namespace {

// Each row gives a declaration as it stands after the column name, so the parser has to stop
// before trailing clauses such as NOT NULL, DEFAULT or COLLATE. Names are expected in lower case
// with the parentheses taken out: timestamp(3) with time zone becomes "timestamp with time zone".
TEST(SQLTypes, DeclarationsAsTheDumpToolsWriteThem) {
  struct Case {
    const char* def;
    // The same word can parse differently by dialect. With true, boolean is a one-byte integer and
    // a bare decimal has precision 10; with false, boolean is its own kind and a bare numeric
    // carries no precision.
    bool mysql;
    // Fields left out of a row keep the defaults of SQLType. A row without .Kind therefore expects
    // the default kind, which is how the unchecked types at the end of the table are written.
    SQLType want;
  } cases[] = {
      {"int(11) unsigned NOT NULL AUTO_INCREMENT",
       true,
       {.Kind = SQLKind::Integer, .Name = "int", .Bytes = 4, .Unsigned = true}},
      {"tinyint(1) DEFAULT NULL", true, {.Kind = SQLKind::Integer, .Name = "tinyint", .Bytes = 1}},
      {"BOOLEAN", true, {.Kind = SQLKind::Integer, .Name = "boolean", .Bytes = 1}},
      {"boolean DEFAULT true", false, {.Kind = SQLKind::Boolean, .Name = "boolean"}},
      {"bigint NOT NULL", false, {.Kind = SQLKind::Integer, .Name = "bigint", .Bytes = 8}},
      {"decimal(10,2) NOT NULL",
       true,
       {.Kind = SQLKind::Decimal, .Name = "decimal", .Precision = 10, .Scale = 2}},
      {"decimal", true, {.Kind = SQLKind::Decimal, .Name = "decimal", .Precision = 10}},
      {"numeric", false, {.Kind = SQLKind::Decimal, .Name = "numeric"}},
      {"numeric( 6 , 2 )",
       false,
       {.Kind = SQLKind::Decimal, .Name = "numeric", .Precision = 6, .Scale = 2}},
      {"double precision", false, {.Kind = SQLKind::Float, .Name = "double precision"}},
      {"DATE NOT NULL", false, {.Kind = SQLKind::Date, .Name = "date"}},
      {"timestamp(3) with time zone DEFAULT now()",
       false,
       {.Kind = SQLKind::Timestamp, .Name = "timestamp with time zone", .Zone = true}},
      {"timestamp NULL DEFAULT CURRENT_TIMESTAMP",
       true,
       {.Kind = SQLKind::Timestamp, .Name = "timestamp", .Epoch = true}},
      {"datetime(6)", true, {.Kind = SQLKind::Timestamp, .Name = "datetime"}},
      {"time without time zone",
       false,
       {.Kind = SQLKind::Time, .Name = "time without time zone", .Zone = true}},
      {"uuid NOT NULL", false, {.Kind = SQLKind::UUID, .Name = "uuid"}},
      {"character varying(64) COLLATE pg_catalog.\"default\"",
       false,
       {.Kind = SQLKind::Text, .Name = "character varying", .Length = 64}},
      {"varchar(8) CHARACTER SET utf8mb4 NOT NULL",
       true,
       {.Kind = SQLKind::Text, .Name = "varchar", .Length = 8}},
      {"character(2)", false, {.Kind = SQLKind::Text, .Name = "character", .Length = 2}},
      {"char", true, {.Kind = SQLKind::Text, .Name = "char", .Length = 1}},
      {"text", false, {.Kind = SQLKind::Text, .Name = "text"}},
      // Not checked: arrays, types of the user's own, enumerations, JSON.
      {"integer[]", false, {.Name = "integer"}},
      {"integer ARRAY", false, {.Name = "integer"}},
      {"public.mood NOT NULL", false, {.Name = "public"}},
      {"\"char\"", false, {}},
      {"enum('a','b') NOT NULL", true, {.Name = "enum"}},
      {"jsonb", false, {.Name = "jsonb"}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    EXPECT_EQ(ParseSQLType(c.def, c.mysql), c.want);
  }
}

// The types are parsed once up front, with the dialect chosen per type, because timestamp is held
// to different rules: the MySQL one refuses 1969-12-31 and 2038-01-19, while the other is shown
// taking a zone offset.
TEST(SQLTypes, WhatEachTypeTakes) {
  const SQLType date = ParseSQLType("date", false);
  const SQLType ts_my = ParseSQLType("timestamp", true);
  const SQLType ts_pg = ParseSQLType("timestamp", false);
  const SQLType dt = ParseSQLType("datetime", true);
  const SQLType time = ParseSQLType("time", true);
  const SQLType int4 = ParseSQLType("integer", false);
  const SQLType u8 = ParseSQLType("tinyint unsigned", true);
  const SQLType u64 = ParseSQLType("bigint unsigned", true);
  // Precision 6 with scale 2 leaves four digits before the point, so 9999.99 fits, 10000 has one
  // digit too many in front and 1.234 one too many behind.
  const SQLType num = ParseSQLType("numeric(6,2)", false);
  const SQLType flt = ParseSQLType("real", false);
  const SQLType boolean = ParseSQLType("boolean", false);
  const SQLType uuid = ParseSQLType("uuid", false);
  // Length counts characters, not bytes: "Zoë S" is five characters but six bytes in UTF-8 and
  // must still fit.
  const SQLType v5 = ParseSQLType("varchar(5)", true);
  // A type the parser does not check accepts the value, here even a placeholder that is no
  // address.
  const SQLType other = ParseSQLType("inet", false);
  struct Case {
    // A reference to one of the locals above, so those must stay declared before the table and
    // outlive it.
    const SQLType& type;
    const char* value;
    bool fits;
  } cases[] = {
      {date, "1978-04-12", true},
      {date, "2000-02-29", true},
      {date, "1900-02-29", false},
      {date, "1978-4-12", false},
      {date, "[DATE_1]", false},
      {date, "0999-12-31", false},
      {date, "1978-04-12 10:00:00", false},
      {dt, "1978-04-12 10:00:00", true},
      {dt, "1978-04-12T10:00:00.123456", true},
      {dt, "1978-04-12", true},
      {dt, "1978-04-12 10:00:00+02:00", false},
      {ts_pg, "1978-04-12 10:00:00+02:00", true},
      {ts_pg, "1978-04-12 24:00:00", false},
      {ts_my, "1970-01-02 00:00:00", true},
      {ts_my, "1969-12-31 00:00:00", false},
      {ts_my, "2038-01-19 00:00:00", false},
      {time, "23:59:59", true},
      {time, "07:30", true},
      {time, "7:30", false},
      {time, "12:60:00", false},
      {int4, "2147483647", true},
      {int4, "-2147483648", true},
      {int4, "2147483648", false},
      {int4, "0042", true},
      {int4, "4.0", false},
      {int4, "", false},
      {int4, "[ID_1]", false},
      {u8, "255", true},
      {u8, "256", false},
      {u8, "-1", false},
      {u64, "18446744073709551615", true},
      {u64, "18446744073709551616", false},
      {num, "9999.99", true},
      {num, "-.5", true},
      {num, "10000", false},
      {num, "1.234", false},
      {num, "1e3", false},
      {flt, "1.5e-3", true},
      {flt, "NaN?", false},
      {boolean, "t", true},
      {boolean, "FALSE", true},
      {boolean, "maybe", false},
      {uuid, "123e4567-e89b-12d3-a456-426614174000", true},
      {uuid, "123e4567e89b12d3a456426614174000", false},
      {v5, "Zoë S", true},
      {v5, "Zoë Sol", false},
      {other, "[IP_1]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.Name + " " + c.value);
    EXPECT_EQ(Fits(c.type, c.value), c.fits);
  }
}

// The second argument of RedactedValue is the mask for text. Text types take it cut to their
// length, so varchar(4) turns seven stars into four, while the other kinds ignore it and give a
// fixed value such as 0 or the earliest date.
TEST(SQLTypes, RedactedAndNumberedValuesFitTheirType) {
  struct Case {
    const char* def;
    bool mysql;
    const char* redacted;
    // Results for n = 1 and n = 2. Sized integers count down from their maximum, dates, times and
    // UUIDs count up from their lowest value, and text gets a bracketed number when that fits.
    const char* first;
    const char* second;
    // Rows with a smaller number are types that run out early. Two characters hold 1 to 99,
    // boolean has one value to give, and numeric(2,2) has no digit before the point, so it stays
    // at 0.
    int room = 500;  // numbers that stay distinct
  } cases[] = {
      {"date", false, "1000-01-01", "1000-01-01", "1000-01-02"},
      {"datetime", true, "1000-01-01 00:00:00", "1000-01-01 00:00:00", "1000-01-02 00:00:00"},
      {"timestamp", true, "1970-01-02 00:00:00", "1970-01-02 00:00:00", "1970-01-03 00:00:00"},
      {"time", false, "00:00:00", "00:00:00", "00:00:01"},
      {"integer", false, "0", "2147483647", "2147483646"},
      {"smallint unsigned", true, "0", "65535", "65534"},
      {"bigint", true, "0", "9223372036854775807", "9223372036854775806"},
      {"numeric(6,2)", false, "0", "9999", "9998"},
      {"numeric(2,2)", false, "0", "0", "0", 1},
      {"numeric", false, "0", "999999999", "999999998"},
      {"double precision", false, "0", "999999999", "999999998"},
      {"boolean", false, "false", "false", "false", 1},
      {"uuid", false, "00000000-0000-0000-0000-000000000000",
       "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000001"},
      {"varchar(4)", true, "****", "[1]", "[2]"},
      {"char(2)", true, "**", "1", "2", 99},
      {"text", false, "*******", "[1]", "[2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    const SQLType t = ParseSQLType(c.def, c.mysql);
    EXPECT_EQ(RedactedValue(t, "*******"), c.redacted);
    EXPECT_EQ(NumberedValue(t, 1), c.first);
    EXPECT_EQ(NumberedValue(t, 2), c.second);
    EXPECT_TRUE(Fits(t, RedactedValue(t, "*******")));
    // Distinct and fitting while the type has room.
    std::set<std::string> seen;
    // Running up to room also covers the places where the form has to change. In varchar(4),
    // "[99]" still fits but "[100]" is five characters long, so later numbers need another
    // spelling that does not repeat an earlier one.
    for (int n = 1; n <= c.room; ++n) {
      std::string v = NumberedValue(t, n);
      EXPECT_TRUE(Fits(t, v)) << n << " " << v;
      // insert reports false in second when the value was already in the set, which is how a
      // duplicate shows up.
      EXPECT_TRUE(seen.insert(v).second) << n << " " << v;
    }
  }
  // A type without room cuts the number.
  EXPECT_EQ(NumberedValue(ParseSQLType("char(1)", true), 12), "1");
  // Calendar steps across month and leap days.
  const SQLType date = ParseSQLType("date", true);
  // Number 1 is the first of January, so number n lies n - 1 days later: 31 days on is the first
  // of February.
  EXPECT_EQ(NumberedValue(date, 32), "1000-02-01");
  EXPECT_EQ(NumberedValue(date, 366), "1001-01-01");  // 1000 is not a leap year
}

TEST(SQLTypes, NumericLiterals) {
  // Digits may be missing on one side of the point, as in "+.5" and "5.", and the exponent may
  // have its own sign.
  for (const char* yes : {"1", "-1.5", "+.5", "5.", "1e10", "2.5E-3"}) {
    EXPECT_TRUE(IsNumericLiteral(yes)) << yes;
  }
  // The whole string has to match, so a leading space fails, as do a lone point, an exponent
  // without digits on both sides and a second sign or point.
  for (const char* no : {"", ".", "e5", "1e", "1.2.3", "1-2", "0x10", " 1"}) {
    EXPECT_FALSE(IsNumericLiteral(no)) << no;
  }
}

}  // namespace
}  // namespace velisk::tabular
