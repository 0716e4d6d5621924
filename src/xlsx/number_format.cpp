/*
 * Turns a cell's number into the text its spreadsheet format code asks for. FormatNumber splits
 * the code into sections, resolves their bracket tags, picks the section for the value and passes
 * its body to the General, date or numeric formatter. The last two break the body into tokens
 * before printing, so quoted and escaped text is not taken for a placeholder. Dates are serial day
 * counts, built by DateSerial and taken apart by SplitSerial under the same 1900 or 1904 rules.
 * Nothing is kept between calls.
 */
#include "xlsx/number_format.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace velisk::xlsx {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Splits a code into its sections at ';' outside quotes, escapes and brackets.
std::vector<std::string_view> Sections(std::string_view code) {
  // Holds at least one section, since an empty code gives one empty view; callers rely on that
  // when they take element 0. The views point into code and must not outlive it.
  std::vector<std::string_view> out;
  size_t start = 0;
  bool quoted = false;
  bool bracket = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (bracket) {
      if (c == ']') bracket = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // These three take the next character as their argument, so the semicolon in "\;" does not
      // end a section.
      ++i;
    } else if (c == ';') {
      out.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(code.substr(start));
  return out;
}

// A section with its brackets interpreted.
struct Section {
  std::string body;       // the code without colour, locale and condition tags
  bool has_cond = false;  // a [<op>n] condition
  std::string op;
  double bound = 0;
  bool elapsed = false;  // holds [h], [m] or [s]
};

// Resolves only the brackets. Quotes and backslashes are copied with their marks, because the
// formatters that read the body later still need them to tell literals from placeholders.
Section ParseSection(std::string_view s) {
  Section out;
  size_t i = 0;
  bool quoted = false;
  while (i < s.size()) {
    char c = s[i];
    if (quoted) {
      out.body.push_back(c);
      if (c == '"') quoted = false;
      ++i;
      continue;
    }
    if (c == '"') {
      quoted = true;
      out.body.push_back(c);
      ++i;
      continue;
    }
    // Copying the pair together keeps "\[" from opening a tag.
    if (c == '\\' && i + 1 < s.size()) {
      out.body.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (c != '[') {
      out.body.push_back(c);
      ++i;
      continue;
    }
    size_t close = s.find(']', i);
    if (close == std::string_view::npos) {
      out.body.append(s.substr(i));
      break;
    }
    std::string_view tag = s.substr(i + 1, close - i - 1);
    i = close + 1;
    if (tag.empty()) continue;
    if (tag[0] == '<' || tag[0] == '>' || tag[0] == '=') {
      // The operator is the run of comparison signs: "[>=100]" gives op ">=" and bound 100. If no
      // number follows it, the tag is dropped and the section counts as unconditional.
      size_t n = 1;
      while (n < tag.size() && (tag[n] == '=' || tag[n] == '>' || tag[n] == '<')) ++n;
      double bound = 0;
      auto [p, ec] = std::from_chars(tag.data() + n, tag.data() + tag.size(), bound);
      if (ec == std::errc()) {
        out.has_cond = true;
        out.op = std::string(tag.substr(0, n));
        out.bound = bound;
      }
      (void)p;
      continue;
    }
    if (tag[0] == '$') {
      // [$sym-locale]: the symbol is shown, the locale is not.
      std::string_view sym = tag.substr(1);
      size_t dash = sym.find('-');
      if (dash != std::string_view::npos) sym = sym.substr(0, dash);
      // The symbol is quoted so that its letters stay literal: "[$USD-409]" becomes "USD" in
      // quotes, whose S and D would otherwise read as seconds and day. "[$-409]" has no symbol and
      // adds nothing.
      if (!sym.empty()) {
        out.body.push_back('"');
        out.body.append(sym);
        out.body.push_back('"');
      }
      continue;
    }
    char t0 = Lower(tag[0]);
    // The tag must repeat a single letter. "[hh]" is kept with its brackets for FormatDate, while
    // "[Magenta]" also starts with m but is dropped as a colour.
    if ((t0 == 'h' || t0 == 'm' || t0 == 's') &&
        tag.find_first_not_of(tag[0]) == std::string_view::npos) {
      out.elapsed = true;
      out.body.push_back('[');
      out.body.append(tag);
      out.body.push_back(']');
      continue;
    }
    // Colours, [DBNum], [NatNum] and the like are not shown.
  }
  return out;
}

bool CondHolds(const Section& s, double v) {
  if (s.op == "<") return v < s.bound;
  if (s.op == "<=" || s.op == "=<") return v <= s.bound;
  if (s.op == ">") return v > s.bound;
  if (s.op == ">=" || s.op == "=>") return v >= s.bound;
  if (s.op == "=") return v == s.bound;
  if (s.op == "<>") return v != s.bound;
  return false;
}

// True when the code (outside quotes and escapes) has date or time letters.
bool HasDateTokens(std::string_view body) {
  // Expects a body from ParseSection, where colour tags are already gone. Quoted text is skipped,
  // so 0" days" is not a date although it holds d, y and s.
  bool quoted = false;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      return true;  // only elapsed-time brackets survive ParseSection
    } else {
      char l = Lower(c);
      if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') return true;
      if (l == 'g' && EqualFold(body.substr(i, 7), "general")) i += 6;
      if (l == 'e' && i + 1 < body.size() && (body[i + 1] == '+' || body[i + 1] == '-')) ++i;
    }
  }
  return false;
}

