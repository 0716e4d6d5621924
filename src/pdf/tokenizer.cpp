/*
 * Cuts a decoded content stream into tokens with byte offsets and turns string and number operands
 * into values. tokenize looks at the first byte at each position and hands over to one scanner,
 * whose returned end is where the next look starts, so a scanner must end past its start or the
 * loop would stand still. The scanners decode nothing; the two string decoders and parseFloat are
 * run on the token contents afterwards. Nothing here reports an error: a construct that breaks off
 * ends at the end of the data.
 */
#include "pdf/tokenizer.h"

#include <charconv>

namespace velisk::pdf {
namespace {

// A sign or a point alone passes too; scanNumber then hands the bytes to scanOperator.
bool startsNumber(unsigned char c) { return c == '+' || c == '-' || c == '.' || isDigit(c); }

token stringToken(tokenKind kind, size_t start, size_t end, size_t contentEnd) {
  token t;
  t.kind = kind;
  t.start = start;
  t.end = end;
  t.contentStart = start + 1;
  // A string cut off right after its opening byte has no content, and the clamp keeps contentEnd -
  // contentStart from wrapping below zero. With "(" as the last byte, at offset 9, contentStart is
  // 10 and the 9 passed in is raised to 10.
  t.contentEnd = contentEnd < t.contentStart ? t.contentStart : contentEnd;
  return t;
}

// The end of an array nested too deep to keep: the same bytes that end or
// open arrays and strings for scanArray, counted instead of stored.
size_t skipNestedArray(std::string_view data, size_t at) {
  const size_t n = data.size();
  size_t depth = 1;
  size_t i = at + 1;
  while (i < n) {
    unsigned char c = data[i];
    if (c == ']') {
      ++i;
      if (--depth == 0) return i;
    } else if (c == '[') {
      ++depth;
      ++i;
    } else if (c == '%') {
      i = skipComment(data, i);
    } else if (c == '(') {
      // Strings are skipped whole, so a bracket inside one, as in [(])], does not change the
      // depth.
      i = scanStringLiteral(data, i).end;
    } else if (c == '<' && !(i + 1 < n && data[i + 1] == '<')) {
      i = scanHexString(data, i).end;
    } else {
      ++i;
    }
  }
  return n;
}

}  // namespace

size_t skipComment(std::string_view data, size_t at) {
  while (at < data.size() && data[at] != '\n' && data[at] != '\r') ++at;
  return at;
}

size_t skipWhitespace(std::string_view data, size_t at) {
  while (at < data.size() && isWS(data[at])) ++at;
  return at;
}

token scanStringLiteral(std::string_view data, size_t at) {
  const size_t n = data.size();
  int depth = 1;
  size_t i = at + 1;
  while (i < n && depth > 0) {
    char c = data[i];
    if (c == '\\') {
      // A backslash takes the next byte with it, so an escaped parenthesis never reaches the depth
      // count. The step can pass n when the data ends in a backslash, which is why end is clamped
      // below.
      i += (i + 2 < n && data[i + 1] == '\r' && data[i + 2] == '\n') ? 3 : 2;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    ++i;
  }
  size_t end = i < n ? i : n;
  return stringToken(tokenKind::literalString, at, end, end == 0 ? 0 : end - 1);
}

token scanHexString(std::string_view data, size_t at) {
  size_t close = data.find('>', at + 1);
  if (close == std::string_view::npos) {
    return stringToken(tokenKind::hexString, at, data.size(), data.size());
  }
  return stringToken(tokenKind::hexString, at, close + 1, close);
}

token scanName(std::string_view data, size_t at) {
  size_t i = at + 1;
  while (i < data.size() && !isWS(data[i]) && !isDelim(data[i])) ++i;
  token t;
  t.kind = tokenKind::name;
  t.start = at;
  t.end = i;
  t.val.assign(data.substr(at + 1, i - at - 1));
  return t;
}

token scanOperator(std::string_view data, size_t at) {
  size_t i = at;
  while (i < data.size() && !isWS(data[i]) && !isDelim(data[i])) ++i;
  // A delimiter that no other scanner claimed, such as a stray ")", stops the loop at once; taking
  // it as a one-byte operator guarantees progress.
  if (i == at) i = at + 1;
  token t;
  t.kind = tokenKind::op;
  t.start = at;
  t.end = i;
  t.val.assign(data.substr(at, i - at));
  return t;
}

token scanNumber(std::string_view data, size_t at) {
  size_t i = at;
  if (i < data.size() && (data[i] == '+' || data[i] == '-')) ++i;
  bool digit = false;
  // Points are not counted, so "1.2.3" is one token, of which parseFloat reads 1.2. In "12abc" the
  // number ends at the letter and "abc" becomes an operator.
  while (i < data.size() && (isDigit(data[i]) || data[i] == '.')) {
    digit = digit || isDigit(data[i]);
    ++i;
  }
  // Scans again from the sign, so "-x" becomes the single operator "-x".
  if (!digit) return scanOperator(data, at);
  token t;
  t.kind = tokenKind::number;
  t.start = at;
  t.end = i;
  t.val.assign(data.substr(at, i - at));
  return t;
}

token scanArray(std::string_view data, size_t at) {
  const size_t n = data.size();
  token root;
  root.kind = tokenKind::array;
  root.start = at;
  // Open arrays, innermost last. Only the innermost grows, so the pointers
  // to the outer ones' last children stay valid.
  std::vector<token*> open{&root};
  size_t i = at + 1;
  while (!open.empty()) {
    i = skipWhitespace(data, i);
    if (i >= n) {
      // The data ended inside: the arrays still open all end at n and keep the children found so
      // far.
      for (token* t : open) t->end = n;
      break;
    }
    token& top = *open.back();
    unsigned char c = data[i];
    if (c == ']') {
      top.end = ++i;
      open.pop_back();
      continue;
    }
    if (c == '%') {
      i = skipComment(data, i);
      continue;
    }
    if (c == '[') {
      token child;
      child.kind = tokenKind::array;
      child.start = i;
      // open.size() is the depth of the current array. With 64 arrays open, the next one is still
      // stored as a child, but only its end is looked for.
      if (open.size() < static_cast<size_t>(kMaxArrayDepth)) {
        top.children.push_back(std::move(child));
        // Taken after the push, which may move the earlier siblings; none of those is still open.
        open.push_back(&top.children.back());
        ++i;
      } else {
        child.end = skipNestedArray(data, i);
        i = child.end;
        top.children.push_back(std::move(child));
      }
      continue;
    }
    token child;
    if (c == '(') {
      child = scanStringLiteral(data, i);
    } else if (c == '<' && !(i + 1 < n && data[i + 1] == '<')) {
      child = scanHexString(data, i);
    } else if (startsNumber(c)) {
      child = scanNumber(data, i);
    } else if (c == '/') {
      child = scanName(data, i);
    } else {
      child = scanOperator(data, i);
    }
    i = child.end;
    top.children.push_back(std::move(child));
  }
  return root;
}

size_t skipDict(std::string_view data, size_t at) {
  const size_t n = data.size();
  int depth = 1;
  size_t i = at + 2;
  while (i < n && depth > 0) {
    // Jumping over strings keeps a ">>" inside one from closing the dictionary.
    if (data[i] == '(') {
      i = scanStringLiteral(data, i).end;
    } else if (data[i] == '<' && i + 1 < n && data[i + 1] == '<') {
      ++depth;
      i += 2;
    } else if (data[i] == '>' && i + 1 < n && data[i + 1] == '>') {
      --depth;
      i += 2;
    } else {
      ++i;
    }
  }
  return i < n ? i : n;
}

size_t skipInlineImageData(std::string_view data, size_t at) {
  const size_t n = data.size();
  size_t i = at;
  // Only one byte is skipped, since further white space may be image data. It still counts as the
  // byte before "EI", so empty data is found as well.
  if (i < n && isWS(data[i])) ++i;
  // The two letters can turn up inside image data, so a hit counts only when it stands alone. In
  // "xEIy EI Q" the first hit fails and the second ends the data.
  for (size_t j = data.find("EI", i); j != std::string_view::npos; j = data.find("EI", j + 1)) {
    bool before = j == 0 || isWS(data[j - 1]);
    bool after = j + 2 == n || isWS(data[j + 2]) || isDelim(data[j + 2]);
    if (before && after) return j + 2;
  }
  return n;
}

std::vector<token> tokenize(std::string_view data) {
  std::vector<token> out;
  // Content streams average more than eight bytes a token; reserved room
  // that stays unused is never touched.
  out.reserve(data.size() / 8 + 1);
  const size_t n = data.size();
  size_t i = 0;
  while (true) {
    i = skipWhitespace(data, i);
    if (i >= n) break;
    unsigned char c = data[i];
    // Compares with c itself, so it means "<<" or ">>" only in the branches that also test c.
    bool twoAngles = i + 1 < n && data[i + 1] == c;
    if (c == '%') {
      i = skipComment(data, i);
    } else if (c == '(') {
      out.push_back(scanStringLiteral(data, i));
      i = out.back().end;
    } else if (c == '<' && i + 1 < n && !twoAngles) {
      out.push_back(scanHexString(data, i));
      i = out.back().end;
    } else if (startsNumber(c)) {
      out.push_back(scanNumber(data, i));
      i = out.back().end;
    } else if (c == '/') {
      out.push_back(scanName(data, i));
      i = out.back().end;
    } else if (c == '<' && twoAngles) {
      i = skipDict(data, i);
    } else if (c == '[') {
      out.push_back(scanArray(data, i));
      i = out.back().end;
    } else if (c == '>' && twoAngles) {
      // A ">>" without its opening pair is dropped.
      i += 2;
    } else {
      out.push_back(scanOperator(data, i));
      i = out.back().end;
      // The bytes after "ID" are raw image data and would read as random tokens. "ID" itself stays
      // in the list, while the closing "EI" gets no token.
      if (out.back().val == "ID") i = skipInlineImageData(data, i);
    }
  }
  return out;
}

// Bytes and positions are added in pairs, so the lists stay in step even where a line continuation
// yields nothing. The raw text a\(b gives the bytes a(b with pos 0, 1, 3 and the final 4.
decodedString unescapeLiteralWithPos(std::string_view raw) {
  decodedString d;
  d.bytes.reserve(raw.size());
  d.pos.reserve(raw.size() + 1);
  const size_t n = raw.size();
  auto put = [&](char b, size_t at) {
    d.bytes.push_back(b);
    d.pos.push_back(at);
  };
  size_t i = 0;
  while (i < n) {
    char c = raw[i];
    if (c != '\\') {
      put(c, i++);
      continue;
    }
    if (i + 1 == n) {
      put('\\', i++);
      continue;
    }
    // Kept before i moves on, because an escape's source begins at its backslash.
    const size_t at = i;
    char e = raw[i + 1];
    i += 2;
    switch (e) {
      case 'n':
        put('\n', at);
        break;
      case 'r':
        put('\r', at);
        break;
      case 't':
        put('\t', at);
        break;
      case 'b':
        put('\b', at);
        break;
      case 'f':
        put('\f', at);
        break;
      case '\r':
        if (i < n && raw[i] == '\n') ++i;
        break;
      case '\n':
        break;
      default:
        if (e >= '0' && e <= '7') {
          int v = e - '0';
          // One digit is already in v, so at most two more are read: \101 goes 1, 8, 65, which is
          // "A". \777 makes 511, and the mask leaves 255.
          for (int k = 0; k < 2 && i < n && raw[i] >= '0' && raw[i] <= '7'; ++k)
            v = v * 8 + (raw[i++] - '0');
          put(static_cast<char>(v & 0xFF), at);
        } else {
          put(e, at);  // ( ) \ and any other byte stand for themselves
        }
    }
  }
  // With this entry pos[k + 1] bounds the source of byte k for the last byte too.
  d.pos.push_back(n);
  return d;
}

decodedString decodeHexBytesWithPos(std::string_view raw) {
  decodedString d;
  d.bytes.reserve(raw.size() / 2 + 1);
  d.pos.reserve(raw.size() / 2 + 2);
  // -1 means that no first digit is waiting; 0 could not say so, being a digit's value.
  int high = -1;
  size_t highAt = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = raw[i];
    if (!isHexDigit(c)) continue;
    if (high < 0) {
      high = hexNibble(c);
      highAt = i;
    } else {
      d.bytes.push_back(static_cast<char>(high << 4 | hexNibble(c)));
      d.pos.push_back(highAt);
      high = -1;
    }
  }
  // "4 1 5" gives 0x41 at offset 0, then the lone 5 becomes 0x50 at offset 4, and the final entry
  // is 5.
  if (high >= 0) {
    d.bytes.push_back(static_cast<char>(high << 4));
    d.pos.push_back(highAt);
  }
  d.pos.push_back(raw.size());
  return d;
}

double parseFloat(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // from_chars accepts a minus of its own, so without this test "--5" would be read as a number;
  // here it gives 0.
  if (i == text.size() || !(isDigit(text[i]) || text[i] == '.')) return 0;
  // The fixed format reads digits with an optional point and no exponent,
  // locale-free; "inf" and "nan" cannot start here.
  double v = 0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::fixed);
  if (r.ec == std::errc::invalid_argument) return 0;
  // from_chars leaves v unchanged on this error, so the text decides between a huge finite value
  // and 0.
  if (r.ec == std::errc::result_out_of_range) {
    // Too large when a non-zero digit comes before the point, else too small.
    size_t first = text.find_first_of("123456789.", i);
    v = first != std::string_view::npos && text[first] != '.' ? 1e308 : 0;
  }
  return negative ? -v : v;
}

std::vector<double> numericArgs(const std::vector<const token*>& tokens) {
  std::vector<double> out;
  for (const token* t : tokens) {
    // Skipped tokens leave no gap, so an index here matches the operand's index only when no other
    // token comes before it.
    if (t->kind == tokenKind::number) out.push_back(parseFloat(t->val));
  }
  return out;
}

}  // namespace velisk::pdf
