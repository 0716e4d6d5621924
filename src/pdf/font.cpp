/*
 * Reads PDF font dictionaries into fontInfo records, which then decode character codes and give
 * glyph widths. loadFontMap goes through a resource dictionary, takes fonts it has met before from
 * the cache and passes the others to loadFont. That function fills one record step by step, and
 * the order counts: later steps override or test what earlier ones stored. The finished record is
 * handed out as const, so pages can share it.
 */
#include "pdf/font.h"

#include <algorithm>
#include <cctype>

#include "base/utf8.h"
#include "pdf/core_metrics.h"
#include "pdf/encodings.h"
#include "pdf/glyph_names.h"
#include "pdf/stream.h"

namespace velisk::pdf {
namespace {

// A name entry held directly in dict, without its solidus.
std::optional<std::string> directName(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle o = dict.getKey(key);
  // An indirect name counts as absent, so loadFont stores "" for it.
  if (!o.isName() || o.isIndirect()) return std::nullopt;
  return o.getName().substr(1);
}

// Zero and negative numbers count as missing here, so callers keep the default they had.
std::optional<double> positiveNumber(QPDFObjectHandle o) {
  auto v = numberValue(o);
  if (v && *v > 0) return v;
  return std::nullopt;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isSubsetName(std::string_view name) {
  // "ABCDEF+Foo" passes; "ABCDEF+" has only seven characters and does not, as no name follows the
  // plus.
  if (name.size() <= 7 || name[6] != '+') return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The first element of the font's own, direct "DescendantFonts" array, when
// it is a dictionary.
QPDFObjectHandle descendantFont(QPDFObjectHandle font) {
  QPDFObjectHandle df = font.getKey("/DescendantFonts");
  if (!df.isArray() || df.isIndirect() || df.getArrayNItems() == 0)
    return QPDFObjectHandle::newNull();
  QPDFObjectHandle first = df.getArrayItem(0);
  return first.isDictionary() ? first : QPDFObjectHandle::newNull();
}

}  // namespace

std::optional<double> numberValue(QPDFObjectHandle o) {
  if (o.isInteger()) return static_cast<double>(o.getIntValue());
  if (o.isReal()) return o.getNumericValue();
  return std::nullopt;
}

std::optional<int64_t> intValue(QPDFObjectHandle o) {
  if (o.isInteger()) return o.getIntValue();
  if (o.isReal()) {
    double v = o.getNumericValue();
    // Only NaN differs from itself; clamp would let it through, and casting it to an integer is
    // undefined.
    if (v != v) return 0;
    // The bounds lie just inside the int64_t range (about 9.22e18), which keeps the cast defined.
    // It cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int64_t>(std::clamp(v, -9.2e18, 9.2e18));
  }
  return std::nullopt;
}

bool isBoldFont(std::string_view name) {
  std::string l = lower(name);
  return l.find("bold") != std::string::npos || l.ends_with("-bd");
}

bool isItalicFont(std::string_view name) {
  std::string l = lower(name);
  return l.find("italic") != std::string::npos || l.find("oblique") != std::string::npos;
}

bool usableForOverlay(const fontInfo* font) {
  return font != nullptr && font->subtype != "Type0" && !isSubsetName(font->baseFont);
}

const fontInfo& defaultFont() {
  static const fontInfo f;
  return f;
}

std::string singleByteToString(const fontInfo& f, uint8_t b) {
  if (b == 0) return "";
  if (b >= 0x20 && b <= 0x7E) return std::string(1, static_cast<char>(b));
  char32_t c = 0;
  if (f.encoding == "WinAnsiEncoding") c = winAnsiUpper(b);
  if (f.encoding == "MacRomanEncoding") c = macRomanUpper(b);
  if (c != 0) return base::utf8::Encode(c);
  // What is left below 0xA0 is a control code or a byte its table has no character for. From 0xA0
  // up the byte value is the Unicode value, so 0xE9 becomes U+00E9, also under encodings with no
  // table here.
  if (b < 0xA0) return "";
  return base::utf8::Encode(b);
}

// Needs at least one byte, as bytes[0] is read unchecked. The returned n is how far the caller
// must advance; it is at least 1 on the paths below the CMap, because loadFont keeps codeBytes at
// 1 or more.
decodedGlyph fontInfo::decodeOne(std::string_view bytes) const {
  if (toUnicode && subtype != "Type0") {
    // A simple font's codes are single bytes, whatever length its CMap
    // writes them in.
    uint32_t code = static_cast<unsigned char>(bytes[0]);
    if (auto m = toUnicode->lookupValue(code); m.found) return {code, 1, *m.text};
  } else if (toUnicode) {
    if (auto m = toUnicode->lookup(bytes); m.found) return {m.code, m.n, *m.text};
  }
  size_t n = std::min(static_cast<size_t>(codeBytes), bytes.size());
  uint32_t code = 0;
  // Big-endian: the bytes 0x01 0x41 give code 0x0141, which without a CMap entry is taken as the
  // character U+0141.
  for (size_t i = 0; i < n; ++i) code = code << 8 | static_cast<unsigned char>(bytes[i]);
  decodedGlyph g{code, static_cast<int>(n), ""};
  if (n > 1) {
    g.text = base::utf8::Encode(code);
  } else if (auto it = differences.find(code); it != differences.end()) {
    g.text = it->second;
  } else {
    g.text = singleByteToString(*this, static_cast<uint8_t>(code));
  }
  return g;
}

double fontInfo::glyphWidth(uint32_t code, std::string_view text) const {
  if (auto it = cidWidths.find(code); it != cidWidths.end() && it->second > 0) return it->second;
  // Signed, so that a code below firstChar gives a negative index: code 30 with firstChar 32 gives
  // -2 and fails the range test instead of wrapping round.
  int64_t idx = static_cast<int64_t>(code) - firstChar;
  if (idx >= 0 && idx < static_cast<int64_t>(widths.size()) && widths[idx] > 0) return widths[idx];
  if (!coreMetric.empty() && !text.empty()) {
    base::utf8::Rune r = base::utf8::Decode(text, 0);
    // Holds only when the first character is the entire text; a glyph that stands for "fi" goes on
    // to the default width.
    if (r.len == text.size()) {
      if (int w = coreGlyphWidth(coreMetric, code, r.cp); w > 0) return w;
    }
  }
  if (defaultWidth > 0) return defaultWidth;
  return 500;
}

// A number sets the current code and each name after it takes the next one: [65 /B /C 200 /eacute]
// fills 65, 66 and 200. Names before the first number are dropped, and a name outside 0-255 is not
// stored but still moves the code on.
void parseDifferences(fontInfo& f, QPDFObjectHandle differences) {
  std::optional<int64_t> code;
  for (QPDFObjectHandle item : differences.aitems()) {
    if (item.isInteger()) {
      code = item.getIntValue();
    } else if (item.isName() && code) {
      if (*code >= 0 && *code <= 255) {
        f.differences[static_cast<uint32_t>(*code)] = glyphNameToString(item.getName().substr(1));
      }
      ++*code;
    }
  }
}

void loadEncoding(fontInfo& f, QPDFObjectHandle font) {
  QPDFObjectHandle enc = font.getKey("/Encoding");
  if (enc.isName()) {
    f.encoding = enc.getName().substr(1);
  } else if (enc.isDictionary()) {
    QPDFObjectHandle base = enc.getKey("/BaseEncoding");
    // Without a /BaseEncoding name the record keeps "StandardEncoding", and the Differences apply
    // on top of that.
    if (base.isName()) f.encoding = base.getName().substr(1);
    QPDFObjectHandle diff = enc.getKey("/Differences");
    if (diff.isArray() && !diff.isIndirect()) parseDifferences(f, diff);
  }
}

void loadSimpleWidths(fontInfo& f, QPDFObjectHandle font) {
  QPDFObjectHandle first = font.getKey("/FirstChar");
  // When missing or indirect, firstChar stays 0 and the widths count from code 0.
  if (first.isInteger() && !first.isIndirect()) f.firstChar = first.getIntValue();
  QPDFObjectHandle widths = font.getKey("/Widths");
  if (!widths.isArray()) return;
  // Only direct numbers count; any other element keeps its place with no
  // width, so the later codes stay where they belong.
  for (QPDFObjectHandle w : widths.aitems()) {
    auto v = w.isIndirect() ? std::nullopt : numberValue(w);
    f.widths.push_back(v.value_or(0));
  }
}

// The first positive entry wins, so a /MissingWidth of 0 falls through to /AvgWidth. Only the
// font's own descriptor is read here, not the descendant's as in loadDescriptorMetrics.
void loadDescriptorWidths(fontInfo& f, QPDFObjectHandle font) {
  QPDFObjectHandle fd = font.getKey("/FontDescriptor");
  if (!fd.isDictionary()) return;
  for (const char* key : {"/MissingWidth", "/AvgWidth", "/MaxWidth"}) {
    if (auto v = positiveNumber(fd.getKey(key))) {
      f.defaultWidth = *v;
      return;
    }
  }
}

void loadDescriptorMetrics(fontInfo& f, QPDFObjectHandle font) {
  QPDFObjectHandle fd = font.getKey("/FontDescriptor");
  if (!fd.isDictionary() && f.subtype == "Type0") {
    QPDFObjectHandle desc = descendantFont(font);
    if (desc.isDictionary()) fd = desc.getKey("/FontDescriptor");
  }
  if (!fd.isDictionary()) return;
  f.embedded = fd.hasKey("/FontFile") || fd.hasKey("/FontFile2") || fd.hasKey("/FontFile3");
  if (auto a = positiveNumber(fd.getKey("/Ascent"))) f.ascentRatio = *a / 1000;
  // The sign is dropped, as descents are usually written negative: -212 becomes 0.212. Zero keeps
  // the default ratio.
  if (auto d = numberValue(fd.getKey("/Descent")); d && *d != 0)
    f.descentRatio = std::abs(*d) / 1000;
}

// Reads the two forms of a "W" array, a start code with a list and a range with one width. [10
// [500 600] 20 22 700] gives 10 the width 500, 11 the width 600, and 20 to 22 the width 700. A
// later entry overwrites an earlier one for the same code.
void parseCIDWidths(fontInfo& f, QPDFObjectHandle w) {
  std::vector<QPDFObjectHandle> items = w.getArrayAsVector();
  const size_t n = items.size();
  uint64_t mapped = 0;
  auto set = [&](int64_t code, double width) {
    // mapped counts assignments, not distinct codes, so overlapping ranges use up the cap too and
    // the total work stays bounded.
    if (code < 0 || code > kMaxWidthCode || mapped >= kMaxWidthCodes) return;
    f.cidWidths[static_cast<uint32_t>(code)] = width;
    ++mapped;
  };
  size_t i = 0;
  while (i < n && mapped < kMaxWidthCodes) {
    auto c = intValue(items[i]);
    if (!c) {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    QPDFObjectHandle next = items[i + 1];
    if (next.isArray()) {
      int64_t code = *c;
      for (QPDFObjectHandle e : next.aitems()) {
        if (code > kMaxWidthCode) break;
        if (auto v = numberValue(e)) set(code, *v);
        // An element that is not a number still uses up its code, so the widths after it stay
        // aligned.
        ++code;
      }
      i += 2;
    } else if (auto last = intValue(next)) {
      if (i + 2 >= n) break;
      if (auto v = numberValue(items[i + 2])) {
        // The range is cut before the loop, so 0 to 2000000000 runs over 65536 codes at most.
        int64_t lo = std::max<int64_t>(*c, 0);
        int64_t hi = std::min<int64_t>(*last, kMaxWidthCode);
        for (int64_t code = lo; code <= hi && mapped < kMaxWidthCodes; ++code) set(code, *v);
      }
      i += 3;
    } else {
      // A code followed by neither a list nor a number: both are skipped and reading goes on after
      // them.
      i += 2;
    }
  }
}

void loadCompositeWidths(fontInfo& f, QPDFObjectHandle font) {
  QPDFObjectHandle desc = descendantFont(font);
  if (!desc.isDictionary()) return;
  // Runs after loadDescriptorWidths, so a positive /DW replaces the descriptor's width.
  if (auto dw = positiveNumber(desc.getKey("/DW"))) f.defaultWidth = *dw;
  QPDFObjectHandle w = desc.getKey("/W");
  if (w.isArray()) parseCIDWidths(f, w);
}

void loadToUnicode(fontInfo& f, QPDFObjectHandle font) {
  QPDFObjectHandle tu = font.getKey("/ToUnicode");
  if (!tu.isStream()) return;
  auto data = decodeStreamContent(tu);
  if (!data) return;
  auto cm = std::make_shared<unicodeCMap>(parseUnicodeCMap(*data));
  // An empty CMap is dropped, so a non-null toUnicode means there are entries, and a Type0 font
  // without any keeps its two-byte codes.
  if (!cm->entries.empty()) f.toUnicode = std::move(cm);
}

// Reads the encoding, differences, embedded flag and names, so it must run after the steps that
// set them.
void computeCanReuse(fontInfo& f) {
  bool standardEncoding = f.encoding.empty() || f.encoding == "WinAnsiEncoding" ||
                          f.encoding == "MacRomanEncoding" || f.encoding == "StandardEncoding";
  f.canReuse = f.subtype == "Type1" && !f.embedded && core::IsStandardFace(f.baseFont) &&
               standardEncoding && f.differences.empty();
}

base::Result<std::shared_ptr<const fontInfo>> loadFont(QPDFObjectHandle object) {
  try {
    // Null is a success here, while a library exception becomes an error; loadFontMap leaves the
    // font out in both cases.
    if (!object.isDictionary()) return nullptr;
    auto f = std::make_shared<fontInfo>();
    f->subtype = directName(object, "/Subtype").value_or("");
    f->baseFont = directName(object, "/BaseFont").value_or("");
    f->bold = isBoldFont(f->baseFont);
    f->italic = isItalicFont(f->baseFont);
    if (f->subtype == "Type0") f->codeBytes = 2;
    loadEncoding(*f, object);
    loadSimpleWidths(*f, object);
    loadDescriptorWidths(*f, object);
    loadDescriptorMetrics(*f, object);
    if (f->subtype == "Type0") loadCompositeWidths(*f, object);
    loadToUnicode(*f, object);
    // The 2 set above is only the start value for Type0; a CMap's shortest code replaces it.
    if (f->toUnicode && f->subtype == "Type0") f->codeBytes = f->toUnicode->minCodeBytes();
    if (f->codeBytes < 1) f->codeBytes = 1;
    if (core::IsStandardFace(f->baseFont)) f->coreMetric = f->baseFont;
    computeCanReuse(*f);
    return f;
  } catch (const std::exception& e) {
    return base::Fail(std::string("load font: ") + e.what());
  }
}

std::shared_ptr<const fontInfo> fontCache::find(QPDFObjGen og) const {
  auto it = fonts_.find(og);
  return it == fonts_.end() ? nullptr : it->second;
}

void fontCache::put(QPDFObjGen og, std::shared_ptr<const fontInfo> font) {
  fonts_[og] = std::move(font);
}

fontMap loadFontMap(QPDFObjectHandle resources, fontCache* cache) {
  fontMap out;
  if (!resources.isDictionary()) return out;
  QPDFObjectHandle fonts = resources.getKey("/Font");
  if (!fonts.isDictionary()) return out;
  for (auto [key, value] : fonts.ditems()) {
    std::string name = key.substr(1);
    // Direct font dictionaries have no object number of their own to serve as a key, so they are
    // read anew each time.
    bool cacheable = cache != nullptr && value.isIndirect();
    if (cacheable) {
      if (auto hit = cache->find(value.getObjGen())) {
        out[name] = hit;
        continue;
      }
    }
    auto font = loadFont(value);
    // A font that failed is not put in the cache, so the next resource dictionary naming it tries
    // again.
    if (!font || *font == nullptr) continue;
    if (cacheable) cache->put(value.getObjGen(), *font);
    out[name] = *font;
  }
  return out;
}

}  // namespace velisk::pdf
