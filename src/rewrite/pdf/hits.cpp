/*
 * Turns places where a replacer's originals occur in page text into boxes on the page, each tied
 * to a run of glyph records. For each page, findPageHits joins the glyphs with buildPageText,
 * searches that text with findFlexible, maps byte offsets back to glyph indexes, and has
 * splitHitByLine cut a match into lines. Matches of different originals may overlap, so
 * deduplicateHits runs last, over the whole page at once. No state outlives a call, but the hits
 * point into the caller's glyph list. Byte offsets, glyph indexes and axis coordinates are
 * separate number spaces; the starts table links the first two.
 */
#include "rewrite/pdf/hits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "anonymize/unicode.h"
#include "base/utf8.h"
#include "pdf/document.h"
#include "pdf/plain_text.h"

namespace velisk::rewrite {
namespace {

bool isFlexSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

double sizeOr12(double size) { return size > 0 ? size : 12; }

// A pen move past the last glyph's advance wider than this many font sizes
// separates words in the page text.
constexpr double kWordGap = 0.15;

// Empty or only white space.
bool isBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return isFlexSpace(c); });
}

struct axisPoint {
  double along, across;
};
// Expects (dx, dy) to be a unit vector. With direction (0, 1) the point (100, 200) gets along 200
// and across -100, so text running up the page can be compared like horizontal text.
axisPoint onAxis(double x, double y, double dx, double dy) {
  return {x * dx + y * dy, y * dx - x * dy};
}

bool sameAxis(const piiHit& a, const piiHit& b) {
  auto [ax, ay] = a.dir();
  auto [bx, by] = b.dir();
  // For unit vectors this is the cosine of the angle between them, so less than a tenth of a
  // degree is let through. Opposite directions give -1 and fail.
  return ax * bx + ay * by >= 0.999999;
}

piiHit makeHit(std::span<const pdf::Text> glyphs, size_t first, size_t last, std::string original,
               std::string replace) {
  // The first glyph sets axis, size and style for the whole hit; the last one gives just the far
  // end, measured along the first one's axis. At size 10 and across 700 the box spans 697 to
  // 708.5.
  const pdf::Text& g = glyphs[first];
  const pdf::Text& end = glyphs[last];
  auto [dx, dy] = g.Dir();
  const double size = sizeOr12(g.FontSize);
  const axisPoint start = onAxis(g.X, g.Y, dx, dy);
  piiHit h;
  h.x0 = start.along;
  h.y0 = start.across - 0.3 * size;
  h.x1 = onAxis(end.X, end.Y, dx, dy).along + end.W;
  h.y1 = start.across + 0.85 * size;
  h.original = std::move(original);
  h.replace = std::move(replace);
  h.fontSize = size;
  h.bold = g.Bold;
  h.italic = g.Italic;
  h.fontName = g.FontName;
  h.glyphs = glyphs.subspan(first, last - first + 1);
  h.color = {g.R, g.G, g.B};
  h.baseline = g.Baseline * dx - g.X * dy;
  h.ascent = g.Ascent > 0 ? g.Ascent : 0.85 * size;
  h.descent = g.Descent > 0 ? g.Descent : 0.3 * size;
  h.axis = {dx, dy};
  return h;
}

// Returns one line more than there are line feeds: "" gives one empty line, and "a\n" gives "a"
// and "". The result is never empty.
std::vector<std::string> splitLines(std::string_view s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    size_t nl = s.find('\n', at);
    out.emplace_back(s.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) return out;
    at = nl + 1;
  }
}

