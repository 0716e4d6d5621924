/*
 * Turns the type text of a column definition into a SQLType, tests whether a value fits that type,
 * and makes up replacement values for it. ParseSQLType looks the name up in kTypes and fills in
 * the limits; Fits hands the value to the check for its kind, and a kind Other column accepts
 * everything. RedactedValue and NumberedValue produce text meant to pass the same checks, so the
 * limits must agree: DayRange serves both sides, while LargestNumber has to follow IntegerFits and
 * DecimalFits. No state is kept between calls.
 */
#include "tabular/sql_types.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"

namespace velisk::tabular {
namespace {

// Takes negative char values too, such as the bytes of UTF-8 text, for which std::isdigit is
// undefined.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_';
}
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

enum Dialect { kBoth, kMySQL, kPostgres };

// The types by name (their words without unsigned, signed and zerofill).
struct TypeRow {
  std::string_view name;
  SQLKind kind;
  Dialect dialect = kBoth;
  int bytes = 0;       // Integer
  int64_t length = 0;  // Text: the length without "(n)"
  bool unsigned_ = false;
};
// ParseSQLType takes the first row whose name and dialect both match, so a name may appear once
// per dialect: "serial" is 4 signed bytes in PostgreSQL and 8 unsigned ones in MySQL. An Integer
// row needs a byte count, since IntegerFits shifts by it.
constexpr TypeRow kTypes[] = {
    {"tinyint", SQLKind::Integer, kBoth, 1},
    {"int1", SQLKind::Integer, kMySQL, 1},
    {"bool", SQLKind::Integer, kMySQL, 1},
    {"boolean", SQLKind::Integer, kMySQL, 1},
    {"bool", SQLKind::Boolean, kPostgres},
    {"boolean", SQLKind::Boolean, kPostgres},
    {"smallint", SQLKind::Integer, kBoth, 2},
    {"int2", SQLKind::Integer, kBoth, 2},
    {"smallserial", SQLKind::Integer, kPostgres, 2},
    {"mediumint", SQLKind::Integer, kMySQL, 3},
    {"int3", SQLKind::Integer, kMySQL, 3},
    {"int", SQLKind::Integer, kBoth, 4},
    {"integer", SQLKind::Integer, kBoth, 4},
    {"int4", SQLKind::Integer, kBoth, 4},
    {"serial", SQLKind::Integer, kPostgres, 4},
    {"serial", SQLKind::Integer, kMySQL, 8, 0, true},
    {"bigint", SQLKind::Integer, kBoth, 8},
    {"int8", SQLKind::Integer, kBoth, 8},
    {"bigserial", SQLKind::Integer, kPostgres, 8},
    {"decimal", SQLKind::Decimal},
    {"numeric", SQLKind::Decimal},
    {"dec", SQLKind::Decimal},
    {"fixed", SQLKind::Decimal, kMySQL},
    {"float", SQLKind::Float},
    {"float4", SQLKind::Float},
    {"float8", SQLKind::Float},
    {"real", SQLKind::Float},
    {"double", SQLKind::Float},
    {"double precision", SQLKind::Float},
    {"date", SQLKind::Date},
    {"time", SQLKind::Time},
    {"time without time zone", SQLKind::Time, kPostgres},
    {"time with time zone", SQLKind::Time, kPostgres},
    {"timetz", SQLKind::Time, kPostgres},
    {"datetime", SQLKind::Timestamp, kMySQL},
    {"timestamp", SQLKind::Timestamp},
    {"timestamp without time zone", SQLKind::Timestamp, kPostgres},
    {"timestamp with time zone", SQLKind::Timestamp, kPostgres},
    {"timestamptz", SQLKind::Timestamp, kPostgres},
    {"uuid", SQLKind::UUID},
    {"char", SQLKind::Text, kBoth, 0, 1},
    {"character", SQLKind::Text, kBoth, 0, 1},
    {"nchar", SQLKind::Text, kMySQL, 0, 1},
    {"bpchar", SQLKind::Text, kPostgres},
    {"varchar", SQLKind::Text},
    {"character varying", SQLKind::Text},
    {"nvarchar", SQLKind::Text, kMySQL},
    {"text", SQLKind::Text},
    {"tinytext", SQLKind::Text, kMySQL},
    {"mediumtext", SQLKind::Text, kMySQL},
    {"longtext", SQLKind::Text, kMySQL},
    {"citext", SQLKind::Text, kPostgres},
};

// Words that continue a type's name ("character varying", "double
// precision", "with time zone") or modify it ("unsigned").
constexpr std::string_view kTypeWords[] = {"varying", "precision", "with",   "without", "time",
                                           "zone",    "unsigned",  "signed", "zerofill"};

// The numbers of a type's "(a, b)"; none when it holds anything else.
std::optional<std::vector<int64_t>> TypeArgs(std::string_view args) {
  std::vector<int64_t> out;
  size_t i = 0;
  for (;;) {
    while (i < args.size() && IsSpace(args[i])) ++i;
    int64_t n = 0;
    auto [end, ec] = std::from_chars(args.data() + i, args.data() + args.size(), n);
    // Covers an empty list, a quoted value as in enum('a') and a number too large for int64_t. A
    // trailing comma ends here as well, as the loop comes back for another number.
    if (ec != std::errc()) return std::nullopt;
    out.push_back(n);
    i = static_cast<size_t>(end - args.data());
    while (i < args.size() && IsSpace(args[i])) ++i;
    if (i == args.size()) return out;
    if (args[i] != ',') return std::nullopt;
    ++i;
  }
}

// Digits of v from i on; their count.
size_t Digits(std::string_view v, size_t& i) {
  size_t start = i;
  while (i < v.size() && IsDigit(v[i])) ++i;
  return i - start;
}

// Gives 0 for text that is not a number, so DateFits and TimeFits test the digits first.
int Number(std::string_view v) {
  int n = 0;
  std::from_chars(v.data(), v.data() + v.size(), n);
  return n;
}

std::chrono::sys_days Day(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

// The first and last day a column of type t takes.
std::pair<std::chrono::sys_days, std::chrono::sys_days> DayRange(const SQLType& t) {
  // One day inside each end of MySQL's TIMESTAMP range, which is fixed in UTC, so the midnight
  // that NumberedValue writes stays in range when a session's time zone shifts it.
  if (t.Epoch) return {Day(1970, 1, 2), Day(2038, 1, 18)};
  return {Day(1000, 1, 1), Day(9999, 12, 31)};
}

// An ISO date at the start of v that t takes; its length is 10.
bool DateFits(const SQLType& t, std::string_view v) {
  // The length test comes first, as the fixed positions below are read without further checks.
  // Bytes after the tenth are left to the caller.
  if (v.size() < 10 || v[4] != '-' || v[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(v[i])) return false;
  }
  std::chrono::year_month_day ymd{std::chrono::year(Number(v.substr(0, 4))),
                                  std::chrono::month(static_cast<unsigned>(Number(v.substr(5, 2)))),
                                  std::chrono::day(static_cast<unsigned>(Number(v.substr(8, 2))))};
  // Rejects days the calendar lacks before the conversion to sys_days, which would turn 2023-02-29
  // into March 1.
  if (!ymd.ok()) return false;
  auto [first, last] = DayRange(t);
  auto day = std::chrono::sys_days(ymd);
  return day >= first && day <= last;
}

// HH:MM[:SS[.f]] and, where t allows it, a zone: Z, +HH, +HHMM or +HH:MM.
bool TimeFits(const SQLType& t, std::string_view v) {
  size_t i = 0;
  // Reads two digits at i, whose value must be less than the bound, and steps over them.
  auto two = [&](int below) {
    if (i + 2 > v.size() || !IsDigit(v[i]) || !IsDigit(v[i + 1])) return false;
    bool ok = Number(v.substr(i, 2)) < below;
    i += 2;
    return ok;
  };
  if (!two(24) || i >= v.size() || v[i++] != ':' || !two(60)) return false;
  if (i < v.size() && v[i] == ':') {
    ++i;
    if (!two(60)) return false;
    if (i < v.size() && v[i] == '.') {
      ++i;
      size_t n = Digits(v, i);
      // Six digits are microseconds, the finest fraction both MySQL and PostgreSQL store.
      if (n == 0 || n > 6) return false;
    }
  }
  if (i == v.size()) return true;
  if (!t.Zone) return false;
  if (v[i] == 'Z' || v[i] == 'z') return i + 1 == v.size();
  if (v[i] != '+' && v[i] != '-') return false;
  ++i;
  // PostgreSQL takes offsets up to 15:59 on either side of UTC.
  if (!two(16)) return false;
  if (i < v.size() && v[i] == ':') ++i;
  if (i == v.size()) return true;
  return two(60) && i == v.size();
}

bool IntegerFits(const SQLType& t, std::string_view v) {
  bool negative = !v.empty() && v[0] == '-';
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) v.remove_prefix(1);
  if (v.empty() || !std::all_of(v.begin(), v.end(), IsDigit)) return false;
  while (v.size() > 1 && v[0] == '0') v.remove_prefix(1);
  // 2^64 - 1 has 20 digits, so longer input fits no integer type here, and what passes cannot
  // overflow the 128-bit sum. Leading zeros are already gone and do not count.
  if (v.size() > 20) return false;
  unsigned __int128 n = 0;
  for (char c : v) n = n * 10 + static_cast<unsigned>(c - '0');
  const int bits = t.Bytes * 8;
  // A minus sign passes only before zero, as in "-0". The limit is computed in 128 bits because 8
  // bytes shift by 64.
  if (t.Unsigned)
    return n == 0 || (!negative && n <= (static_cast<unsigned __int128>(1) << bits) - 1);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (bits - 1);
  // Two's complement reaches one further below zero: for 1 byte half is 128, so -128 fits and 128
  // does not.
  return negative ? n <= half : n < half;
}

bool DecimalFits(const SQLType& t, std::string_view v) {
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) v.remove_prefix(1);
  size_t i = 0;
  while (i < v.size() && v[i] == '0') ++i;
  // Leading zeros use up no precision: "007.50" has zeros 2, int_digits 1 and frac_digits 2, which
  // fits DECIMAL(3,2).
  size_t int_digits = Digits(v, i);
  size_t zeros = i - int_digits;
  size_t frac_digits = 0;
  if (i < v.size() && v[i] == '.') {
    ++i;
    frac_digits = Digits(v, i);
  }
  // At least one digit is required, so "." fails while "0" and ".5" go on; an exponent leaves i
  // short of the end and fails.
  if (i != v.size() || zeros + int_digits + frac_digits == 0) return false;
  if (t.Precision == 0) return true;
  // Each side of the point has its own limit: in DECIMAL(5,2) "1234" fails although it has only
  // four digits.
  return static_cast<int>(int_digits) <= t.Precision - t.Scale &&
         static_cast<int>(frac_digits) <= t.Scale;
}

