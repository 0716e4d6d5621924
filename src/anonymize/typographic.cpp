/*
 * Reduces typographic variants of a text to plain spellings, and uses that fold to find how the
 * originals of a mapping list are really written in a document. walkFold alone decides what a
 * character or cluster becomes; foldText, foldTypographic and FoldMap differ only in what their
 * callbacks record. TypographicSpellings folds the text and the originals, finds candidate places
 * with one automaton pass, checks white space loosely with flexAt, and goes back through FoldMap
 * to the source bytes. Those bytes, not the folded ones, become the new originals.
 */
#include "anonymize/typographic.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "anonymize/unicode.h"
#include "base/utf8.h"
#include "lite/text/aho_corasick.h"

namespace velisk::anonymize {
namespace {

struct FoldEntry {
  char32_t cp;
  std::string_view text;
};

// Sorted by code point.
constexpr FoldEntry kFoldTable[] = {
    {0x00A0, " "},  {0x00AD, ""},   {0x02BC, "'"},  {0x2000, " "},   {0x2001, " "},
    {0x2002, " "},  {0x2003, " "},  {0x2004, " "},  {0x2005, " "},   {0x2006, " "},
    {0x2007, " "},  {0x2008, " "},  {0x2009, " "},  {0x200A, " "},   {0x2010, "-"},
    {0x2011, "-"},  {0x2018, "'"},  {0x2019, "'"},  {0x202F, " "},   {0x2032, "'"},
    {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"},
    {0xFB05, "st"}, {0xFB06, "st"},
};

// An empty view is a real answer (U+00AD folds to nothing), so callers must test the optional and
// not the text. The early return relies on 0xA0 being the first entry, and the binary search on
// the table staying sorted.
std::optional<std::string_view> foldOf(char32_t cp) {
  if (cp < 0xA0) return std::nullopt;
  auto it = std::lower_bound(std::begin(kFoldTable), std::end(kFoldTable), cp,
                             [](const FoldEntry& e, char32_t c) { return e.cp < c; });
  if (it == std::end(kFoldTable) || it->cp != cp) return std::nullopt;
  return it->text;
}

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A valid non-ASCII character takes at least two bytes, so a one-byte rune of 0x80 or more is a
// broken byte. This also tells it apart from a real U+FFFD in the text, which is three bytes long.
bool invalidAt(std::string_view s, size_t i, const base::utf8::Rune& r) {
  return r.len == 1 && static_cast<unsigned char>(s[i]) >= 0x80;
}

// Walks s cluster by cluster: copy(i, j) for a character s[i, j) that stays
// as it is, other(i, text) for a cluster starting at i that becomes text.
template <class Copy, class Other>
void walkFold(std::string_view s, Copy copy, Other other) {
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    if (static_cast<unsigned char>(s[i]) < 0x80 &&
        (i + 1 == n || static_cast<unsigned char>(s[i + 1]) < 0x80)) {
      copy(i, i + 1);  // ASCII followed by ASCII: no mark can follow
      ++i;
      continue;
    }
    // An ASCII character before a non-ASCII byte comes here too: for "e" with U+0301 (65 CC 81) j
    // is i + 1 and k ends at i + 3, so the three bytes go out as one é.
    base::utf8::Rune r = base::utf8::Decode(s, i);
    size_t j = i + r.len;
    size_t k = j;
    while (k < n) {
      base::utf8::Rune m = base::utf8::Decode(s, k);
      if (!isNonspacingMark(m.cp)) break;
      k += m.len;
    }
    // Marks are tested first, so the table is consulted only for a character that has none.
    if (k > j) {
      bool ok = true;
      std::string composed = nfc(s.substr(i, k - i), &ok);
      // nfc refuses a cluster whose base is an invalid byte. The byte is then kept as it is and
      // the marks, which did decode, are normalised alone.
      if (!ok) composed = std::string(s.substr(i, j - i)) + nfc(s.substr(j, k - j));
      // The view points into a local string, so the callback must copy the text before it returns.
      other(i, std::string_view(composed));
    } else if (auto f = invalidAt(s, i, r) ? std::nullopt : foldOf(r.cp)) {
      other(i, *f);
    } else {
      copy(i, j);
    }
    i = k;
  }
}

std::string foldText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  walkFold(
      s, [&](size_t i, size_t j) { out.append(s.substr(i, j - i)); },
      [&](size_t, std::string_view t) { out.append(t); });
  return out;
}

// The fold of a text with a compact map back to it: one segment per run of
// characters copied unchanged and one per changed cluster, instead of an
// offset per byte.
class FoldMap {
 public:
  // src_ is only a view that Src reads later, so the source text must outlive the map.
  explicit FoldMap(std::string_view src) : src_(src) {
    folded_.reserve(src.size());
    size_t next_src = SIZE_MAX;  // where the open copied segment continues
    walkFold(
        src,
        [&](size_t i, size_t j) {
          // In "a", U+00AD, "b" the soft hyphen adds no segment, so the last one is still a copied
          // one; only next_src shows the gap. "b" then opens {1, 3} instead of being mapped to
          // offset 1.
          if (segs_.empty() || !segs_.back().copied || next_src != i) {
            segs_.push_back({folded_.size(), i, true});
          }
          folded_.append(src.substr(i, j - i));
          next_src = j;
        },
        [&](size_t i, std::string_view t) {
          if (!t.empty()) segs_.push_back({folded_.size(), i, false});
          folded_.append(t);
          next_src = SIZE_MAX;
        });
  }

