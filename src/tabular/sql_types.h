// The declared types of a SQL dump's table columns, as CREATE TABLE gives
// them, and which texts a column of each type takes, so that a replacement
// written into a typed column still loads into the database.
//
//   SQLType t = ParseSQLType("numeric(6,2) NOT NULL", /*mysql=*/false);
//   Fits(t, "1234.5");          // true
//   Fits(t, "[AMOUNT_1]");      // false
//   RedactedValue(t, "*****");  // "0": the type's value that stands for none
//   NumberedValue(t, 2);        // "9998": distinct for distinct numbers
//
// The checks are those both MariaDB/MySQL and PostgreSQL accept in strict
// mode, in the literal forms of their own dumps: ISO dates and times, plain
// decimal numbers in the type's range, canonical UUIDs, and texts within a
// CHAR(n)/VARCHAR(n) length. A type that is none of those (text, JSON,
// enumerations, arrays, network addresses, types of the user's own) is
// kind Other or unlimited Text, and takes every text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velisk::tabular {

enum class SQLKind {
  Other,      // unknown or not checked: every text fits
  Text,       // character types; Length limits them when not 0
  Integer,    // Bytes and Unsigned give the range
  Decimal,    // exact numbers; Precision and Scale limit them when Precision is not 0
  Float,      // approximate numbers: any numeric literal
  Boolean,    // PostgreSQL's boolean (MySQL's BOOLEAN is TINYINT(1), an Integer)
  Date,       // YYYY-MM-DD
  Time,       // HH:MM[:SS[.fraction]]
  Timestamp,  // a date, then optionally a time of day after a blank or "T"
  UUID,       // 8-4-4-4-12 hexadecimal digits
};

struct SQLType {
  SQLKind Kind = SQLKind::Other;
  std::string Name{};  // the type's words, lower-cased: "character varying", "int unsigned"
  int64_t Length = 0;  // Text: most characters; 0 for no limit
  int Bytes = 0;       // Integer: 1, 2, 3, 4 or 8
  bool Unsigned = false;
  int Precision = 0;   // Decimal: most digits; 0 for no limit
  int Scale = 0;       // Decimal: most digits after the point
  bool Epoch = false;  // Timestamp: MySQL's TIMESTAMP, from 1970 to 2038
  bool Zone = false;   // Time, Timestamp: a time zone offset may follow (PostgreSQL)
  bool operator==(const SQLType&) const = default;
};

// The type of a column definition's text after the column name, such as
// "VARCHAR(64) NOT NULL", "timestamp(3) without time zone DEFAULT now()" or
// "int(11) unsigned"; mysql is the dump's dialect. Anything unknown,
// schema-qualified or an array is kind Other.
SQLType ParseSQLType(std::string_view definition, bool mysql);

// Whether a column of type t takes the text v as it is.
bool Fits(const SQLType& t, std::string_view v);

// The value of type t written in place of a redaction fill or of a text the
// column does not take where no pair can record it: the fill cut to a text
// type's length, 0 for numbers, false, else NumberedValue(t, 1) (1000-01-01,
// 00:00:00, the nil UUID).
std::string RedactedValue(const SQLType& t, std::string_view fill);

// The n-th (from 1) numbered value of type t, for a replacement the column
// does not take: distinct for distinct n while the type has room, and
// unlike real data where it can be: counting down from the largest number
// the type holds, up from 1000-01-01 (1970-01-02 for MySQL's TIMESTAMP), up
// from 00:00:00 and from the nil UUID; "[n]" for texts, or n when that is
// too long, cut to the length when n itself is. The result fits t.
std::string NumberedValue(const SQLType& t, int64_t n);

// [+-] digits [. digits] [e [+-] digits], with digits on one side of the point at least.
bool IsNumericLiteral(std::string_view v);

}  // namespace velisk::tabular