bool UUIDFits(std::string_view v) {
  if (v.size() != 36) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? v[i] != '-' : !IsHex(v[i])) return false;
  }
  return true;
}

bool BooleanFits(std::string_view v) {
  static constexpr std::string_view kWords[] = {"t",   "f",  "true", "false", "y", "n",
                                                "yes", "no", "on",   "off",   "1", "0"};
  std::string lower(v);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  return std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords);
}

// The first n characters of v.
std::string CutChars(std::string_view v, int64_t n) {
  size_t at = 0;
  // Steps by whole decoded characters, so a multibyte one is not cut in half; a v shorter than n
  // comes back whole.
  for (int64_t k = 0; k < n && at < v.size(); ++k) at += base::utf8::Decode(v, at).len;
  return std::string(v.substr(0, at));
}

std::string DayText(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

// The largest whole number a column of type t takes (at most 18 digits).
int64_t LargestNumber(const SQLType& t) {
  if (t.Kind == SQLKind::Integer) {
    // Capped at 63 bits because the result is int64_t: an unsigned 8-byte column gets 2^63 - 1, a
    // signed 1-byte one 127.
    const int bits = std::min(t.Bytes * 8 - (t.Unsigned ? 0 : 1), 63);
    return static_cast<int64_t>((uint64_t{1} << bits) - 1);
  }
  // Only digits before the point count: DECIMAL(5,2) gives 999 and DECIMAL(2,2) gives 0. Floats
  // and decimals without a precision use nine digits. Nineteen nines would overflow int64_t, hence
  // the cap at 18.
  int digits = t.Kind == SQLKind::Decimal && t.Precision > 0 ? t.Precision - t.Scale : 9;
  int64_t largest = 0;
  for (int k = 0; k < std::min(digits, 18); ++k) largest = largest * 10 + 9;
  return largest;
}

}  // namespace