  const std::string& text() const { return folded_; }

  // The source offset of the character that produced folded byte i.
  size_t Src(size_t i) const {
    // i must be below the folded length. The first segment starts at 0, so upper_bound never
    // returns begin() and it - 1 is valid. For "ﬁx" the segments are {0, 0} and {2, 3}: Src(1) is
    // 0 and Src(2) is 3.
    auto it = std::upper_bound(segs_.begin(), segs_.end(), i,
                               [](size_t v, const Seg& s) { return v < s.fold_start; });
    const Seg& seg = *(it - 1);
    if (!seg.copied) return seg.src_start;
    // i may be a later byte of a multi-byte character, so the offset is moved back to where that
    // character starts.
    return base::utf8::CharStartAtOrBefore(src_, seg.src_start + (i - seg.fold_start));
  }

 private:
  struct Seg {
    size_t fold_start;
    size_t src_start;
    bool copied;
  };
  std::string_view src_;
  std::string folded_;
  std::vector<Seg> segs_;
};

// The end of a loose match of needle at text[d], or nothing.
std::optional<size_t> flexAt(std::string_view text, std::string_view needle, size_t d) {
  // i walks the text and j the needle; a white space run in one consumes a whole run in the other.
  // Needle "a b" at the start of "a \n b" therefore ends at 5, not 3.
  size_t i = d, j = 0;
  while (j < needle.size()) {
    if (i >= text.size()) return std::nullopt;
    if (isSpaceByte(needle[j])) {
      if (!isSpaceByte(text[i])) return std::nullopt;
      while (j < needle.size() && isSpaceByte(needle[j])) ++j;
      while (i < text.size() && isSpaceByte(text[i])) ++i;
    } else {
      if (text[i] != needle[j]) return std::nullopt;
      ++i, ++j;
    }
  }
  return i;
}

// True for an empty string as well, which keeps an original made only of soft hyphens out of the
// search.
bool blank(std::string_view s) { return std::all_of(s.begin(), s.end(), isSpaceByte); }

}  // namespace

Folded foldTypographic(std::string_view s) {
  Folded out;
  out.text.reserve(s.size());
  out.offsets.reserve(s.size());
  // Both callbacks add as many offsets as bytes, which keeps the two members equally long: "ﬁx"
  // gives "fix" with offsets 0, 0, 3.
  walkFold(
      s,
      [&](size_t i, size_t j) {
        out.text.append(s.substr(i, j - i));
        out.offsets.insert(out.offsets.end(), j - i, static_cast<int64_t>(i));
      },
      [&](size_t i, std::string_view t) {
        out.text.append(t);
        out.offsets.insert(out.offsets.end(), t.size(), static_cast<int64_t>(i));
      });
  return out;
}

bool plainly(std::string_view s) {
  bool ascii = true;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    ascii = false;
    base::utf8::Rune r = base::utf8::Decode(s, i);
    if (invalidAt(s, i, r) || foldOf(r.cp)) return false;
    i += r.len;
  }
  // ASCII is NFC by definition, so ICU is asked only about other text. When ICU gives no
  // normaliser the answer is false, and callers take the full folding path.
  return ascii || isNFC(s);
}

int64_t typesetLen(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    // The validity test comes first; an invalid byte decodes as U+FFFD, which is no mark, and so
    // counts as 1 below.
    if (auto f = invalidAt(s, i, r) ? std::nullopt : foldOf(r.cp)) {
      n += static_cast<int64_t>(base::utf8::Length(*f));
    } else if (!isNonspacingMark(r.cp)) {
      ++n;
    }
    i += r.len;
  }
  return n;
}

std::string oneSpace(std::string_view s) {
  bool needed = false;
  for (size_t i = 0; i < s.size() && !needed; ++i) {
    // A lone tab or line break needs work too, because it has to become a blank; a single blank
    // does not.
    needed = s[i] == '\t' || s[i] == '\n' || s[i] == '\r' ||
             (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ');
  }
  if (!needed) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (!isSpaceByte(s[i])) {
      out.push_back(s[i++]);
      continue;
    }
    out.push_back(' ');
    while (i < s.size() && isSpaceByte(s[i])) ++i;
  }
  return out;
}

bool sameSpelling(std::string_view a, std::string_view b) {
  return a == b || oneSpace(foldText(a)) == oneSpace(foldText(b));
}