// The width includes a minus sign, so -5 at width 2 stays "-5".
std::string Pad(int64_t v, int width) { return fmt::format("{:0{}}", v, width); }

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Starts with Sunday because c_encoding numbers Sunday as 0.
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

// The clock fields come from the rounded serial and stay within one day, while total_days keeps
// the serial as given for the elapsed-time tokens.
struct DateParts {
  int year = 1900, month = 1, day = 1, weekday = 0;
  int64_t hour = 0, minute = 0, second = 0;
  double frac = 0;  // fraction of a second
  double total_days = 0;
};

// Rounding comes before splitting, so a carry runs through seconds, minutes and hours into the
// day. Serial 1.5 without fraction digits is 129600 units: day 1 with 43200 seconds left, hence
// 1900-01-01 12:00:00.
DateParts SplitSerial(double v, bool date1904, int frac_digits) {
  DateParts p;
  p.total_days = v;
  double scale = std::pow(10.0, frac_digits);
  // Round to the smallest unit shown, so that 0.99999 days shows as 24:00 -> next day.
  double units = std::round(v * 86400.0 * scale);
  int64_t whole_units = static_cast<int64_t>(units);
  int64_t per_day = static_cast<int64_t>(86400.0 * scale);
  // Divides rounding down for negative values, so that in_day is never negative: -1 unit gives day
  // -1 and 86399, which is 23:59:59.
  int64_t days =
      whole_units >= 0 ? whole_units / per_day : -((-whole_units + per_day - 1) / per_day);
  int64_t in_day = whole_units - days * per_day;
  int64_t secs = in_day / static_cast<int64_t>(scale);
  p.frac = static_cast<double>(in_day % static_cast<int64_t>(scale)) / scale;
  p.hour = secs / 3600;
  p.minute = secs / 60 % 60;
  p.second = secs % 60;
  using namespace std::chrono;
  sys_days base;
  if (date1904) {
    base = sys_days{year{1904} / 1 / 1};
  } else {
    // Serial 1 is 1900-01-01; serial 60 is the 29th of February 1900 that
    // the 1900 system counts although it never was.
    if (days == 60) {
      p.year = 1900;
      p.month = 2;
      p.day = 29;
      // Wednesday, as 1 March 1900 was a Thursday.
      p.weekday = 3;
      return p;
    }
    // The base moves back a day once the phantom day has been counted: serial 59 is 28 February
    // 1900 and serial 61 is 1 March.
    base = days < 60 ? sys_days{year{1899} / 12 / 31} : sys_days{year{1899} / 12 / 30};
  }
  sys_days d = base + std::chrono::days{days};
  year_month_day ymd{d};
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.weekday = static_cast<int>(weekday{d}.c_encoding());
  return p;
}

