/*
 * Splits XML text into tag and text tokens in one forward pass, and converts raw text and
 * attribute values to and from plain strings. Scanner::Next cuts tokens as views into the
 * document, so that text must outlive them. A tag's attributes stay one raw piece, which RawAttr
 * and LocalAttr search through the shared EachAttr. Values and ordinary text are still escaped and
 * need decoding, while CDATA text must not be decoded.
 */
#include "xlsx/xml_scan.h"

#include <cstdint>

#include "base/utf8.h"

namespace velisk::xlsx::xml {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view LocalName(std::string_view qname) {
  size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Walks the attributes of a tag; fn(name, raw value) returns true to stop.
template <class Fn>
void EachAttr(std::string_view attrs, Fn fn) {
  size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && IsSpace(attrs[i])) ++i;
    size_t name_start = i;
    while (i < attrs.size() && attrs[i] != '=' && !IsSpace(attrs[i])) ++i;
    std::string_view name = attrs.substr(name_start, i - name_start);
    while (i < attrs.size() && IsSpace(attrs[i])) ++i;
    // A name without "=" or a value without quotes ends the walk, so attributes after it are not
    // reported.
    if (i >= attrs.size() || attrs[i] != '=') return;
    ++i;
    while (i < attrs.size() && IsSpace(attrs[i])) ++i;
    if (i >= attrs.size() || (attrs[i] != '"' && attrs[i] != '\'')) return;
    char q = attrs[i++];
    size_t value_start = i;
    size_t close = attrs.find(q, i);
    if (close == std::string_view::npos) return;
    if (fn(name, attrs.substr(value_start, close - value_start))) return;
    i = close + 1;
  }
}

}  // namespace

// After an error pos_ is at the end of the text, so later calls return false too; only error()
// tells this from a normal end. Start and end tags are not matched against each other.
bool Scanner::Next(Token& t) {
  while (pos_ < doc_.size()) {
    if (doc_[pos_] != '<') {
      size_t lt = doc_.find('<', pos_);
      if (lt == std::string_view::npos) lt = doc_.size();
      t = Token{};
      t.kind = Kind::kText;
      t.start = pos_;
      t.end = lt;
      t.text = doc_.substr(pos_, lt - pos_);
      pos_ = lt;
      return true;
    }
    std::string_view rest = doc_.substr(pos_);
    auto skip_to = [&](std::string_view close) {
      size_t at = doc_.find(close, pos_);
      if (at == std::string_view::npos) {
        error_ = "unterminated markup at " + std::to_string(pos_);
        pos_ = doc_.size();
        return false;
      }
      pos_ = at + close.size();
      return true;
    };
    // This and the CDATA test must come before the plain "<!" test, since both openers begin with
    // "<!" and a ">" inside them would end the skip early.
    if (rest.starts_with("<!--")) {
      if (!skip_to("-->")) return false;
      continue;
    }
    if (rest.starts_with("<?")) {
      if (!skip_to("?>")) return false;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      size_t start = pos_;
      size_t at = doc_.find("]]>", pos_ + 9);
      if (at == std::string_view::npos) {
        error_ = "unterminated CDATA at " + std::to_string(pos_);
        pos_ = doc_.size();
        return false;
      }
      t = Token{};
      t.kind = Kind::kText;
      t.cdata = true;
      // 9 is the length of the CDATA opener. With the opener at offset 0 and the content "a<b", at
      // is 12, the text is 3 bytes and end is 15.
      t.text = doc_.substr(pos_ + 9, at - pos_ - 9);
      t.start = start;
      t.end = at + 3;
      pos_ = at + 3;
      return true;
    }
    if (rest.starts_with("<!")) {
      if (!skip_to(">")) return false;
      continue;
    }
    // A tag: find its '>' outside attribute quotes.
    size_t i = pos_ + 1;
    // XML allows a bare ">" in an attribute value, so the one in t="a>b" must not end the tag.
    char quote = 0;
    while (i < doc_.size()) {
      char c = doc_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
      ++i;
    }
    if (i >= doc_.size()) {
      error_ = "unterminated tag at " + std::to_string(pos_);
      pos_ = doc_.size();
      return false;
    }
    t = Token{};
    t.start = pos_;
    t.end = i + 1;
    std::string_view inner = doc_.substr(pos_ + 1, i - pos_ - 1);
    pos_ = i + 1;
    if (!inner.empty() && inner[0] == '/') {
      t.kind = Kind::kEnd;
      inner.remove_prefix(1);
      while (!inner.empty() && IsSpace(inner.back())) inner.remove_suffix(1);
      t.name = LocalName(inner);
      return true;
    }
    t.kind = Kind::kStart;
    // No kEnd follows a kEmpty token, so a caller that tracks nesting must count it as opened and
    // closed at once.
    if (!inner.empty() && inner.back() == '/') {
      t.kind = Kind::kEmpty;
      inner.remove_suffix(1);
    }
    size_t n = 0;
    while (n < inner.size() && !IsSpace(inner[n])) ++n;
    t.name = LocalName(inner.substr(0, n));
    t.attrs = inner.substr(n);
    return true;
  }
  return false;
}