std::pair<int64_t, int64_t> flexIndex(std::string_view text, std::string_view needle,
                                      int64_t from) {
  // Must stay ahead of the loop, which reads needle[0].
  if (needle.empty()) return {-1, -1};
  for (size_t d = static_cast<size_t>(std::max<int64_t>(from, 0)); d < text.size(); ++d) {
    d = text.find(needle[0], d);
    if (d == std::string_view::npos) break;
    if (auto end = flexAt(text, needle, d)) {
      return {static_cast<int64_t>(d), static_cast<int64_t>(*end)};
    }
  }
  return {-1, -1};
}

std::vector<Mapping> TypographicSpellings(std::vector<Mapping> mappings, std::string_view text) {
  if (plainly(text) && std::all_of(mappings.begin(), mappings.end(),
                                   [](const Mapping& m) { return plainly(m.Original); })) {
    return mappings;
  }
  const FoldMap fold(text);
  const std::string& F = fold.text();
  const size_t n = F.size();

  // Every searched original gets a literal term: its whole fold, or the part
  // before its first white space; one automaton pass finds where each term
  // stands, and the loose walk checks the rest at those places.
  struct Needle {
    std::string folded;
    bool loose = false;
    int64_t term = -1;  // -1: starts with white space, searched on its own
  };
  std::vector<Needle> needles(mappings.size());
  std::vector<std::string> terms;
  std::unordered_map<std::string, int64_t> term_ids;
  for (size_t k = 0; k < mappings.size(); ++k) {
    const Mapping& m = mappings[k];
    Needle& nd = needles[k];
    nd.folded = foldText(m.Original);
    // These keep term at -1, the same value as originals that start with white space, so the
    // second loop has to repeat this test or it would search for them.
    if (blank(nd.folded) || m.Original == m.Replacement) continue;
    // "Jean Dupont" gives ws = 4, the term "Jean" and a loose check of the rest; "Griffin" has no
    // white space and is its own term.
    size_t ws = std::find_if(nd.folded.begin(), nd.folded.end(), isSpaceByte) - nd.folded.begin();
    nd.loose = ws < nd.folded.size();
    if (ws == 0) continue;
    std::string term = nd.folded.substr(0, ws);
    // Originals with the same first word share one term and one list of starts. The id is the
    // term's index in terms, so it is taken before the push; emplace copies the key, which leaves
    // term free to be moved.
    auto [it, added] = term_ids.emplace(term, static_cast<int64_t>(terms.size()));
    if (added) terms.push_back(std::move(term));
    nd.term = it->second;
  }
  std::vector<std::vector<size_t>> starts(terms.size());
  if (!terms.empty()) {
    lite::AhoCorasick automaton(terms);
    automaton.ForEach(
        F, [&](size_t end, uint32_t len, uint32_t term) { starts[term].push_back(end - len); });
  }

  std::unordered_set<std::string> known;
  // Filled before the loop so that an original further down the list also blocks a spelling found
  // earlier.
  for (const Mapping& m : mappings) known.insert(m.Original);
  std::vector<Mapping> out;
  out.reserve(mappings.size());
  for (size_t k = 0; k < mappings.size(); ++k) {
    out.push_back(mappings[k]);
    const Needle& nd = needles[k];
    if (blank(nd.folded) || mappings[k].Original == mappings[k].Replacement) continue;
    auto consider = [&](size_t d, size_t g) {
      // Part of a ligature cannot be replaced: original "in" hits "ﬁn" at folded offset 1, but
      // bytes 0 and 1 both come from source offset 0, so the hit is dropped.
      if (d > 0 && fold.Src(d - 1) == fold.Src(d)) return;  // starts inside one expansion
      if (g < n && fold.Src(g) == fold.Src(g - 1)) return;  // ends inside one
      size_t a = fold.Src(d);
      size_t last = fold.Src(g - 1);
      size_t b = last + base::utf8::Decode(text, last).len;
      // Src gives the start of the last cluster, so its marks must be added. For "Jose" with
      // U+0301 at the end, last is 3, b starts at 4 and grows to 6; stopping at 4 would leave the
      // accent behind.
      while (b < text.size()) {
        base::utf8::Rune r = base::utf8::Decode(text, b);
        if (!isNonspacingMark(r.cp)) break;
        b += r.len;
      }
      std::string v = oneSpace(text.substr(a, b - a));
      if (!known.insert(v).second) return;
      Mapping extra = mappings[k];
      extra.Original = std::move(v);
      out.push_back(std::move(extra));
    };
    if (nd.term < 0) {
      // Restarting one byte after the last hit also finds overlapping ones.
      for (auto [d, g] = flexIndex(F, nd.folded, 0); d >= 0;
           std::tie(d, g) = flexIndex(F, nd.folded, d + 1)) {
        consider(static_cast<size_t>(d), static_cast<size_t>(g));
      }
      continue;
    }
    for (size_t d : starts[static_cast<size_t>(nd.term)]) {
      if (!nd.loose) {
        consider(d, d + nd.folded.size());
      } else if (auto g = flexAt(F, nd.folded, d)) {
        consider(d, *g);
      }
    }
  }
  return out;
}

}  // namespace velisk::anonymize