// Works in passes that depend on each other: tokens first, then the choice between month and
// minute, then the split of the serial, then printing. The split needs the number of fraction
// digits to round to, and an hour needs to know of an AM/PM marker that usually stands after it,
// so neither can happen while the body is being read.
std::string FormatDate(double v, std::string_view body, bool date1904) {
  struct Tok {
    char kind;  // 'L' literal, 'y','M','d','h','m','s','a' am/pm, 'f' fraction, 'H','N','S' elapsed
    int n = 0;
    std::string text;
  };
  std::vector<Tok> toks;
  bool ampm = false;
  int frac_digits = 0;
  for (size_t i = 0; i < body.size();) {
    char c = body[i];
    char l = Lower(c);
    if (c == '"') {
      size_t close = body.find('"', i + 1);
      if (close == std::string_view::npos) close = body.size();
      toks.push_back({'L', 0, std::string(body.substr(i + 1, close - i - 1))});
      i = close + 1;
      continue;
    }
    if (c == '\\' && i + 1 < body.size()) {
      toks.push_back({'L', 0, std::string(1, body[i + 1])});
      i += 2;
      continue;
    }
    // An underscore reserves the width of the next character, shown here as one blank; a star
    // repeats its character to fill the column, which plain text cannot do, so the pair is
    // dropped.
    if (c == '_' && i + 1 < body.size()) {
      toks.push_back({'L', 0, " "});
      i += 2;
      continue;
    }
    if (c == '*' && i + 1 < body.size()) {
      i += 2;
      continue;
    }
    if (c == '[') {
      size_t close = body.find(']', i);
      if (close == std::string_view::npos) close = body.size() - 1;
      std::string_view tag = body.substr(i + 1, close - i - 1);
      char t0 = tag.empty() ? 'h' : Lower(tag[0]);
      // The tag's length becomes the least number of digits: "[hh]" prints at least two.
      toks.push_back({t0 == 'h' ? 'H' : t0 == 'm' ? 'N' : 'S', static_cast<int>(tag.size()), {}});
      i = close + 1;
      continue;
    }
    // Has to come before the single letters, or the m of "am/pm" would be read as a month.
    if (EqualFold(body.substr(i, 5), "am/pm")) {
      toks.push_back({'a', 5, {}});
      ampm = true;
      i += 5;
      continue;
    }
    if (EqualFold(body.substr(i, 3), "a/p")) {
      // Keeps the first letter of the marker, whose case the printed letter follows.
      toks.push_back({'a', 3, std::string(body.substr(i, 1))});
      ampm = true;
      i += 3;
      continue;
    }
    if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's' || l == 'e') {
      size_t n = 1;
      while (i + n < body.size() && Lower(body[i + n]) == l) ++n;
      char kind = l == 'e' ? 'y' : l == 'm' ? 'M' : l;
      toks.push_back({kind, static_cast<int>(l == 'e' ? 4 : n), {}});
      i += n;
      continue;
    }
    // A point is a fraction only between seconds and a zero; in "dd.mm.yyyy" it falls through to a
    // literal.
    if (c == '.' && i + 1 < body.size() && body[i + 1] == '0' && !toks.empty() &&
        (toks.back().kind == 's' || toks.back().kind == 'S')) {
      size_t n = 0;
      while (i + 1 + n < body.size() && body[i + 1 + n] == '0') ++n;
      toks.push_back({'f', static_cast<int>(n), {}});
      // At most three digits count, because the fraction is printed from thousandths.
      frac_digits = std::max(frac_digits, static_cast<int>(std::min<size_t>(n, 3)));
      i += 1 + n;
      continue;
    }
    toks.push_back({'L', 0, std::string(1, c)});
    ++i;
  }
  // An "m" right after an hour or right before a second is a minute.
  for (size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].kind != 'M') continue;
    bool minute = false;
    // Literals such as ":" are stepped over and the nearest other token decides. In "m/d/yy h:mm"
    // the first m is followed by d and stays a month; the second comes after h and becomes a
    // minute.
    for (size_t j = i; j-- > 0;) {
      if (toks[j].kind == 'L') continue;
      minute = toks[j].kind == 'h' || toks[j].kind == 'H';
      break;
    }
    for (size_t j = i + 1; !minute && j < toks.size(); ++j) {
      if (toks[j].kind == 'L') continue;
      minute = toks[j].kind == 's' || toks[j].kind == 'S';
      break;
    }
    if (minute) toks[i].kind = 'm';
  }
  DateParts p = SplitSerial(v, date1904, frac_digits);
  std::string out;
  for (const Tok& t : toks) {
    switch (t.kind) {
      case 'L':
        out += t.text;
        break;
      case 'y':
        out += t.n <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4);
        break;
      case 'M':
        if (t.n == 1)
          out += std::to_string(p.month);
        else if (t.n == 2)
          out += Pad(p.month, 2);
        else if (t.n == 3)
          out += kMonths[p.month - 1].substr(0, 3);
        else if (t.n == 5)
          out += kMonths[p.month - 1].substr(0, 1);
        else
          out += kMonths[p.month - 1];
        break;
      case 'd':
        if (t.n == 1)
          out += std::to_string(p.day);
        else if (t.n == 2)
          out += Pad(p.day, 2);
        else if (t.n == 3)
          out += kDays[p.weekday].substr(0, 3);
        else
          out += kDays[p.weekday];
        break;
      case 'h': {
        int64_t h = p.hour;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        if (ampm) h = h % 12 == 0 ? 12 : h % 12;
        out += t.n >= 2 ? Pad(h, 2) : std::to_string(h);
        break;
      }
      case 'm':
        out += t.n >= 2 ? Pad(p.minute, 2) : std::to_string(p.minute);
        break;
      case 's':
        out += t.n >= 2 ? Pad(p.second, 2) : std::to_string(p.second);
        break;
      case 'f': {
        // Half a second gives "500", cut to ".5" for one digit. The fraction was already rounded
        // to the widest one in the code, so cutting it to that width loses nothing.
        std::string digits = Pad(static_cast<int64_t>(std::llround(p.frac * 1000)), 3);
        out += "." + digits.substr(0, std::min<size_t>(static_cast<size_t>(t.n), 3));
        break;
      }
      case 'a': {
        bool pm = p.hour >= 12;
        if (t.n == 5) {
          out += pm ? "PM" : "AM";
        } else {
          bool upper = !t.text.empty() && t.text[0] == 'A';
          out += pm ? (upper ? "P" : "p") : (upper ? "A" : "a");
        }
        break;
      }
      case 'H':
      case 'N':
      case 'S': {
        // Elapsed units count over all days instead of within one: 1.5 days is 36 for [h] and 2160
        // for [m].
        double secs_total = std::round(p.total_days * 86400.0);
        int64_t unit = t.kind == 'H' ? 3600 : t.kind == 'N' ? 60 : 1;
        int64_t n = static_cast<int64_t>(secs_total) / unit;
        out += Pad(n, t.n);
        break;
      }
    }
  }
  return out;
}

