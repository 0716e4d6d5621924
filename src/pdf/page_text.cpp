/*
 * Interprets content streams into one Text record per visible glyph, each with its page position
 * and the byte ranges it came from, so that a glyph can be traced back to its place in the stream.
 * extractPageTextInto tokenizes the page's streams and runs them in order through one
 * textExtractor and one text state, since PDF graphics state carries over from stream to stream.
 * Show operators end in showToken, which decodes the string, advances the text matrix and appends
 * the record; Do recurses into forms with the caller's state put aside. A work budget shared by
 * the whole walk bounds hostile nesting and repetition. Resource helpers serve both this walk and
 * code that edits a page.
 */
#include "pdf/page_text.h"

#include <cmath>

#include <qpdf/QPDFPageObjectHelper.hh>

#include "base/log.h"
#include "pdf/plain_text.h"
#include "pdf/stream.h"

namespace velisk::pdf {

// Splits a string token into glyphs and maps each back to its raw bytes, escapes included. With
// one-byte codes and contentStart 10, the content A\051B decodes to "A)B" with positions 0, 1, 5,
// 6, so the middle glyph covers 11 to 15. The position list is read at index count for the last
// glyph's end, so it needs one entry more than there are bytes.
std::vector<glyphSpan> decodeProvenance(const fontInfo& font, std::string_view data,
                                        const token& tok) {
  std::string_view raw = data.substr(tok.contentStart, tok.contentEnd - tok.contentStart);
  decodedString d = tok.kind == tokenKind::literalString ? unescapeLiteralWithPos(raw)
                                                         : decodeHexBytesWithPos(raw);
  std::vector<glyphSpan> out;
  const size_t count = d.bytes.size();
  std::string_view bytes = d.bytes;
  size_t i = 0;
  while (i < count) {
    decodedGlyph g = font.decodeOne(bytes.substr(i));
    // A decoder that takes nothing still moves on by one byte, or the loop would not end. The
    // limit below handles a multi-byte code cut off by the end of the string.
    size_t next = g.n > 0 ? i + static_cast<size_t>(g.n) : i + 1;
    if (next > count) next = count;
    glyphSpan s;
    s.code = g.code;
    // The width lookup reads g.text, so it has to come before the text is moved out.
    s.width = font.glyphWidth(g.code, g.text);
    s.text = std::move(g.text);
    s.rawStart = tok.contentStart + d.pos[i];
    s.rawEnd = tok.contentStart + d.pos[next];
    out.push_back(std::move(s));
    i = next;
  }
  return out;
}

namespace {

// At most how many glyphs the strings of a stream can show (Tj and its kin
// take strings, TJ an array of them): a byte of literal content or two hex
// digits a glyph.
size_t glyphBound(const std::vector<token>& tokens) {
  size_t n = 0;
  auto add = [&](const token& t) {
    size_t len = t.contentEnd - t.contentStart;
    if (t.kind == tokenKind::literalString) n += len;
    // An odd digit count rounds up because PDF supplies a final 0: five digits make three bytes.
    if (t.kind == tokenKind::hexString) n += (len + 1) / 2;
  };
  for (const token& t : tokens) {
    add(t);
    for (const token& c : t.children) add(c);
  }
  return n;
}

}  // namespace

base::Result<QPDFObjectHandle> pageDictionary(QPDF& doc, int page) {
  try {
    const std::vector<QPDFObjectHandle>& pages = doc.getAllPages();
    // The test for page < 1 comes first, so that a negative number is not cast to a huge unsigned
    // one.
    if (page < 1 || static_cast<size_t>(page) > pages.size()) {
      return base::Failf("no page {} in a document of {} pages", page, pages.size());
    }
    return pages[page - 1];
  } catch (const std::exception& e) {
    return base::Fail(e.what());
  }
}

// The result may be a dictionary inherited from the page tree and shared with other pages, so
// treat it as read-only; ownPageResources gives one that can be changed. An empty dictionary
// counts as none and leaves the choice to pageResources.
QPDFObjectHandle pageWalkResources(QPDFObjectHandle page) {
  QPDFObjectHandle inherited = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
  if (inherited.isDictionary() && !inherited.getKeys().empty()) return inherited;
  return pageResources(page);
}

namespace {

// Copies the top level only: nested dictionaries are still shared with the source, and need
// ownSubDictionary before they are changed. Anything but a dictionary gives an empty one.
QPDFObjectHandle directCopy(QPDFObjectHandle dict) {
  QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
  if (dict.isDictionary()) {
    for (auto [key, value] : dict.ditems()) copy.replaceKey(key, value);
  }
  return copy;
}

}  // namespace

// The returned handle and the page's entry are the same object, so later edits through the handle
// show in the page.
QPDFObjectHandle ownPageResources(QPDFObjectHandle page) {
  QPDFObjectHandle own = directCopy(pageWalkResources(page));
  page.replaceKey("/Resources", own);
  return own;
}

// Call this on a dictionary that is already the page's own, or the new entry is written where
// other pages can see it.
QPDFObjectHandle ownSubDictionary(QPDFObjectHandle dict, const std::string& key) {
  QPDFObjectHandle own = directCopy(dict.getKey(key));
  dict.replaceKey(key, own);
  return own;
}

std::optional<formXObject> resolveFormXObject(QPDFObjectHandle resources, const std::string& name) {
  if (!resources.isDictionary()) return std::nullopt;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return std::nullopt;
  QPDFObjectHandle x = xobjects.getKey("/" + name);
  // The object number identifies a form in the cache and in the guard against recursion, so a form
  // without one is not followed.
  if (!x.isIndirect() || !x.isStream()) return std::nullopt;
  QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
  if (!subtype.isName() || subtype.getName() != "/Form") return std::nullopt;
  return formXObject{x, x.getObjectID()};
}

QPDFObjectHandle xobjectResources(QPDFObjectHandle form, QPDFObjectHandle parent) {
  QPDFObjectHandle res = form.getDict().getKey("/Resources");
  // A form without its own resources uses those of the content that draws it.
  return res.isDictionary() ? res : parent;
}

std::optional<mat3> xobjectMatrix(QPDFObjectHandle form) {
  QPDFObjectHandle m = form.getDict().getKey("/Matrix");
  // A missing or malformed matrix gives nullopt, and the caller then leaves its own matrix
  // unchanged, as an identity would.
  if (!m.isArray() || m.getArrayNItems() != 6) return std::nullopt;
  double v[6];
  for (int i = 0; i < 6; ++i) {
    QPDFObjectHandle item = m.getArrayItem(i);
    auto n = item.isIndirect() ? std::nullopt : numberValue(item);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return mat3{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Charges work and tells whether the walk may go on. Exhaustion is permanent and is logged once;
// the glyph limit is checked here as well, so records stop growing at kMaxPageGlyphs.
bool textExtractor::spend(uint64_t units) {
  work_ += units;
  if (!exhausted_ && (work_ > kPageWorkBudget || records.size() >= kMaxPageGlyphs)) {
    exhausted_ = true;
    base::log::Warn("pdf page walk stopped at its work budget",
                    {{"work", work_}, {"glyphs", records.size()}});
  }
  return !exhausted_;
}

void textExtractor::runStream(std::string_view data, const std::vector<token>& tokens,
                              QPDFObjectHandle resources, const fontMap& fonts, textState& state,
                              int streamObj, int depth) {
  // The operands point into tokens, so the token list must outlive this call unchanged.
  std::vector<const token*> operands;
  for (const token& t : tokens) {
    if (!spend(1)) return;
    if (t.kind != tokenKind::op) {
      operands.push_back(&t);
      continue;
    }
    const std::string& op = t.val;
    if (op == "Tj") {
      if (!operands.empty()) showToken(data, state, streamObj, *operands.back());
    } else if (op == "TJ") {
      if (!operands.empty() && operands.back()->kind == tokenKind::array) {
        showArray(data, state, streamObj, *operands.back());
      }
    } else if (op == "'") {
      // The line move must come first, as the string is shown at the start of the new line.
      state.applyOp("T*", operands, fonts);
      if (!operands.empty()) showToken(data, state, streamObj, *operands.back());
    } else if (op == "\"") {
      if (operands.size() >= 3) {
        // The operands are word spacing, character spacing and string, in that order; both
        // spacings stay in force for later strings.
        state.tw = parseFloat(operands[0]->val);
        state.tc = parseFloat(operands[1]->val);
        state.applyOp("T*", operands, fonts);
        showToken(data, state, streamObj, *operands[2]);
      }
    } else if (op == "Do") {
      if (!operands.empty() && operands.back()->kind == tokenKind::name) {
        doXObject(operands.back()->val, resources, state, depth);
      }
    } else {
      state.applyOp(op, operands, fonts);
    }
    operands.clear();
  }
}

void textExtractor::doXObject(const std::string& name, QPDFObjectHandle resources, textState& state,
                              int depth) {
  if (depth >= kMaxFormDepth || !resources.isDictionary() || exhausted_) return;
  auto fx = resolveFormXObject(resources, name);
  // A form that is already running is skipped, so a form that draws itself, directly or through
  // another, ends here.
  if (!fx || running_.contains(fx->obj)) return;
  std::shared_ptr<const form> f;
  if (auto it = forms_.find(fx->obj); it != forms_.end()) {
    f = it->second;
  } else {
    auto data = decodeStreamContent(fx->stream);
    if (data) {
      auto made = std::make_shared<form>();
      made->data = std::move(*data);
      made->tokens = tokenize(made->data);
      f = made;
    }
    // A failed decode is stored as a null pointer, so later draws of the same form do not try
    // again.
    forms_[fx->obj] = f;
  }
  if (!f) return;

  running_.insert(fx->obj);
  QPDFObjectHandle formRes = xobjectResources(fx->stream, resources);
  fontMap fonts = loadFontMap(formRes, cache_);
  // Save the whole state; the stack is set aside rather than copied, and the
  // form starts with none.
  std::vector<textState> stack = std::move(state.stack);
  const int unsaved = state.unsaved;
  // With an empty stack, an unmatched Q inside the form cannot pop a state that the caller saved.
  state.stack.clear();
  state.unsaved = 0;
  textState saved = state;
  // The form's matrix applies first, then the caller's: {2, 0, 0, 2, 10, 0} under {1, 0, 0, 1,
  // 100, 50} gives {2, 0, 0, 2, 110, 50}.
  if (auto m = xobjectMatrix(fx->stream)) state.ctm = mul(*m, state.ctm);
  state.tm = state.tlm = mat3{};
  runStream(f->data, f->tokens, formRes, fonts, state, fx->obj, depth + 1);
  // The saved state has an empty stack, so it must go back before the caller's stack does, or it
  // would wipe that stack.
  state = std::move(saved);
  state.stack = std::move(stack);
  state.unsaved = unsaved;
  running_.erase(fx->obj);
}

void textExtractor::showArray(std::string_view data, textState& state, int streamObj,
                              const token& arr) {
  for (const token& e : arr.children) {
    if (e.kind == tokenKind::number) {
      // TJ numbers are thousandths of the font size and are subtracted: -250 at size 12 and scale
      // 1 moves 3 units forward, a positive number moves back.
      state.advance(-parseFloat(e.val) / 1000 * state.tfs * state.th);
    } else if (e.isString()) {
      showToken(data, state, streamObj, e);
    }
  }
}

void textExtractor::showToken(std::string_view data, textState& state, int streamObj,
                              const token& tok) {
  if (!tok.isString() || exhausted_) return;
  const fontInfo& font = state.font != nullptr ? *state.font : defaultFont();
  for (glyphSpan& g : decodeProvenance(font, data, tok)) {
    if (!spend(1)) return;
    // One product per glyph: m = tm x ctm gives the rendering matrix (the
    // text parameters in front) and the page-space step of an advance.
    const mat3 m = mul(state.tm, state.ctm);
    // The rise shifts the glyph along the text's own vertical axis: rise 3 under {1, 0, 0, 1, 72,
    // 700} gives (72, 703).
    const double x = state.trise * m.c + m.e, y = state.trise * m.d + m.f;
    // The size is measured on the page, so size 1 under a matrix scaled by 12 counts as 12. The
    // test below also catches NaN.
    double size = std::hypot(state.tfs * m.c, state.tfs * m.d);
    if (!(size > 0)) size = state.tfs;
    bool space = g.text == " ";
    // Width 500 at size 12 with character spacing 0.5 and scale 1 advances 6.5 units.
    double tx = (g.width / 1000 * state.tfs + state.tc) * state.th;
    if (space) tx += state.th * state.tw;
    // The matrix moves before glyphs without text are skipped; otherwise the glyphs after them
    // would land too far back.
    state.tm.e += tx * state.tm.a;
    state.tm.f += tx * state.tm.b;
    const double dx = tx * m.a, dy = tx * m.b;
    if (g.text.empty()) continue;

    Text t;
    t.S = std::move(g.text);
    t.X = x;
    t.Y = y;
    t.Baseline = y;
    double len = std::hypot(dx, dy);
    // A glyph with no advance gets half its size as width, so its box is not empty.
    t.W = len != 0 ? len : size / 2;
    t.FontSize = size;
    t.R = state.fill[0];
    t.G = state.fill[1];
    t.B = state.fill[2];
    t.Bold = state.bold;
    t.Italic = state.italic;
    t.FontName = state.fontName;
    t.FontRef = state.fontRes;
    t.Ascent = font.ascentRatio * size;
    t.Descent = font.descentRatio * size;
    t.StreamObj = streamObj;
    t.TokSpan = {tok.start, tok.end};
    t.GlyphSpan = {g.rawStart, g.rawEnd};
    t.GlyphCode = g.code;
    // This is the advance in TJ units, spacing included: 500 plus 0.5 * 1000 / 12 is about 541.7.
    // Horizontal scale is left out because it multiplies TJ adjustments as well.
    t.Adv1000 = g.width;
    if (state.tfs != 0) {
      t.Adv1000 += state.tc * 1000 / state.tfs;
      if (space) t.Adv1000 += state.tw * 1000 / state.tfs;
    }
    t.CanReuse = font.canReuse;
    t.Hex = tok.kind == tokenKind::hexString;
    const double ra = state.tfs * state.th * m.a, rb = state.tfs * state.th * m.b;
    double dirLen = std::hypot(ra, rb);
    // When the matrix collapses the baseline to a point there is no direction to compute, and the
    // record keeps its defaults.
    if (dirLen > 0) {
      t.DirX = ra / dirLen;
      t.DirY = rb / dirLen;
    }
    records.push_back(std::move(t));
  }
}

base::Status extractPageTextInto(QPDF& doc, int page, fontCache* cache,
                                 std::vector<Text>& records) {
  records.clear();
  try {
    auto found = pageDictionary(doc, page);
    if (!found) return base::Fail(found.error());
    QPDFObjectHandle dict = *found;
    if (!dict.isDictionary()) return base::Ok();
    std::vector<contentStream> streams = pageContentStreams(dict);
    if (streams.empty()) return base::Ok();
    QPDFObjectHandle resources = pageWalkResources(dict);
    fontCache local;
    if (cache == nullptr) cache = &local;
    fontMap fonts = loadFontMap(resources, cache);
    textState state;
    textExtractor walk(cache);
    // The caller's vector is moved in and handed back on success, so a loop over pages can reuse
    // its memory.
    walk.records = std::move(records);
    std::vector<std::vector<token>> tokens;
    size_t bound = 0;
    for (const contentStream& cs : streams) {
      // Each stream is tokenized by itself, so the spans in its records are offsets into that
      // stream and go with its object number.
      tokens.push_back(tokenize(cs.data));
      bound += glyphBound(tokens.back());
    }
    // Room for every glyph the page's own strings can show (room never used
    // is never touched), so the records are not moved as they grow.
    walk.records.reserve(std::min(bound, kMaxPageGlyphs));
    for (size_t i = 0; i < streams.size() && !walk.exhausted(); ++i) {
      walk.runStream(streams[i].data, tokens[i], resources, fonts, state, streams[i].obj, 0);
    }
    // Accents are composed once all streams have run, so a mark and its base letter may come from
    // different streams.
    composeAccents(walk.records);
    records = std::move(walk.records);
    return base::Ok();
  } catch (const std::exception& e) {
    return base::Fail(e.what());
  }
}

base::Result<std::vector<Text>> extractPageText(QPDF& doc, int page, fontCache* cache) {
  std::vector<Text> records;
  if (auto st = extractPageTextInto(doc, page, cache, records); !st) return base::Fail(st.error());
  return records;
}

}  // namespace velisk::pdf
