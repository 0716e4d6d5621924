/*
 * Checks glyph records against a fresh tokenization of the streams they name. The first pass tests
 * each record alone and collects the glyph spans that pass, grouped by stream and token start. The
 * second sorts each group and walks it from the start to the end of the token's content, looking
 * for overlaps and counting gaps. Problems are collected as text and do not stop the check.
 */
#include "pdf/span_check.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "pdf/stream.h"
#include "pdf/tokenizer.h"

namespace velisk::pdf {
namespace {

// ok stays false when the object is absent or cannot be decoded, which tells a failed load from a
// stream without strings.
struct streamTokens {
  std::string data;
  std::map<size_t, token> strings;  // string tokens (also inside arrays) by start
  bool ok = false;
};

streamTokens load(QPDF& doc, int obj) {
  streamTokens st;
  // Records carry only an object number, so the table is searched for the entry that supplies the
  // generation too.
  for (auto& [og, entry] : doc.getXRefTable()) {
    if (og.getObj() != obj) continue;
    auto data = decodeStreamContent(doc.getObject(og));
    if (!data) break;
    st.data = std::move(*data);
    st.ok = true;
    std::vector<token> tokens = tokenize(st.data);
    // A work list instead of recursion reaches strings nested in arrays at any depth. The pointers
    // stay valid because tokens is not changed while they are in use.
    std::vector<const token*> pending;
    for (const token& t : tokens) pending.push_back(&t);
    while (!pending.empty()) {
      const token* t = pending.back();
      pending.pop_back();
      if (t->isString()) st.strings.emplace(t->start, *t);
      for (const token& c : t->children) pending.push_back(&c);
    }
    break;
  }
  return st;
}

}  // namespace

spanReport checkGlyphSpans(QPDF& doc, const PageTexts& pages) {
  spanReport r;
  std::map<int, streamTokens> streams;
  // (stream, token start) -> glyph spans of that token
  std::map<std::pair<int, size_t>, std::vector<std::array<size_t, 2>>> drawn;
  for (const auto& [page, records] : pages) {
    for (size_t i = 0; i < records.size(); ++i) {
      const Text& t = records[i];
      ++r.glyphs;
      auto problem = [&](const std::string& what) {
        r.problems.push_back(fmt::format("page {} glyph {}: {}", page, i, what));
      };
      auto it = streams.find(t.StreamObj);
      // Failed loads are stored as well, so a stream is decoded once however many glyphs point to
      // it.
      if (it == streams.end()) it = streams.emplace(t.StreamObj, load(doc, t.StreamObj)).first;
      const streamTokens& st = it->second;
      if (!st.ok) {
        problem(fmt::format("stream {} cannot be decoded", t.StreamObj));
        continue;
      }
      // The start finds the token, but the end must agree too.
      auto tok = st.strings.find(t.TokSpan[0]);
      if (tok == st.strings.end() || tok->second.end != t.TokSpan[1]) {
        problem(fmt::format("no string token at [{}, {}) of stream {}", t.TokSpan[0], t.TokSpan[1],
                            t.StreamObj));
        continue;
      }
      char open = st.data[t.TokSpan[0]];
      if (open != '(' && open != '<') problem(fmt::format("token starts with {:?}", open));
      if (t.GlyphSpan[0] < tok->second.contentStart || t.GlyphSpan[1] > tok->second.contentEnd ||
          t.GlyphSpan[0] >= t.GlyphSpan[1]) {
        problem(fmt::format("glyph span [{}, {}) outside the content [{}, {})", t.GlyphSpan[0],
                            t.GlyphSpan[1], tok->second.contentStart, tok->second.contentEnd));
        continue;
      }
      // Only records that passed the checks get here, so the at() lookups in the second pass find
      // their stream and token.
      drawn[{t.StreamObj, t.TokSpan[0]}].push_back(t.GlyphSpan);
    }
  }
  for (auto& [key, spans] : drawn) {
    const token& tok = streams.at(key.first).strings.at(key.second);
    std::sort(spans.begin(), spans.end());
    // unique drops only neighbouring duplicates, so the sort must come first.
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());  // a token shown twice
    ++r.tokens;
    // at is the end of the bytes covered so far. For content [10, 16) with spans [10, 12) and [13,
    // 16), it goes 10, 12, 16 and one gap is counted at 12.
    size_t at = tok.contentStart;
    size_t gaps = 0;
    for (const auto& s : spans) {
      if (s[0] < at) {
        r.problems.push_back(fmt::format("stream {} token at {}: glyph spans overlap at {}",
                                         key.first, key.second, s[0]));
        break;
      }
      if (s[0] > at) ++gaps;
      at = s[1];
    }
    // Bytes left after the last span make one more gap.
    if (at < tok.contentEnd) ++gaps;
    r.gaps += gaps;
    if (gaps == 0) ++r.tiled;
  }
  return r;
}

}  // namespace velisk::pdf