// Digits of an unsigned integer value, with thousands separators when asked.
std::string Group(std::string digits) {
  std::string out;
  int n = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    out.insert(out.begin(), digits[i]);
    // The test on i keeps a comma from being put before the first digit of "123456".
    if (++n % 3 == 0 && i > 0) out.insert(out.begin(), ',');
  }
  return out;
}

// Formats the absolute value and puts the sign in front. negative_sign is false when the section
// marks negatives by itself, as "(#,##0)" does. After the tokens are located, the value takes one
// of three ways: literals only, a fraction, or digits with optional decimals and exponent.
std::string FormatNumeric(double v, std::string_view body, bool negative_sign) {
  struct Tok {
    char kind;  // 'L' literal, '0' '#' '?' placeholders, '.', ',', 'E', '/', '%'
    std::string text;
  };
  std::vector<Tok> toks;
  for (size_t i = 0; i < body.size();) {
    char c = body[i];
    if (c == '"') {
      size_t close = body.find('"', i + 1);
      if (close == std::string_view::npos) close = body.size();
      toks.push_back({'L', std::string(body.substr(i + 1, close - i - 1))});
      i = close + 1;
    } else if (c == '\\' && i + 1 < body.size()) {
      toks.push_back({'L', std::string(1, body[i + 1])});
      i += 2;
    } else if (c == '_' && i + 1 < body.size()) {
      toks.push_back({'L', " "});
      i += 2;
    } else if (c == '*' && i + 1 < body.size()) {
      i += 2;
    } else if (c == '0' || c == '#' || c == '?' || c == '.' || c == ',' || c == '%' || c == '/') {
      toks.push_back({c, {}});
      ++i;
    } else if ((c == 'E' || c == 'e') && i + 1 < body.size() &&
               (body[i + 1] == '+' || body[i + 1] == '-')) {
      // The token keeps the sign from the code, which decides below whether a non-negative
      // exponent gets a plus.
      toks.push_back({'E', std::string(1, body[i + 1])});
      i += 2;
    } else if (EqualFold(body.substr(i, 7), "general")) {
      toks.push_back({'G', {}});
      i += 7;
    } else if (c == '@') {
      ++i;
    } else {
      // Digits 1 to 9 end up here as literals; the fraction branch collects them for a fixed
      // denominator such as the 8 in "?/8".
      toks.push_back({'L', std::string(1, c)});
      ++i;
    }
  }
  auto is_ph = [](char k) { return k == '0' || k == '#' || k == '?'; };
  for (const Tok& t : toks) {
    // Has to happen before the absolute value is taken from v: 0.25 with "0%" prints "25%".
    if (t.kind == '%') v *= 100;
  }
  // Positions of the parts.
  int first_ph = -1, last_ph = -1, dot = -1, exp = -1, slash = -1;
  bool general = false;
  // Only the first point, exponent and slash count, a point only before the exponent and a slash
  // only after a placeholder. -1 marks a part the code does not have.
  for (size_t i = 0; i < toks.size(); ++i) {
    char k = toks[i].kind;
    if (k == 'G') general = true;
    if (is_ph(k)) {
      if (first_ph < 0) first_ph = static_cast<int>(i);
      last_ph = static_cast<int>(i);
    }
    if (k == '.' && dot < 0 && exp < 0) dot = static_cast<int>(i);
    if (k == 'E' && exp < 0) exp = static_cast<int>(i);
    if (k == '/' && slash < 0 && first_ph >= 0) slash = static_cast<int>(i);
  }
  std::string sign = negative_sign && v < 0 ? "-" : "";
  double a = std::fabs(v);
  // With General" kg" the value 2.5 prints as "2.5 kg"; a code of literals alone prints no digits
  // at all.
  if (first_ph < 0) {
    // Only literals (and perhaps General).
    std::string out = sign;
    for (const Tok& t : toks) {
      if (t.kind == 'L')
        out += t.text;
      else if (t.kind == 'G')
        out += FormatGeneral(fmt::format("{}", a));
      else if (t.kind == '%')
        out += "%";
    }
    return out;
  }
  (void)general;
  // Scaling commas: those right after the last digit placeholder.
  int scale_commas = 0;
  // Each of these commas divides by 1000, while a comma between integer placeholders asks for
  // grouping. "#,##0," has both, so 1234567 becomes 1234.567 and prints as "1,235".
  for (size_t i = static_cast<size_t>(last_ph) + 1; i < toks.size() && toks[i].kind == ','; ++i) {
    ++scale_commas;
  }
  for (int i = 0; i < scale_commas; ++i) a /= 1000;
  // The integer part ends at the point, else at the exponent, else after the last placeholder.
  int int_end = dot >= 0 ? dot : exp >= 0 ? exp : last_ph + 1;
  bool thousands = false;
  for (int i = first_ph; i < int_end; ++i) {
    if (toks[i].kind == ',' && i < last_ph) thousands = true;
  }
  std::string out;
  if (slash >= 0) {
    // Fractions: "# ?/?", "?/8".
    int den_fixed = 0;
    std::string den_digits;
    int den_ph = 0;
    for (size_t i = static_cast<size_t>(slash) + 1; i < toks.size(); ++i) {
      if (is_ph(toks[i].kind))
        ++den_ph;
      else if (toks[i].kind == 'L' && std::isdigit(static_cast<unsigned char>(toks[i].text[0])))
        den_digits += toks[i].text;
      else
        break;
    }
    if (!den_digits.empty()) den_fixed = std::stoi(den_digits);
    // A whole-number part is shown when a placeholder group stands before the numerator.
    bool whole = false;
    // A blank literal before the slash is what marks a separate whole number, as in "# ?/?".
    // Without one the whole value goes into the numerator.
    for (int i = slash - 1; i >= 0; --i) {
      if (toks[i].kind == 'L' && toks[i].text == " ") {
        whole = true;
        break;
      }
    }
    double ip = whole ? std::floor(a) : 0;
    double fr = a - ip;
    int64_t best_n = 0, best_d = 1;
    if (den_fixed > 0) {
      best_d = den_fixed;
      best_n = std::llround(fr * den_fixed);
    } else {
      // The number of denominator placeholders limits the search: one allows up to 9, two up to
      // 99, more up to 999.
      int64_t max_d = den_ph <= 1 ? 9 : den_ph == 2 ? 99 : 999;
      double best_err = 2;
      for (int64_t d = 1; d <= max_d; ++d) {
        int64_t n = std::llround(fr * static_cast<double>(d));
        double err = std::fabs(fr - static_cast<double>(n) / static_cast<double>(d));
        // The margin keeps the smallest denominator among equal fits, so 3/4 is not replaced by
        // 6/8. For 2.75 with "# ?/?" the whole part is 2, d = 4 fits 0.75 exactly, and the text is
        // "2 3/4".
        if (err < best_err - 1e-12) {
          best_err = err;
          best_n = n;
          best_d = d;
        }
      }
    }
    // The fraction rounded up to a whole: 2.97 with one-digit denominators finds 1/1 and prints
    // "3".
    if (best_n == best_d && whole) {
      ip += 1;
      best_n = 0;
    }
    out = sign;
    if (whole && ip > 0) out += fmt::format("{}", static_cast<int64_t>(ip));
    if (best_n != 0 || !whole || ip == 0) {
      if (whole && ip > 0) out += " ";
      out += fmt::format("{}/{}", best_n, best_d);
    }
    return out;
  }
  int decimals = 0;
  bool opt_tail = false;
  if (dot >= 0) {
    int end = exp >= 0 ? exp : static_cast<int>(toks.size());
    for (int i = dot + 1; i < end; ++i) {
      if (is_ph(toks[i].kind)) {
        ++decimals;
        // One "#" or "?" after the point is enough to let trailing zeros go later.
        if (toks[i].kind != '0') opt_tail = true;
      }
    }
  }
  std::string mant;
  std::string exp_text;
  if (exp >= 0) {
    int exp_digits = 0;
    for (size_t i = static_cast<size_t>(exp) + 1; i < toks.size() && is_ph(toks[i].kind); ++i) {
      ++exp_digits;
    }
    int int_ph = 0;
    for (int i = first_ph; i < int_end; ++i) int_ph += is_ph(toks[i].kind) ? 1 : 0;
    // Zero has no logarithm, so its exponent is set to 0. For 12345 with "0.00E+00" e is 4 and the
    // mantissa 1.2345, which prints "1.23E+04".
    int e = a == 0 ? 0 : static_cast<int>(std::floor(std::log10(a)));
    // Engineering style ("##0.0E+0"): the exponent is a multiple of the integer width.
    if (int_ph > 1 && toks[first_ph].kind == '#')
      e = static_cast<int>(std::floor(static_cast<double>(e) / int_ph)) * int_ph;
    // In engineering style 12345 with "##0.0E+0" has e lowered from 4 to 3, giving "12.3E+3".
    // Rounding down also holds for small values: 0.00012 goes from -4 to -6 and prints "120.0E-6".
    double m = a == 0 ? 0 : a / std::pow(10.0, e);
    std::string ms = fmt::format("{:.{}f}", m, decimals);
    // Rounding can push the mantissa to 10: 99999 with "0.00E+00" gives "10.00", corrected to
    // "1.00E+05". With several integer placeholders a mantissa of 10 is valid and stays.
    if (ms.starts_with("10") && int_ph <= 1 && a != 0) {
      ++e;
      ms = fmt::format("{:.{}f}", m / 10, decimals);
    }
    mant = ms;
    std::string ed = Pad(std::abs(e), std::max(exp_digits, 1));
    exp_text = "E" + std::string(e < 0 ? "-" : (toks[exp].text == "+" ? "+" : "")) + ed;
  } else {
    mant = fmt::format("{:.{}f}", a, decimals);
  }
  std::string int_digits = mant.substr(0, mant.find('.'));
  std::string frac_digits =
      mant.find('.') == std::string::npos ? "" : mant.substr(mant.find('.') + 1);
  if (opt_tail) {
    // Trailing optional decimals drop their zeros.
    int mandatory = 0;
    for (int i = dot + 1; i < static_cast<int>(toks.size()) && toks[i].kind == '0'; ++i)
      ++mandatory;
    // Zeros are cut only down to the leading run of "0" placeholders: 1.5 with "0.0##" starts as
    // "500" and ends as "5".
    while (static_cast<int>(frac_digits.size()) > mandatory && frac_digits.back() == '0') {
      frac_digits.pop_back();
    }
  }
  int min_int = 0;
  for (int i = first_ph; i < int_end; ++i) min_int += toks[i].kind == '0' ? 1 : 0;
  // Without a "0" placeholder a zero integer part is not shown, so 0.5 with "#.00" prints ".50".
  // With "000" the padding below turns 7 into "007".
  if (int_digits == "0" && min_int == 0) int_digits.clear();
  while (static_cast<int>(int_digits.size()) < min_int) int_digits.insert(int_digits.begin(), '0');

  // Literals inside the integer placeholders (as in "000-00-0000") keep their
  // place: digits fill the placeholders from the right.
  std::vector<int> int_slots;
  bool inner_literals = false;
  for (int i = first_ph; i < int_end; ++i) {
    if (is_ph(toks[i].kind))
      int_slots.push_back(i);
    else if (toks[i].kind == 'L')
      inner_literals = true;
  }
  std::string int_text;
  if (inner_literals && !thousands) {
    std::vector<std::string> fill(toks.size());
    size_t di = int_digits.size();
    for (size_t s = int_slots.size(); s-- > 0;) {
      int ti = int_slots[s];
      // The leftmost placeholder takes all digits that remain, so a long number is not cut:
      // 1234567890 with "000-00-0000" prints "1234-56-7890".
      if (s == 0) {
        fill[ti] = int_digits.substr(0, di);
      } else if (di > 0) {
        fill[ti] = std::string(1, int_digits[--di]);
      } else if (toks[ti].kind == '?') {
        fill[ti] = " ";
      }
    }
    for (int i = first_ph; i < int_end; ++i) {
      if (is_ph(toks[i].kind))
        int_text += fill[i];
      else if (toks[i].kind == 'L')
        int_text += toks[i].text;
    }
  } else {
    int_text = thousands ? Group(int_digits) : int_digits;
  }
  std::string number = int_text;
  if (dot >= 0 && (!frac_digits.empty() || !opt_tail)) number += "." + frac_digits;
  // The point stays even when no decimals are left: 5 with "0.##" prints "5.".
  if (dot >= 0 && frac_digits.empty() && opt_tail) number += ".";
  number += exp_text;

  // The sign goes before leading literals, so -5 with "$"0 prints "-$5".
  out = sign;
  for (int i = 0; i < first_ph; ++i) {
    if (toks[i].kind == 'L')
      out += toks[i].text;
    else if (toks[i].kind == '%')
      out += "%";
  }
  out += number;
  int tail = last_ph + 1;
  if (exp >= 0) {
    // The exponent's placeholders are already printed as part of the number, so the trailing
    // literals start after them.
    tail = exp + 1;
    while (tail < static_cast<int>(toks.size()) && is_ph(toks[tail].kind)) ++tail;
  }
  for (size_t i = static_cast<size_t>(tail); i < toks.size(); ++i) {
    if (toks[i].kind == 'L')
      out += toks[i].text;
    else if (toks[i].kind == '%')
      out += "%";
  }
  return out;
}

}  // namespace