// The words of replacement over as many lines as there are pieces, each
// line filled in proportion to its piece's length.
std::string spreadOverLines(std::string_view replacement, const std::vector<std::string>& pieces) {
  std::vector<std::string_view> words = anonymize::fields(replacement);
  size_t total = 0;
  for (const std::string& p : pieces) total += p.size();
  const double ratio =
      total == 0 ? 1.0 : static_cast<double>(replacement.size()) / static_cast<double>(total);
  std::string out;
  size_t next = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) out += '\n';
    std::string line;
    const bool lastPiece = k + 1 == pieces.size();
    const double capacity = static_cast<double>(pieces[k].size()) * ratio;
    const size_t after = pieces.size() - k - 1;
    // A line takes one word while words last, even if it is over capacity. More follow while they
    // fit and enough remain for each later line to get one; the last line takes the rest. "North
    // River Street" over pieces of 8 and 4 bytes has ratio 18 / 12, so the first line may hold 12
    // bytes: it takes "North River" (11) and leaves "Street".
    if (next < words.size()) line = words[next++];
    while (next < words.size() &&
           (lastPiece || (static_cast<double>(line.size() + 1 + words[next].size()) <= capacity &&
                          words.size() - next > after))) {
      line += ' ';
      line += words[next++];
    }
    out += line;
  }
  return out;
}

// Glyph identities interned as small numbers: records that are the same
// glyph (sameGlyph) get one number.
class glyphIds {
 public:
  int of(const pdf::Text& t) {
    key k{t.StreamObj, t.GlyphSpan[0], t.GlyphSpan[1], bits(t.X), bits(t.Y)};
    // The size is read before the insertion, so a new key gets the next free number. A known key
    // keeps its old one, because emplace leaves an existing entry alone.
    auto [it, added] = ids_.emplace(k, static_cast<int>(ids_.size()));
    return it->second;
  }

 private:
  struct key {
    int obj;
    size_t start, end;
    uint64_t x, y;
    bool operator==(const key&) const = default;
  };
  struct hash {
    size_t operator()(const key& k) const {
      uint64_t h = static_cast<uint64_t>(k.obj) * 0x9E3779B97F4A7C15ULL;
      for (uint64_t v : {static_cast<uint64_t>(k.start), static_cast<uint64_t>(k.end), k.x, k.y})
        h = (h ^ v) * 0x100000001B3ULL + (h >> 29);
      return static_cast<size_t>(h);
    }
  };
  // sameGlyph compares with ==, where -0.0 equals 0.0 although their bits differ. Folding both to
  // 0.0 keeps the ids in step with it.
  static uint64_t bits(double v) { return std::bit_cast<uint64_t>(v == 0 ? 0.0 : v); }
  std::unordered_map<key, int, hash> ids_;
};

// What de-duplication reads of a hit: its glyphs as ids (in order, and
// sorted without repeats) and the sizes it compares.
struct hitFacts {
  std::vector<int> ordered;
  std::vector<int> set;
  size_t length = 0;  // of the original, in bytes
};

bool subsetOf(const hitFacts& a, const hitFacts& b) {
  // std::includes needs both ranges sorted, which deduplicateHits sees to. An empty a is a subset
  // of every b, so hits without glyphs need a test of their own.
  return std::includes(b.set.begin(), b.set.end(), a.set.begin(), a.set.end());
}

bool contains(const hitFacts& f, int id) {
  return std::binary_search(f.set.begin(), f.set.end(), id);
}

// The first pass, by what the tests need: h's glyphs all among c's (a
// shorter original, or an equal place and an earlier c) ...
bool coveredByGlyphs(const piiHit& h, const hitFacts& hf, size_t hi, const piiHit& c,
                     const hitFacts& cf, size_t ci) {
  if (!subsetOf(hf, cf)) return false;
  if (hf.length < cf.length && !hf.set.empty()) return true;
  // The index order breaks the tie between two equal hits: only the later one can fall, where
  // otherwise each would remove the other.
  return ci < hi && cf.length >= hf.length && sameAxis(h, c) &&
         std::abs(h.y0 - c.y0) < 0.5 * h.fontSize && h.x1 <= c.x1 + 0.5 &&
         std::abs(h.x0 - c.x0) < 0.5 * h.fontSize;
}

// ... or h's box inside c's on its level with a shorter original (and, for a
// hit without glyphs, the equal place).
bool coveredByBox(const piiHit& h, const hitFacts& hf, size_t hi, const piiHit& c,
                  const hitFacts& cf, size_t ci) {
  if (hf.length < cf.length && h.x0 >= c.x0 - 0.5 && h.x1 <= c.x1 + 0.5 &&
      std::abs(h.y0 - c.y0) < 0.5 * h.fontSize && sameAxis(h, c))
    return true;
  // A hit without glyphs is in no glyph index, so the first loop of deduplicateHits cannot test
  // it; its equal-place test is reached from here.
  return hf.set.empty() && coveredByGlyphs(h, hf, hi, c, cf, ci);
}

