// The glyphs of one page: its content streams run on a text state, form
// XObjects followed, every shown string decoded into glyphs, measured,
// advanced and recorded with the byte spans that drew it.
//
//   base::Result<std::vector<Text>> glyphs = extractPageText(doc, 1);
//
// Only the object library's failure to give the page is an error. Inside a
// page everything degrades: an undecodable stream is left out, an unknown
// font gives the default record, a malformed operator is ignored, a missing
// form is not drawn, a form that is already running is not run again.
//
// Work is bounded per page: forms nest at most kMaxFormDepth deep, and the
// walk stops (keeping what it found) after kPageWorkBudget tokens and glyphs
// or kMaxPageGlyphs records in total, so forms that draw each other many
// times cannot make a page endless.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.h"
#include "pdf/font.h"
#include "pdf/text.h"
#include "pdf/text_state.h"
#include "pdf/tokenizer.h"

namespace velisk::pdf {

inline constexpr int kMaxFormDepth = 8;
inline constexpr uint64_t kPageWorkBudget = 20'000'000;
inline constexpr size_t kMaxPageGlyphs = 2'000'000;

// One glyph of a shown string with the absolute offsets of its raw bytes.
struct glyphSpan {
  uint32_t code = 0;
  std::string text;
  double width = 0;  // thousandths of text space
  size_t rawStart = 0, rawEnd = 0;
};

// The glyphs of a string token (literal or hex) of data, in the given font.
std::vector<glyphSpan> decodeProvenance(const fontInfo& font, std::string_view data,
                                        const token& tok);

// The records of page n (1-based) in drawing order, accents merged. cache,
// when given, keeps fonts for the other pages of the same document.
base::Result<std::vector<Text>> extractPageText(QPDF& doc, int page, fontCache* cache = nullptr);
// The same into records (cleared first), whose room is reused: for walks
// that need one page at a time.
base::Status extractPageTextInto(QPDF& doc, int page, fontCache* cache, std::vector<Text>& records);

// Page n's dictionary (1-based); an error when the page tree has no such
// page or cannot be read.
base::Result<QPDFObjectHandle> pageDictionary(QPDF& doc, int page);

// The resources a page walk uses: the inherited "Resources" when it has an
// entry, else the page's own (see pageResources).
QPDFObjectHandle pageWalkResources(QPDFObjectHandle page);

// Gives the page a direct "Resources" dictionary of its own holding what its
// content uses now (pageWalkResources, copied one level deep: inherited
// resources stay in force) and returns it. Changing it changes no other page.
QPDFObjectHandle ownPageResources(QPDFObjectHandle page);
// Replaces dict's entry key by a direct copy (one level deep) of the
// dictionary it holds, or by an empty dictionary when it holds none, and
// returns the copy.
QPDFObjectHandle ownSubDictionary(QPDFObjectHandle dict, const std::string& key);

// A form XObject named in resources' "XObject" dictionary by reference.
struct formXObject {
  QPDFObjectHandle stream;
  int obj = 0;
};
// The form called name (no "/"): the entry must be a reference to a stream
// with "Subtype" "Form"; nullopt otherwise.
std::optional<formXObject> resolveFormXObject(QPDFObjectHandle resources, const std::string& name);
// The form's own "Resources" when it is a dictionary, else parent.
QPDFObjectHandle xobjectResources(QPDFObjectHandle form, QPDFObjectHandle parent);
// The form's "Matrix" when it is an array of exactly six direct numbers.
std::optional<mat3> xobjectMatrix(QPDFObjectHandle form);

// The walk of one page.
class textExtractor {
 public:
  explicit textExtractor(fontCache* cache) : cache_(cache) {}

  // Runs one content stream. streamObj is the stream's object number.
  void runStream(std::string_view data, const std::vector<token>& tokens,
                 QPDFObjectHandle resources, const fontMap& fonts, textState& state, int streamObj,
                 int depth);
  // Draws the form XObject called name, leaving state as it found it.
  void doXObject(const std::string& name, QPDFObjectHandle resources, textState& state, int depth);

  std::vector<Text> records;
  // True once the work budget stopped the walk.
  bool exhausted() const { return exhausted_; }

 private:
  struct form {
    std::string data;
    std::vector<token> tokens;
  };
  void showToken(std::string_view data, textState& state, int streamObj, const token& tok);
  void showArray(std::string_view data, textState& state, int streamObj, const token& arr);
  bool spend(uint64_t units);

  fontCache* cache_;
  std::set<int> running_;
  std::map<int, std::shared_ptr<const form>> forms_;  // decoded forms of this page
  uint64_t work_ = 0;
  bool exhausted_ = false;
};

}  // namespace velisk::pdf
