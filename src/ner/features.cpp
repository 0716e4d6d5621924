/*
 * Turns a word's code points into the numbers the model takes, using tables read from two text
 * files. LoadVocab fills the tables through EachLine, which adds the file name and line number to
 * a parse error, and Features then only reads them. Ids depend on the line order of the character
 * file, so that file has to match the model.
 */
#include "ner/features.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "base/utf8.h"
#include "ner/wordsplit.h"

namespace velisk::ner {
namespace {

// The whole text must be used up, so "41" gives 65 while "0x41" stops at the x and fails.
base::Result<char32_t> Hex(std::string_view s) {
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty() || v > 0x10FFFF) {
    return base::Fail("not a hex code point: \"" + std::string(s) + "\"");
  }
  return static_cast<char32_t>(v);
}

// Calls line(fields) for every line of the file; the first failure is
// returned as "<name>: line N: <cause>".
template <class F>
base::Status EachLine(const std::string& dir, const std::string& name, F line) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) return base::Fail(name + ": cannot open");
  std::string text;
  int n = 0;
  while (std::getline(in, text)) {
    ++n;
    std::istringstream fields(text);
    std::vector<std::string> parts;
    // A blank line arrives as an empty list, which both callers reject; a trailing carriage return
    // is dropped as white space.
    for (std::string f; fields >> f;) parts.push_back(f);
    if (auto st = line(parts); !st) {
      return base::FailWrap(name + ": line " + std::to_string(n), st.error());
    }
  }
  if (n == 0) return base::Fail(name + ": empty");
  return {};
}

}  // namespace

uint32_t Fnv1a(std::string_view bytes) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 0x01000193u;
  }
  return h;
}

WordFeatures Vocab::Features(const std::u32string& cps) const {
  WordFeatures f;
  const size_t n = cps.size();
  for (size_t i = 0, k = 0; i < n && k < kChars; ++i) {
    // Long words skip their middle: with 25 code points, i runs from 0 to 9, then from 15 to 24.
    if (n > kChars && i == kChars / 2) i = n - kChars / 2;
    auto it = charIDs.find(cps[i]);
    f.chars[k++] = it == charIDs.end() ? 1 : it->second;
  }
  std::string low;
  bool hasUpper = false, hasLower = false, hasDigit = false;
  for (char32_t cp : cps) {
    auto up = upper.find(cp);
    hasUpper |= up != upper.end();
    hasLower |= lower.contains(cp);
    const bool digit = cp >= U'0' && cp <= U'9';
    hasDigit |= digit;
    // Digits collapse to 0 and capitals to lower case before hashing, so "Ab12" and "AB34" both
    // hash as "ab00".
    base::utf8::Append(low, digit ? U'0' : up != upper.end() ? up->second : cp);
  }
  f.hash = Fnv1a(low) % kHashBuckets;
  // The shape is a sum of bits: "US" gives 1 + 2 + 32 = 35, and a lone capital 1 + 16 = 17.
  if (n > 0 && upper.contains(cps[0])) f.shape |= 1;
  if (hasUpper && !hasLower && n > 1) f.shape |= 2;
  if (hasDigit) f.shape |= 4;
  if (n == 1 && IsPunct(cps[0])) f.shape |= 8;
  f.shape |= n == 1 ? 16 : n <= 3 ? 32 : 0;
  return f;
}

base::Result<Vocab> LoadVocab(const std::string& dir) {
  Vocab v;
  int64_t next = 2;
  auto chars =
      EachLine(dir, "ner-chars.txt", [&](const std::vector<std::string>& p) -> base::Status {
        if (p.size() != 1) return base::Fail("want one hex code point");
        auto cp = Hex(p[0]);
        if (!cp) return base::Fail(cp.error());
        // A repeated code point takes the later id, and the number it had is not reused.
        v.charIDs[*cp] = next++;
        return {};
      });
  if (!chars) return base::Fail(chars.error());
  auto cases =
      EachLine(dir, "ner-case.txt", [&](const std::vector<std::string>& p) -> base::Status {
        if (p.size() == 3 && p[0] == "U") {
          auto a = Hex(p[1]), b = Hex(p[2]);
          if (!a || !b) return base::Fail((!a ? a : b).error());
          v.upper[*a] = *b;
          return {};
        }
        if (p.size() == 2 && p[0] == "L") {
          auto a = Hex(p[1]);
          if (!a) return base::Fail(a.error());
          v.lower.insert(*a);
          return {};
        }
        return base::Fail("want \"U upper lower\" or \"L lower\"");
      });
  if (!cases) return base::Fail(cases.error());
  return v;
}

}  // namespace velisk::ner