// The second pass: h's glyphs up to the first it shares with b are a lead-in
// that h's replacement merely repeats.
bool repeatsLeadIn(const piiHit& h, const hitFacts& hf, const hitFacts& bf) {
  std::string leadIn;
  bool shared = false;
  for (size_t k = 0; k < hf.ordered.size(); ++k) {
    // ordered[k] is the id of h.glyphs[k]. After the first shared glyph all others must be shared
    // too, or h has text of its own behind the overlap and has to stay.
    if (contains(bf, hf.ordered[k])) {
      shared = true;
    } else if (shared) {
      return false;
    } else {
      leadIn += h.glyphs[k].S;
    }
  }
  if (!shared) return false;
  std::string lead = foldApostrophes(leadIn);
  // Take h as "Upper Lake" replaced by "Upper Hill", and b as "Lake Road". The lead-in "Upper "
  // stands on the page already and b replaces the rest, so h adds nothing. An empty lead-in is
  // refused because any replacement starts with it.
  return !lead.empty() && foldApostrophes(h.replace).starts_with(lead);
}

}  // namespace

std::pair<double, double> piiHit::dir() const {
  if (axis[0] == 0 && axis[1] == 0) return {1, 0};
  return {axis[0], axis[1]};
}

bool piiHit::upright() const {
  auto [dx, dy] = dir();
  return dx == 1 && dy == 0;
}

bool sameGlyph(const pdf::Text& a, const pdf::Text& b) {
  return a.StreamObj == b.StreamObj && a.GlyphSpan == b.GlyphSpan && a.X == b.X && a.Y == b.Y;
}