bool IsNumericLiteral(std::string_view v) {
  size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  size_t digits = Digits(v, i);
  if (i < v.size() && v[i] == '.') {
    ++i;
    digits += Digits(v, i);
  }
  // The count covers both sides of the point, so "1." and ".5" pass but "." does not.
  if (digits == 0) return false;
  if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    if (Digits(v, i) == 0) return false;
  }
  return i == v.size();
}

// Collects the words of the type's name and the numbers in its parentheses until the type ends,
// then looks the joined words up in kTypes. "varchar(20) NOT NULL" gives the name "varchar" and
// args {20}, as "not" ends the loop. The name is kept even when the result is kind Other.
SQLType ParseSQLType(std::string_view def, bool mysql) {
  SQLType t;
  std::vector<std::string> words;
  std::optional<std::vector<int64_t>> args;
  bool other = false;
  size_t i = 0;
  for (;;) {
    while (i < def.size() && IsSpace(def[i])) ++i;
    if (i >= def.size()) break;
    if (def[i] == '(') {
      size_t close = def.find(')', i);
      // Parentheses need a name before them and may come once; words may still follow, as in
      // "timestamp(6) with time zone".
      if (words.empty() || args || close == std::string_view::npos) {
        other = true;
        break;
      }
      args = TypeArgs(def.substr(i + 1, close - i - 1));
      if (!args) other = true;
      i = close + 1;
      continue;
    }
    if (def[i] == '[' || def[i] == '.' || !IsWordByte(def[i])) {
      // An array, a schema-qualified or quoted name; else the type has ended.
      other = other || def[i] == '[' || def[i] == '.' || words.empty();
      break;
    }
    size_t start = i;
    while (i < def.size() && IsWordByte(def[i])) ++i;
    std::string word(def.substr(start, i - start));
    std::transform(word.begin(), word.end(), word.begin(), Lower);
    if (!words.empty() &&
        std::find(std::begin(kTypeWords), std::end(kTypeWords), word) == std::end(kTypeWords)) {
      while (i < def.size() && IsSpace(def[i])) ++i;
      other = word == "array" || (i < def.size() && def[i] == '[');
      break;
    }
    // In MySQL, ZEROFILL makes a column unsigned too. These words stay out of the name, so "int
    // unsigned" is looked up as "int".
    if (word == "unsigned" || word == "zerofill") {
      t.Unsigned = true;
    } else if (word != "signed") {
      words.push_back(std::move(word));
    }
  }
  for (const std::string& w : words) t.Name += (t.Name.empty() ? "" : " ") + w;
  if (other) return SQLType{.Name = t.Name};
  const Dialect dialect = mysql ? kMySQL : kPostgres;
  const TypeRow* row = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const TypeRow& r) {
    return r.name == t.Name && (r.dialect == kBoth || r.dialect == dialect);
  });
  if (row == std::end(kTypes)) return SQLType{.Name = t.Name};
  t.Kind = row->kind;
  t.Unsigned = t.Unsigned || row->unsigned_;
  const std::vector<int64_t> a = args.value_or(std::vector<int64_t>{});
  switch (t.Kind) {
    case SQLKind::Integer:
      t.Bytes = row->bytes;
      break;
    case SQLKind::Text:
      // Length 0 means no limit, as for a bare "varchar"; a bare "char" gets 1 from its row.
      t.Length = !a.empty() && a[0] > 0 ? a[0] : row->length;
      break;
    case SQLKind::Decimal:
      // MySQL's DECIMAL is DECIMAL(10, 0); PostgreSQL's NUMERIC has no limit.
      t.Precision = static_cast<int>(!a.empty() ? a[0] : mysql ? 10 : 0);
      t.Scale = static_cast<int>(a.size() > 1 ? a[1] : 0);
      // PostgreSQL has such types, as numeric(2,-3). DecimalFits cannot express them, so the
      // column becomes kind Other.
      if (t.Precision < 0 || t.Scale < 0 || t.Scale > t.Precision) return SQLType{.Name = t.Name};
      break;
    case SQLKind::Time:
    case SQLKind::Timestamp:
      // Only MySQL's TIMESTAMP gets the narrow day range; its DATETIME keeps the wide one.
      t.Epoch = mysql && t.Name == "timestamp";
      // PostgreSQL reads and ignores a zone given to its types without time zone, so Zone is set
      // for those too.
      t.Zone = !mysql;
      break;
    default:
      break;
  }
  return t;
}

