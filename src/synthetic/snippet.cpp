/*
 * Finds double-brace placeholders in value templates and writes the JavaScript that reproduces a
 * template's value. SnippetForTemplate splits the template with FindPlaceholders, turns each
 * placeholder into a generate call and escapes the text between them. The escapers differ by
 * target: JSON strings for call arguments, template literals for the text around them, and Quote
 * for messages that people read.
 */
#include "synthetic/snippet.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace velisk::synthetic {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool Blank(std::string_view s) { return Trim(s).empty(); }

}  // namespace

// Braces that form no placeholder are passed over as text. In "{{{a}}}" the scan fails at offset 0
// and succeeds at 1, giving begin 1 and end 6, with one literal brace on each side.
std::vector<Placeholder> FindPlaceholders(std::string_view tmpl) {
  std::vector<Placeholder> out;
  size_t i = 0;
  while (i + 1 < tmpl.size()) {
    if (tmpl[i] != '{' || tmpl[i + 1] != '{') {
      ++i;
      continue;
    }
    size_t j = i + 2;
    while (j < tmpl.size() && tmpl[j] != '{' && tmpl[j] != '}') ++j;
    // At least one character is needed inside: "{{}}" is plain text, while "{{ }}" is a
    // placeholder with an empty expression.
    bool closed = j > i + 2 && j + 1 < tmpl.size() && tmpl[j] == '}' && tmpl[j + 1] == '}';
    if (!closed) {
      // Moves by one byte only, since a placeholder may start at the second brace.
      ++i;
      continue;
    }
    out.push_back({i, j + 2, std::string(Trim(tmpl.substr(i + 2, j - i - 2)))});
    i = j + 2;
  }
  return out;
}

std::string JsonStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    base::utf8::Rune r = base::utf8::Decode(text, i);
    char32_t c = r.cp;
    // Moves on by at least one byte, so the loop ends even if the decoder reports length zero.
    i += r.len > 0 ? r.len : 1;
    // Each continue goes to the next character of the loop; only characters without a case reach
    // the code below the switch.
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        out += fmt::format("\\u{:04x}", static_cast<uint32_t>(c));
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(c));
    } else {
      base::utf8::Append(out, c);
    }
  }
  out += '"';
  return out;
}

std::string fakerGenerateCall(std::string_view expression, std::string_view type,
                              std::string_view original) {
  return "veliskFaker.generate(" + JsonStringLiteral(expression) + ", " + JsonStringLiteral(type) +
         ", " + JsonStringLiteral(original) + ")";
}

// A dollar sign is escaped only before a brace, where it would start a substitution: "$5" stays
// and "${x}" becomes "\${x}".
std::string escapeTemplateLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '`') {
      out += "\\`";
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      out += "\\$";
    } else {
      out += c;
    }
  }
  return out;
}

// A template that is one placeholder, apart from blanks around it, gives the bare call; any other
// becomes a template literal, so "Hi {{a.b}}!" turns into a literal with one generate call between
// "Hi " and "!". Every call gets the same type and original.
std::string SnippetForTemplate(std::string_view tmpl, std::string_view type,
                               std::string_view original) {
  if (tmpl.find("{{") == std::string_view::npos) return "";
  std::vector<Placeholder> found = FindPlaceholders(tmpl);
  // Reached by text that has "{{" but no complete placeholder.
  if (found.empty()) return "";
  if (found.size() == 1 && Blank(tmpl.substr(0, found[0].begin)) &&
      Blank(tmpl.substr(found[0].end))) {
    return fakerGenerateCall(found[0].expression, type, original);
  }
  std::string out = "`";
  size_t at = 0;
  for (const Placeholder& p : found) {
    out += escapeTemplateLiteral(tmpl.substr(at, p.begin - at));
    out += "${" + fakerGenerateCall(p.expression, type, original) + "}";
    at = p.end;
  }
  out += escapeTemplateLiteral(tmpl.substr(at));
  out += '`';
  return out;
}

// Unlike JsonStringLiteral, this keeps broken bytes visible as hex escapes instead of replacing
// them.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    base::utf8::Rune r = base::utf8::Decode(text, i);
    // A genuine U+FFFD takes three bytes in UTF-8, so the replacement character with length 1 can
    // only mean an invalid byte.
    if (r.len == 0 || (r.cp == base::utf8::kReplacement && r.len == 1)) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    char32_t c = r.cp;
    i += r.len;
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    // Control characters and invisible ones (soft hyphen, zero-width and direction marks, line
    // separators, byte order mark) are written as escapes, since they could not be seen in a
    // message.
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<uint32_t>(c));
    } else if ((c >= 0x80 && c < 0xa0) || c == 0xad || (c >= 0x200b && c <= 0x200f) ||
               c == 0x2028 || c == 0x2029 || c == 0xfeff) {
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(c));
    } else {
      base::utf8::Append(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace velisk::synthetic