// No value means the attribute is absent; an empty view means it is present but empty. The result
// is still escaped.
std::optional<std::string_view> RawAttr(std::string_view attrs, std::string_view name) {
  std::optional<std::string_view> out;
  EachAttr(attrs, [&](std::string_view n, std::string_view v) {
    if (n != name) return false;
    out = v;
    return true;
  });
  return out;
}

std::optional<std::string_view> LocalAttr(std::string_view attrs, std::string_view local) {
  std::optional<std::string_view> out;
  EachAttr(attrs, [&](std::string_view n, std::string_view v) {
    // The first match in tag order wins: asked for "id", both id and r:id qualify.
    if (LocalName(n) != local) return false;
    out = v;
    return true;
  });
  return out;
}

void AppendDecoded(std::string& out, std::string_view raw) {
  size_t i = 0;
  while (i < raw.size()) {
    size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, amp - i));
    size_t semi = raw.find(';', amp);
    // An "&" without a ";" at most 12 bytes on is kept as plain text, and scanning resumes right
    // after it so that a later reference is still decoded.
    if (semi == std::string_view::npos || semi - amp > 12) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    std::string_view ent = raw.substr(amp + 1, semi - amp - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [name, ch] : kNamed) {
      if (ent == name) {
        out.push_back(ch);
        done = true;
        break;
      }
    }
    if (!done && ent.size() > 1 && ent[0] == '#') {
      // For "&#x41;" the digits are "41": cp becomes 4, then 4 * 16 + 1 = 65, the letter A.
      uint32_t cp = 0;
      bool hex = ent[1] == 'x' || ent[1] == 'X';
      std::string_view digits = ent.substr(hex ? 2 : 1);
      bool ok = !digits.empty();
      for (char c : digits) {
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        // Tested before the multiplication, which so starts from 0x10FFFF at most and cannot
        // overflow 32 bits.
        if (d < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      if (ok) {
        base::utf8::Append(out, static_cast<char32_t>(cp));
        done = true;
      }
    }
    if (!done) {
      // An unknown or malformed reference is copied whole, with its "&" and ";".
      out.append(raw.substr(amp, semi - amp + 1));
    }
    i = semi + 1;
  }
}

std::string Decode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  AppendDecoded(out, raw);
  return out;
}

namespace {
// One pass over the source characters, so the "&" of an inserted entity is not escaped again.
// Apostrophes are copied as they are, so an escaped attribute value has to be written in double
// quotes.
std::string Escape(std::string_view s, bool attr) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        if (attr) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default:
        out.push_back(c);
    }
  }
  return out;
}
}  // namespace

std::string EscapeText(std::string_view s) { return Escape(s, false); }
std::string EscapeAttr(std::string_view s) { return Escape(s, true); }

}  // namespace velisk::xlsx::xml