// Ids that are not listed, 0 among them, mean General. The views refer to string literals and stay
// valid for the whole run.
std::string_view BuiltinFormat(int id) {
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?\?/?\?";
    case 14:
      return "mm-dd-yy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "m/d/yy h:mm";
    case 37:
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mmss.0";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      return "General";
  }
}

// Only the first section decides. Its tags are stripped first, so the d in "[Red]0" does not make
// it a date.
bool IsDateFormat(std::string_view code) {
  return HasDateTokens(ParseSection(Sections(code)[0]).body);
}

// Text that is not a number from end to end comes back unchanged. A number is rewritten only if it
// has more than 15 significant digits or an exponent, so the writer's own spelling is otherwise
// kept.
std::string FormatGeneral(std::string_view raw) {
  double v = 0;
  auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec != std::errc() || p != raw.data() + raw.size()) return std::string(raw);
  int significant = 0;
  bool started = false;
  bool exponent = false;
  for (char c : raw) {
    if (c == 'e' || c == 'E') {
      exponent = true;
      break;
    }
    // Counting starts at the first nonzero digit: "0.30000000000000004" has 17 and is rounded to
    // "0.3".
    if (c >= '1' && c <= '9') started = true;
    if (started && c >= '0' && c <= '9') ++significant;
  }
  if (significant > 15) return fmt::format("{}", std::stod(fmt::format("{:.15g}", v)));
  // Exponents are written in one way whatever the writer did ("1E-007" is 1e-07).
  if (exponent) return fmt::format("{}", v);
  return std::string(raw);
}

