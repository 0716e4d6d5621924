// Fonts of a PDF page: a font dictionary read into a fontInfo that tells how
// many bytes each character code takes, what text it stands for and how wide
// its glyph is, from the encoding and its Differences, the ToUnicode CMap,
// the width arrays and descriptor, and the standard fonts' built-in metrics.
//
//   fontMap fonts = loadFontMap(resources);
//   const fontInfo& f = *fonts.at("F1");
//   decodedGlyph g = f.decodeOne(bytes);          // code, byte count, text
//   double w = f.glyphWidth(g.code, g.text);      // thousandths of text space
//
// Nothing here reports an error to the page walk: a font that cannot be read
// is left out of the map, and a missing or malformed entry keeps its default.
// Composite widths are capped: codes above kMaxWidthCode are ignored, and one
// "W" array maps at most kMaxWidthCodes codes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.h"
#include "pdf/cmap.h"

namespace velisk::pdf {

inline constexpr uint32_t kMaxWidthCode = 65535;
inline constexpr uint64_t kMaxWidthCodes = 1 << 20;

struct decodedGlyph {
  uint32_t code = 0;
  int n = 0;         // bytes taken
  std::string text;  // UTF-8; may be empty
};

struct fontInfo {
  std::string subtype;   // "Subtype" ("Type0", "Type1", "TrueType", ...), "" when absent
  std::string baseFont;  // "BaseFont", "" when absent
  bool bold = false, italic = false;
  std::string encoding = "StandardEncoding";  // the base encoding's name
  int64_t firstChar = 0;
  std::vector<double> widths;                      // widths[i] is the width of code firstChar + i
  std::unordered_map<uint32_t, double> cidWidths;  // composite fonts: "W" by code
  double defaultWidth = 500;
  std::unordered_map<uint32_t, std::string> differences;  // code 0-255 -> text
  std::shared_ptr<const unicodeCMap> toUnicode;           // null when missing or empty
  int codeBytes = 1;  // 2 for Type0, or its ToUnicode CMap's shortest code
  bool embedded = false;
  bool canReuse = false;
  double ascentRatio = 0.85;
  double descentRatio = 0.3;
  std::string coreMetric;  // baseFont when it is one of the standard fourteen

  // The first character code of non-empty bytes: the ToUnicode entry when
  // there is one (a simple font's code is its first byte, looked up by value
  // under any code length of the CMap); else codeBytes bytes (fewer at the
  // end), whose text is the character of that value when more than one byte,
  // or for one byte the Differences entry, ASCII, the WinAnsi or MacRoman
  // upper table for those encodings, "" below 0xA0 and Latin-1 above.
  decodedGlyph decodeOne(std::string_view bytes) const;
  // The first positive of: the "W" width, the "Widths" entry, the standard
  // font's width of a one-character text, defaultWidth, 500.
  double glyphWidth(uint32_t code, std::string_view text) const;
};

// The record used for glyphs shown while no known font is current.
const fontInfo& defaultFont();

// True when font is set, not "Type0", and its base font is not a subset name
// (six capitals A-Z, "+", and more).
bool usableForOverlay(const fontInfo* font);

bool isBoldFont(std::string_view name);    // contains "bold" or ends "-bd" (any case)
bool isItalicFont(std::string_view name);  // contains "italic" or "oblique"

// The value of an integer or real object.
std::optional<double> numberValue(QPDFObjectHandle o);
// The same, cut to an integer.
std::optional<int64_t> intValue(QPDFObjectHandle o);

using fontMap = std::map<std::string, std::shared_ptr<const fontInfo>, std::less<>>;

// Fonts already read, by object, shared by the page walks of one document.
class fontCache {
 public:
  std::shared_ptr<const fontInfo> find(QPDFObjGen og) const;
  void put(QPDFObjGen og, std::shared_ptr<const fontInfo> font);

 private:
  std::map<QPDFObjGen, std::shared_ptr<const fontInfo>> fonts_;
};

// The fonts of a resource dictionary's "Font" entry by resource name (no "/");
// fonts that cannot be read are left out. cache may be null.
fontMap loadFontMap(QPDFObjectHandle resources, fontCache* cache = nullptr);

// One font dictionary; null when the object is not a dictionary.
base::Result<std::shared_ptr<const fontInfo>> loadFont(QPDFObjectHandle object);

// The steps of loadFont, in the order it runs them.
void loadEncoding(fontInfo& f, QPDFObjectHandle font);
void parseDifferences(fontInfo& f, QPDFObjectHandle differences);
void loadSimpleWidths(fontInfo& f, QPDFObjectHandle font);
void loadDescriptorWidths(fontInfo& f, QPDFObjectHandle font);
void loadDescriptorMetrics(fontInfo& f, QPDFObjectHandle font);
void loadCompositeWidths(fontInfo& f, QPDFObjectHandle font);
void parseCIDWidths(fontInfo& f, QPDFObjectHandle w);
void loadToUnicode(fontInfo& f, QPDFObjectHandle font);
void computeCanReuse(fontInfo& f);

// The text of a one-byte code by the rules of decodeOne after Differences.
std::string singleByteToString(const fontInfo& f, uint8_t b);

}  // namespace velisk::pdf