// Expects the bare value, without quotes or escapes.
bool Fits(const SQLType& t, std::string_view v) {
  switch (t.Kind) {
    case SQLKind::Other:
      return true;
    case SQLKind::Text:
      return t.Length == 0 || static_cast<int64_t>(base::utf8::Length(v)) <= t.Length;
    case SQLKind::Integer:
      return IntegerFits(t, v);
    case SQLKind::Decimal:
      return DecimalFits(t, v);
    case SQLKind::Float:
      return IsNumericLiteral(v);
    case SQLKind::Boolean:
      return BooleanFits(v);
    case SQLKind::Date:
      // DateFits looks at the first ten bytes only, so the full length is tested here.
      return v.size() == 10 && DateFits(t, v);
    case SQLKind::Time:
      return TimeFits(t, v);
    case SQLKind::Timestamp:
      if (!DateFits(t, v)) return false;
      if (v.size() == 10) return true;
      // There are more than ten bytes at this point, so v[10] exists. With nothing after the
      // separator, TimeFits gets an empty view and fails.
      return (v[10] == ' ' || v[10] == 'T') && TimeFits(t, v.substr(11));
    case SQLKind::UUID:
      return UUIDFits(v);
  }
  return true;
}

std::string RedactedValue(const SQLType& t, std::string_view fill) {
  switch (t.Kind) {
    case SQLKind::Other:
      return std::string(fill);
    case SQLKind::Text:
      return t.Length == 0 ? std::string(fill) : CutChars(fill, t.Length);
    case SQLKind::Integer:
    case SQLKind::Decimal:
    case SQLKind::Float:
      // Even DECIMAL(2,2) takes "0", as DecimalFits counts a leading zero as no integer digit.
      return "0";
    case SQLKind::Boolean:
      return "false";
    case SQLKind::Date:
    case SQLKind::Time:
    case SQLKind::Timestamp:
    case SQLKind::UUID:
      // Number 1 is the start of each range: 1000-01-01, or 1970-01-02 for MySQL's TIMESTAMP, and
      // 00:00:00 for a time.
      return NumberedValue(t, 1);
  }
  return std::string(fill);
}