std::string foldApostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // The result can be shorter than the input, as the three bytes of U+2019 become one, so
    // offsets into one do not fit the other.
    base::utf8::Rune r = base::utf8::Decode(text, i);
    if (r.cp == 0x2019 || r.cp == 0x2018 || r.cp == 0x02BC) {
      out.push_back('\'');
    } else {
      out.append(text.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

pageText buildPageText(const std::vector<pdf::Text>& glyphs) {
  std::vector<char> sep = pdf::recordSeparators(glyphs);
  // Writers that move the pen instead of drawing a space (kerned TJ
  // arrays) leave gaps the reader's word test may take for kerning; other
  // readers show them as spaces, so the originals must be found across them.
  const pdf::Text* prev = nullptr;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const pdf::Text& g = glyphs[i];
    // Accent records are passed over, so that the gap is measured between the glyphs on either
    // side of them.
    if (g.AccentOf != 0) continue;
    if (prev != nullptr && sep[i] == 0 && !isBlank(prev->S) && !isBlank(g.S)) {
      // The gap is the pen's offset less the previous glyph's own advance; at size 10 more than
      // 1.5 units becomes a space. Separators set by the reader, such as line breaks, are not
      // overwritten.
      if (pdf::Offset(*prev, g).first - prev->W > kWordGap * sizeOr12(g.FontSize)) sep[i] = ' ';
    }
    prev = &g;
  }
  pageText pt;
  pt.starts.reserve(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // Taken before the separator is added, so an offset on a separator maps to the glyph after it.
    // The values never decrease, which the binary search in findPageHits relies on.
    pt.starts.push_back(pt.text.size());
    if (sep[i] != 0) pt.text.push_back(sep[i]);
    pt.text += glyphs[i].S;
  }
  return pt;
}

bool gluedText(std::string_view text) {
  size_t letters = 0, spaces = 0;
  for (size_t i = 0; i < text.size();) {
    base::utf8::Rune r = base::utf8::Decode(text, i);
    if (r.cp == U' ') ++spaces;
    if (anonymize::isLetter(r.cp)) ++letters;
    i += r.len;
  }
  // 400 letters are glued with 19 spaces but not with 20. Line feeds do not count as spaces.
  return letters > 199 && letters > 20 * spaces;
}

base::Result<std::vector<int>> GluedPages(const std::string& path) {
  auto doc = pdf::readContext(path);
  if (!doc) return base::Fail(doc.error());
  std::vector<int> out;
  auto st = pdf::EachPageText(**doc, [&](int n, std::vector<pdf::Text>& glyphs) {
    // findPageHits applies the same test to the same kind of text to decide whether to search
    // without word edges, so the two must stay alike.
    if (!glyphs.empty() && gluedText(buildPageText(glyphs).text)) out.push_back(n);
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  return out;
}

std::optional<size_t> matchFlexible(std::string_view text, std::string_view pattern, size_t pos) {
  size_t i = pos, j = 0;
  while (j < pattern.size()) {
    if (i >= text.size()) return std::nullopt;
    if (isFlexSpace(pattern[j])) {
      // White space in the pattern needs at least one white byte in the text: "a b" matches "a \n
      // b" with end 5, but not "ab".
      if (!isFlexSpace(text[i])) return std::nullopt;
      while (i < text.size() && isFlexSpace(text[i])) ++i;
      while (j < pattern.size() && isFlexSpace(pattern[j])) ++j;
      continue;
    }
    if (text[i] != pattern[j]) return std::nullopt;
    ++i;
    ++j;
  }
  return i;
}

std::optional<flexMatch> findFlexible(std::string_view text, std::string_view pattern, size_t from,
                                      bool edges) {
  // An empty pattern would match without moving forward and keep the loop in findPageHits running
  // forever. A match returned from here is at least one byte long.
  if (pattern.empty()) return std::nullopt;
  const char first = pattern[0];
  const bool space = isFlexSpace(first);
  for (size_t i = from; i < text.size(); ++i) {
    if (space) {
      if (!isFlexSpace(text[i])) continue;
    } else {
      // Jumps to the next byte that can start a match; when there is none, no later start can
      // succeed either. White space cannot use this, as four different bytes count as equal.
      const void* at = std::memchr(text.data() + i, first, text.size() - i);
      if (at == nullptr) return std::nullopt;
      i = static_cast<size_t>(static_cast<const char*>(at) - text.data());
    }
    std::optional<size_t> end = matchFlexible(text, pattern, i);
    if (!end) continue;
    // A match refused for its edges is followed by a try one byte later, not at its end, so an
    // overlapping match can still be found.
    if (edges && !anonymize::AtWordEdges(text, static_cast<int64_t>(i), static_cast<int64_t>(*end)))
      continue;
    return flexMatch{i, *end};
  }
  return std::nullopt;
}

std::vector<piiHit> splitHitByLine(std::span<const pdf::Text> glyphs, size_t first, size_t last,
                                   std::string_view original, std::string_view replacement) {
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t start = first;
  for (size_t j = first + 1; j <= last; ++j) {
    const pdf::Text& s = glyphs[start];
    const pdf::Text& g = glyphs[j];
    auto [dx, dy] = s.Dir();
    // Measured from the first glyph of the current piece, along that glyph's own direction. At
    // size 12 a shift of more than 9 units starts a new line, while smaller ones, such as a slight
    // superscript, stay in the piece.
    const double across = std::abs((g.Y - s.Y) * dx - (g.X - s.X) * dy);
    if (across > 0.75 * sizeOr12(g.FontSize) || pdf::LineBreak(glyphs[j - 1], g)) {
      pieces.emplace_back(start, j - 1);
      start = j;
    }
  }
  pieces.emplace_back(start, last);

  if (pieces.size() == 1) {
    piiHit h = makeHit(glyphs, first, last, std::string(original), std::string(replacement));
    // Without a positive width the box would cover nothing, so half a font size per byte is
    // assumed: 4 bytes at size 12 give 24 units.
    if (h.x1 <= h.x0) h.x1 = h.x0 + static_cast<double>(original.size()) * 0.5 * h.fontSize;
    return {std::move(h)};
  }
  std::vector<std::string> texts;
  for (auto [a, b] : pieces) {
    std::string t;
    for (size_t k = a; k <= b; ++k) t += glyphs[k].S;
    texts.push_back(std::move(t));
  }
  // A replacement with line feeds of its own sets its own lines. Otherwise spreadOverLines writes
  // one line feed fewer than there are pieces, so the split gives exactly one line per piece.
  std::vector<std::string> lines = replacement.find('\n') != std::string_view::npos
                                       ? splitLines(replacement)
                                       : splitLines(spreadOverLines(replacement, texts));
  std::vector<piiHit> out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The original of a piece is its glyphs' own text, without separators. A piece for which no
    // line is left still becomes a hit, with an empty replacement.
    piiHit h = makeHit(glyphs, pieces[i].first, pieces[i].second, texts[i],
                       i < lines.size() ? lines[i] : std::string());
    if (h.x1 <= h.x0) h.x1 = h.x0 + 5 * h.fontSize;
    out.push_back(std::move(h));
  }
  return out;
}

bool runsPast(const piiHit& a, const piiHit& b) {
  if (sameAxis(a, b)) {
    // With a from 100 to 160, b from 130 to 200 runs past it. The half-unit margins keep out boxes
    // that merely touch or share an edge.
    return std::abs(a.y0 - b.y0) < 0.5 * a.fontSize && a.x0 + 0.5 < b.x0 && b.x0 < a.x1 - 0.5 &&
           b.x1 > a.x1 + 0.5;
  }
  if (a.glyphs.empty() || b.glyphs.empty()) return false;
  auto among = [&](const pdf::Text& g) {
    return std::any_of(a.glyphs.begin(), a.glyphs.end(),
                       [&](const pdf::Text& x) { return sameGlyph(x, g); });
  };
  // Coordinates on different axes cannot be compared, so here the glyphs decide: b starts on a
  // glyph of a other than its first, and ends on one a does not have.
  return !sameGlyph(b.glyphs.front(), a.glyphs.front()) && among(b.glyphs.front()) &&
         !among(b.glyphs.back());
}

std::vector<piiHit> deduplicateHits(std::vector<piiHit> hits) {
  const size_t n = hits.size();
  if (n < 2) return hits;
  glyphIds ids;
  std::vector<hitFacts> facts(n);
  for (size_t i = 0; i < n; ++i) {
    // facts[i] describes hits[i], so hits must not be reordered or erased from; the passes below
    // work on indexes instead.
    hitFacts& f = facts[i];
    for (const pdf::Text& g : hits[i].glyphs) f.ordered.push_back(ids.of(g));
    f.set = f.ordered;
    std::sort(f.set.begin(), f.set.end());
    f.set.erase(std::unique(f.set.begin(), f.set.end()), f.set.end());
    f.length = hits[i].original.size();
  }
  // Hits by glyph, and by y0 for the tests that compare boxes: each hit is
  // compared only with hits that share a glyph or stand on its level.
  auto indexByGlyph = [&](const std::vector<size_t>& members) {
    std::unordered_map<int, std::vector<size_t>> index;
    for (size_t i : members) {
      for (int id : facts[i].set) index[id].push_back(i);
    }
    return index;
  };
  std::vector<size_t> all(n);
  for (size_t i = 0; i < n; ++i) all[i] = i;
  auto byGlyph = indexByGlyph(all);
  std::vector<size_t> byLevel = all;
  std::sort(byLevel.begin(), byLevel.end(),
            [&](size_t a, size_t b) { return hits[a].y0 < hits[b].y0; });

  // The hit sharing the fewest others of h's glyphs: every hit that holds
  // all of h's glyphs holds this one.
  auto rarest =
      [&](const hitFacts& f,
          const std::unordered_map<int, std::vector<size_t>>& index) -> const std::vector<size_t>* {
    const std::vector<size_t>* best = nullptr;
    for (int id : f.set) {
      auto it = index.find(id);
      if (it != index.end() && (best == nullptr || it->second.size() < best->size()))
        best = &it->second;
    }
    return best;
  };

  std::vector<size_t> kept;
  for (size_t h = 0; h < n; ++h) {
    const piiHit& hit = hits[h];
    bool drop = false;
    if (const auto* sharing = rarest(facts[h], byGlyph)) {
      for (size_t c : *sharing) {
        // The list holds h itself, hence the index test. It also holds hits already dropped, which
        // still count as covering others in this pass.
        if (c != h && coveredByGlyphs(hit, facts[h], h, hits[c], facts[c], c)) {
          drop = true;
          break;
        }
      }
    }
    if (!drop) {
      // Both ways to pass coveredByBox need the y0 values less than half a font size apart, so
      // nothing outside this window could cover the hit. At size 12 it reaches 6 units up and
      // down.
      const double reach = 0.5 * hit.fontSize;
      auto from = std::lower_bound(byLevel.begin(), byLevel.end(), hit.y0 - reach,
                                   [&](size_t i, double v) { return hits[i].y0 < v; });
      for (auto it = from; it != byLevel.end() && hits[*it].y0 < hit.y0 + reach; ++it) {
        if (*it != h && coveredByBox(hit, facts[h], h, hits[*it], facts[*it], *it)) {
          drop = true;
          break;
        }
      }
    }
    if (!drop) kept.push_back(h);
  }

  // Built from the kept hits alone, so one dropped in the first pass cannot remove another in the
  // second.
  auto survivors = indexByGlyph(kept);
  // stamp[b] == h means b was already tested against h, which spares repeats when they share
  // several glyphs. SIZE_MAX is no hit's index.
  std::vector<size_t> stamp(n, SIZE_MAX);
  std::vector<piiHit> out;
  for (size_t h : kept) {
    bool drop = false;
    for (int id : facts[h].set) {
      for (size_t b : survivors[id]) {
        if (b == h || stamp[b] == h) continue;
        stamp[b] = h;
        if (runsPast(hits[h], hits[b]) && repeatsLeadIn(hits[h], facts[h], facts[b])) {
          drop = true;
          break;
        }
      }
      if (drop) break;
    }
    // Later turns may still read this hit as hits[b]. That works after the move because they use
    // its numbers, axis and glyph span, which a move leaves as they were, and take the rest from
    // facts.
    if (!drop) out.push_back(std::move(hits[h]));
  }
  return out;
}

std::vector<piiHit> findPageHits(const std::vector<pdf::Text>& glyphs,
                                 const anonymize::Replacer& replacer) {
  std::vector<piiHit> hits;
  if (glyphs.empty()) return hits;
  const pageText pt = buildPageText(glyphs);
  const bool glued = gluedText(pt.text);
  std::span<const pdf::Text> list(glyphs);
  // Finds the last glyph starting at or before the offset. For "ab c" from three glyphs the starts
  // are 0, 1, 2, so offset 3 gives glyph 2. The first start is 0, so the subtraction cannot go
  // below zero.
  auto glyphAt = [&](size_t offset) {
    return static_cast<size_t>(std::upper_bound(pt.starts.begin(), pt.starts.end(), offset) -
                               pt.starts.begin()) -
           1;
  };
  for (const anonymize::Mapping& pair : replacer.Pairs()) {
    size_t pos = 0;
    while (auto m = findFlexible(pt.text, pair.Original, pos, !glued)) {
      size_t first = glyphAt(m->start), last = glyphAt(m->end - 1);
      // An accent record tied to the first or last glyph of the match is taken into the hit, so
      // that it is not left behind when the glyph is replaced.
      if (first > 0 && glyphs[first - 1].AccentOf == +1) --first;
      if (last + 1 < glyphs.size() && glyphs[last + 1].AccentOf == -1) ++last;
      for (piiHit& h : splitHitByLine(list, first, last, pair.Original, pair.Replacement))
        hits.push_back(std::move(h));
      // Matches of one original therefore never overlap each other; overlaps arise between
      // different originals and are left to deduplicateHits.
      pos = m->end;
    }
  }
  return hits.empty() ? hits : deduplicateHits(std::move(hits));
}

PageHits findPIIHits(const pdf::PageTexts& pages, const anonymize::Replacer& replacer) {
  PageHits out;
  // Bound by reference because the hits keep spans into these glyph lists; spans into a copy made
  // for each turn would dangle.
  for (const auto& [page, glyphs] : pages) {
    std::vector<piiHit> hits = findPageHits(glyphs, replacer);
    if (!hits.empty()) out[page] = std::move(hits);
  }
  return out;
}

}  // namespace velisk::rewrite