// Without conditions, two sections mean non-negative and negative, and a third is for zero. With
// conditions, the first that holds wins, then the first section without one, then the very first
// section. A section after the third is never picked for a number.
std::string FormatNumber(double value, std::string_view code, bool date1904) {
  std::vector<std::string_view> raw = Sections(code);
  std::vector<Section> secs;
  for (std::string_view s : raw) secs.push_back(ParseSection(s));
  // pick points into secs, which must not grow from here on.
  const Section* pick = &secs[0];
  bool negative_sign = true;
  bool any_cond = false;
  for (const Section& s : secs) any_cond = any_cond || s.has_cond;
  if (any_cond) {
    pick = nullptr;
    for (size_t i = 0; i < secs.size() && i < 3; ++i) {
      if (secs[i].has_cond && CondHolds(secs[i], value)) {
        pick = &secs[i];
        break;
      }
    }
    if (pick == nullptr) {
      for (size_t i = 0; i < secs.size() && i < 3; ++i) {
        if (!secs[i].has_cond) {
          pick = &secs[i];
          break;
        }
      }
    }
    if (pick == nullptr) pick = &secs[0];
    // A later section whose operator contains "<" is taken to show negatives in its own way: with
    // "[>100]0;[<0](0);0" the value -5 prints as "(5)".
    negative_sign =
        pick == &secs[0] || !(pick->has_cond && pick->op.find('<') != std::string::npos);
  } else if (value < 0 && secs.size() >= 2) {
    pick = &secs[1];
    // The section's own marks replace the minus: -5 with "0.00;(0.00)" prints "(5.00)".
    negative_sign = false;
  } else if (value == 0 && secs.size() >= 3) {
    pick = &secs[2];
  }
  std::string_view body = pick->body;
  if (EqualFold(body, "general") || body.empty()) {
    std::string text = FormatGeneral(fmt::format("{}", value));
    // General's text for a negative value begins with the minus, which is cut where the section
    // stands for negatives.
    return negative_sign || value >= 0 ? text : text.substr(1);
  }
  if (body == "@") return FormatGeneral(fmt::format("{}", value));
  // Has to be tested before the numeric way, since date codes may hold digit placeholders too, as
  // "mmss.0" does.
  if (HasDateTokens(body)) {
    // A negative serial is shown as a plain number, except that elapsed time may be negative.
    if (value < 0 && !pick->elapsed) return FormatGeneral(fmt::format("{}", value));
    return FormatDate(value, body, date1904);
  }
  return FormatNumeric(value, body, negative_sign);
}

// The counterpart of SplitSerial, using the same bases. The month must be 1 to 12; a day past the
// month's end runs on into the next month.
double DateSerial(int year, int month, int day, int hour, int minute, double second,
                  bool date1904) {
  using namespace std::chrono;
  sys_days d{std::chrono::year{year} / month / day};
  sys_days base = date1904 ? sys_days{std::chrono::year{1904} / 1 / 1}
                           : sys_days{std::chrono::year{1899} / 12 / 30};
  double days = static_cast<double>((d - base).count());
  // 28 February 1900 is 60 days after the base and becomes 59, while 1 March is 61 and stays,
  // which leaves serial 60 free for the phantom day. The 1904 system has no such gap and counts
  // from 0.
  if (!date1904 && days < 61) days -= 1;  // before the phantom 29 February 1900
  return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

}  // namespace velisk::xlsx