std::string NumberedValue(const SQLType& t, int64_t n) {
  // Zero-based counter for the cases below that compute a value; an n below 1 counts as 1 there.
  const uint64_t k = static_cast<uint64_t>(std::max<int64_t>(n, 1) - 1);
  switch (t.Kind) {
    case SQLKind::Other:
    case SQLKind::Text: {
      std::string bracketed = fmt::format("[{}]", n);
      if (Fits(t, bracketed)) return bracketed;
      // Only Text with a length limit gets here. In varchar(3) "[12]" is too long and becomes
      // "12"; in varchar(1) it becomes "1", the same as for n = 1.
      return CutChars(std::to_string(n), t.Length);
    }
    case SQLKind::Integer:
    case SQLKind::Decimal:
    case SQLKind::Float: {
      const int64_t largest = LargestNumber(t);
      // Counts down from the largest value and wraps after 0: a signed 1-byte column gets 127 for
      // n = 1, 0 for 128 and 127 again for 129. The remainder is taken unsigned, as largest + 1
      // can be 2^63.
      return std::to_string(largest -
                            static_cast<int64_t>(k % (static_cast<uint64_t>(largest) + 1)));
    }
    case SQLKind::Boolean:
      return "false";
    case SQLKind::Date:
    case SQLKind::Timestamp: {
      auto [first, last] = DayRange(t);
      // Both end days count, hence the + 1. MySQL's TIMESTAMP has 24854 days, so n = 24855 starts
      // again at 1970-01-02.
      const uint64_t days = static_cast<uint64_t>((last - first).count()) + 1;
      std::string day = DayText(first + std::chrono::days(static_cast<int64_t>(k % days)));
      return t.Kind == SQLKind::Date ? day : day + " 00:00:00";
    }
    case SQLKind::Time: {
      // One second per number, repeating after a day: n = 3662 gives 01:01:01.
      const uint64_t s = k % 86400;
      return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    }
    case SQLKind::UUID:
      // Twelve hex digits hold 48 bits, so the remainder keeps the last group at its fixed width;
      // n = 256 ends in "ff".
      return fmt::format("00000000-0000-0000-0000-{:012x}", k % (uint64_t{1} << 48));
  }
  return std::to_string(n);
}

}  // namespace velisk::tabular
