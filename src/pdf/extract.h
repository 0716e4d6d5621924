// Text of PDF files: the glyph records of every page for in-place rewriting,
// and the plain text of a whole document for detection and display.
//
//   auto pages = ExtractPositionedText("in.pdf");  // page number -> glyphs
//   int count = 0;
//   auto text = ExtractTextPages("in.pdf", count); // pages joined by blank lines
//
// Errors: "open pdf: ...", "read pdf: ...", "page N text: ..." (the first page
// the library cannot give), and ErrNoText when no page has any text
// ("no extractable text (PDF may be scanned/image-only)"); ExtractTextPages
// still reports the page count with that error, so that an image-only
// document of n pages can be told apart.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/error.h"
#include "pdf/text.h"

namespace velisk::pdf {

extern const base::Error ErrNoText;

using PageTexts = std::map<int, std::vector<Text>>;

// Every page 1..count (empty list for a page without text), in drawing order.
base::Result<PageTexts> ExtractPositionedTextFromContext(QPDF& doc);
base::Result<PageTexts> ExtractPositionedText(const std::string& path);

// Calls visit with each page's records (the same ExtractPositionedTextFromContext
// gives), page 1 first, holding one page at a time; the records may be
// changed, they are not used again. Returns visit's first error as it is,
// or "page N text: ..." when the library cannot give page N. A document may
// be changed between pages as long as the pages not yet visited draw what
// they drew.
base::Status EachPageText(QPDF& doc,
                          const std::function<base::Status(int, std::vector<Text>&)>& visit);

// The plain text of the file; pageCount is set in every case (0 when the file
// cannot be read). When other is given it receives the document's text
// outside its pages (doc_texts.h: form fields, annotations, outlines, Info,
// XMP) whenever the file could be read, also when no page has text.
base::Result<std::string> ExtractTextPages(const std::string& path, int& pageCount,
                                           std::string* other = nullptr);
base::Result<std::string> ExtractText(const std::string& path);

// Pages 1, 2, ... as plain text, non-empty ones separated by a blank line,
// trimmed; ErrNoText when nothing remains.
base::Result<std::string> joinPages(const PageTexts& pages);

}  // namespace velisk::pdf
