/*
 * Cuts the code bytes of matched glyphs out of PDF content streams and fills each gap with a
 * kerning number. cullPagePII groups the hits' glyphs into one plan per stream object, keyed by
 * the offset of the string token; rebuildStreamCulled tokenizes the decoded stream again and
 * rewrites the planned operators, so the plan's offsets must refer to those same decoded bytes.
 * Unshared streams are changed in place, while shared ones are copied and the page is pointed at
 * the copies afterwards. The offsets of the rewritten tokens then decide the status of each hit.
 */
#include "rewrite/pdf/cull.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "pdf/stream.h"

namespace velisk::rewrite {
namespace {

// A replacement for the bytes from start up to, but not including, end of the decoded stream.
struct streamEdit {
  size_t start = 0, end = 0;
  std::string repl;
};

// The plan as text: pages whose plans of a stream read the same can share
// one culled copy of it.
std::string planKey(const streamPlan& plan) {
  // Advances go in as their bit patterns, so plans that differ by less than a printed decimal
  // still get different keys. Glyph order counts too: the same glyphs in another order merely cost
  // one more copy.
  std::string key;
  for (const auto& [tok, glyphs] : plan) {
    key += fmt::format("{}:", tok);
    for (const cullGlyph& g : glyphs)
      key += fmt::format("{}-{}-{:x}{};", g.rawStart, g.rawEnd, std::bit_cast<uint64_t>(g.adv1000),
                         g.hex ? "h" : "");
  }
  return key;
}

std::string_view bytesOf(std::string_view data, const pdf::token& t) {
  return data.substr(t.start, t.end - t.start);
}

}  // namespace

std::string formatKern(double v) {
  std::string s = fmt::format("{:.3f}", v);
  // The fixed three decimals guarantee a point, which stops the erase before it reaches zeros of
  // the whole part: -1000.000 becomes "-1000." and then "-1000".
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// Takes the glyphs by value because it sorts them. The cursor marks the first byte not yet kept or
// removed, and pending sums the advances removed since the last kept piece. For (ABCD) with B and
// C planned at advances 500 and 600, it keeps (A), adds up 1100 without writing anything between B
// and C, and ends with "(A) -1100 (D)".
void writeKernedElements(std::string& out, std::string_view data, const pdf::token& tok,
                         std::vector<cullGlyph> glyphs) {
  const char open = tok.kind == pdf::tokenKind::hexString ? '<' : '(';
  const char close = tok.kind == pdf::tokenKind::hexString ? '>' : ')';
  std::sort(glyphs.begin(), glyphs.end(),
            [](const cullGlyph& a, const cullGlyph& b) { return a.rawStart < b.rawStart; });
  bool first = true;
  auto element = [&] {
    if (!first) out.push_back(' ');
    first = false;
  };
  double pending = 0;
  auto kern = [&] {
    if (pending == 0) return;
    element();
    // A TJ number is subtracted from the text position, so the sign is turned to move forward by
    // the removed width.
    out += formatKern(-pending);
  };
  auto kept = [&](size_t from, size_t to) {
    element();
    out.push_back(open);
    out.append(data.substr(from, to - from));
    out.push_back(close);
  };
  size_t cursor = tok.contentStart;
  const cullGlyph* previous = nullptr;
  for (const cullGlyph& g : glyphs) {
    // One glyph planned twice (two hits over it, or a form drawn twice on
    // the page) is removed once.
    if (previous != nullptr && previous->rawStart == g.rawStart && previous->rawEnd == g.rawEnd)
      continue;
    previous = &g;
    // Clamping keeps a range from cutting into the string's delimiters. A range left empty by it
    // is skipped along with its advance.
    const size_t s = std::clamp(g.rawStart, tok.contentStart, tok.contentEnd);
    const size_t e = std::clamp(g.rawEnd, tok.contentStart, tok.contentEnd);
    if (s >= e) continue;
    if (cursor < s) {
      kern();
      kept(cursor, s);
      pending = 0;
    }
    // With overlapping ranges the cursor must not move back, or bytes already removed would be
    // written again.
    cursor = std::max(cursor, e);
    pending += g.adv1000;
  }
  if (cursor < tok.contentEnd) {
    kern();
    kept(cursor, tok.contentEnd);
    pending = 0;
  }
  // When the string ends in removed glyphs, this last kern still moves the position, so text shown
  // next without repositioning stays in place.
  kern();
  if (first) {
    out.push_back(open);
    out.push_back(close);
  }
}

void writeKernedArray(std::string& out, std::string_view data, const pdf::token& tok,
                      const std::vector<cullGlyph>& glyphs) {
  out += "[ ";
  writeKernedElements(out, data, tok, glyphs);
  out += " ]";
}

std::optional<culledStream> rebuildStreamCulled(std::string_view data, const streamPlan& plan) {
  const std::vector<pdf::token> tokens = pdf::tokenize(data);
  std::vector<streamEdit> edits;
  culledStream result;
  auto planned = [&](const pdf::token* t) -> const std::vector<cullGlyph>* {
    if (!t->isString()) return nullptr;
    auto it = plan.find(t->start);
    return it != plan.end() ? &it->second : nullptr;
  };
  // Operands since the last operator, as pointers into tokens, which therefore must not change
  // during the loop.
  std::vector<const pdf::token*> operands;
  for (const pdf::token& t : tokens) {
    if (t.kind != pdf::tokenKind::op) {
      operands.push_back(&t);
      continue;
    }
    const std::string& op = t.val;
    const size_t n = operands.size();
    if (op == "\"" && n >= 3) {
      const pdf::token* s = operands[n - 1];
      if (const auto* glyphs = planned(s)) {
        const pdf::token* aw = operands[n - 3];
        const pdf::token* ac = operands[n - 2];
        // The " operator also sets word and character spacing and moves to the next line, none of
        // which TJ does. So 1 2 (AB) " turns into 1 Tw 2 Tc T* followed by the array and TJ.
        std::string repl = aw->val + " Tw " + ac->val + " Tc T* ";
        writeKernedArray(repl, data, *s, *glyphs);
        repl += " TJ";
        edits.push_back({aw->start, t.end, std::move(repl)});
        result.rebuilt.insert(s->start);
      }
    } else if ((op == "'" || op == "Tj") && n >= 1) {
      const pdf::token* s = operands[n - 1];
      if (const auto* glyphs = planned(s)) {
        // The ' operator moves to the next line before showing its string, so T* has to stand in
        // for that step; Tj needs nothing in front.
        std::string repl = op == "'" ? "T* " : "";
        writeKernedArray(repl, data, *s, *glyphs);
        repl += " TJ";
        edits.push_back({s->start, t.end, std::move(repl)});
        result.rebuilt.insert(s->start);
      }
    } else if (op == "TJ" && n >= 1 && operands[n - 1]->kind == pdf::tokenKind::array) {
      const pdf::token* arr = operands[n - 1];
      bool any = std::any_of(arr->children.begin(), arr->children.end(),
                             [&](const pdf::token& c) { return planned(&c) != nullptr; });
      if (any) {
        std::string repl = "[";
        for (const pdf::token& c : arr->children) {
          repl.push_back(' ');
          if (const auto* glyphs = planned(&c)) {
            writeKernedElements(repl, data, c, *glyphs);
            result.rebuilt.insert(c.start);
          } else {
            // Strings without a plan and the kerns already in the array are copied byte for byte.
            repl.append(bytesOf(data, c));
          }
        }
        repl += " ] TJ";
        edits.push_back({arr->start, t.end, std::move(repl)});
      }
    }
    operands.clear();
  }
  if (edits.empty()) return std::nullopt;
  std::sort(edits.begin(), edits.end(),
            [](const streamEdit& a, const streamEdit& b) { return a.start < b.start; });
  result.data.reserve(data.size() + data.size() / 8);
  size_t cursor = 0;
  for (const streamEdit& e : edits) {
    if (e.start < cursor) continue;
    result.data.append(data.substr(cursor, e.start - cursor));
    result.data += e.repl;
    cursor = e.end;
  }
  result.data.append(data.substr(cursor));
  return result;
}

std::map<size_t, cullStatus> cullPagePII(QPDFObjectHandle page, const std::vector<piiHit>& hits,
                                         streamSharing& sharing) {
  std::map<int, streamPlan> plans;
  for (const piiHit& h : hits) {
    for (const pdf::Text& g : h.glyphs) {
      if (g.StreamObj == 0 || g.GlyphSpan[0] >= g.GlyphSpan[1]) continue;
      plans[g.StreamObj][g.TokSpan[0]].push_back(
          {g.GlyphSpan[0], g.GlyphSpan[1], g.Adv1000, g.Hex});
    }
  }
  // Keyed by the original stream's number even when a copy was culled, because that is the number
  // the glyphs carry when the statuses are worked out.
  std::map<int, std::set<size_t>> rebuilt;
  std::map<int, QPDFObjectHandle> copies;
  for (const auto& [obj, plan] : plans) {
    try {
      QPDFObjectHandle stream = sharing.stream(obj);
      if (!stream.isStream()) continue;
      std::optional<std::string> data = pdf::decodeStreamContent(stream);
      if (!data || data->empty()) continue;
      if (!sharing.shared(obj)) {
        std::optional<culledStream> culled = rebuildStreamCulled(*data, plan);
        if (!culled) continue;
        // The new data is not encoded, so nulls replace the old filter and its parameters; leaving
        // those would make readers try to decode plain bytes.
        stream.replaceStreamData(culled->data, QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
        rebuilt[obj] = std::move(culled->rebuilt);
        continue;
      }
      // Copy on write; a copy of a form that draws forms is rewired for its
      // page alone, so only copies of the other streams are shared.
      const std::string key = planKey(plan);
      const bool reusable = !sharing.drawsForms(obj);
      QPDFObjectHandle copy = reusable ? sharing.copyFor(obj, key) : QPDFObjectHandle();
      // Runs even when a copy was found for reuse, since this page still needs the set of rebuilt
      // tokens for its own hits.
      std::optional<culledStream> culled = rebuildStreamCulled(*data, plan);
      if (!culled) continue;
      if (!copy.isInitialized()) {
        copy = stream.copyStream();
        copy.replaceStreamData(culled->data, QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
        if (reusable) sharing.rememberCopy(obj, key, copy);
      }
      copies[obj] = copy;
      sharing.noteReplaced(obj, copy);
      rebuilt[obj] = std::move(culled->rebuilt);
    } catch (const std::exception&) {
      // Left as it was: its hits get covers.
    }
  }
  // Comes after the loop, when copies holds the replacements for all of the page's streams.
  repointPage(page, copies, sharing);

  std::map<size_t, cullStatus> out;
  for (size_t i = 0; i < hits.size(); ++i) {
    int k = 0, j = 0;
    for (const pdf::Text& g : hits[i].glyphs) {
      if (g.StreamObj == 0) continue;
      ++k;
      auto it = rebuilt.find(g.StreamObj);
      if (it != rebuilt.end() && it->second.contains(g.TokSpan[0])) ++j;
    }
    // With k glyphs that have a stream and j of them in rebuilt tokens, k = 4 and j = 3 gives
    // partial. A hit whose glyphs all lack a stream has k = 0 and ends as none, not full, so it
    // still gets a cover.
    out[i] = k > 0 && j == k ? cullStatus::full : j > 0 ? cullStatus::partial : cullStatus::none;
  }
  return out;
}

}  // namespace velisk::rewrite
