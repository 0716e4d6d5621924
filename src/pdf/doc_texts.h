// The text a PDF holds outside what its pages draw: form-field values,
// annotation contents and authors, outline titles, the Info entries and the
// XMP metadata. One walker serves both the reading (collect each text) and
// the writing (return a new text for it).
//
//   std::string text = pdf::DocumentText(doc);            // one text a line
//   auto counts = pdf::EditDocumentTexts(doc, [&](pdf::DocText kind, std::string_view text)
//       -> base::Result<std::optional<std::string>> { return replaced(text); });
//
// What is offered, in this order, each text as UTF-8:
//   kFieldValue  /V and /DV of every terminal form field that holds a string
//   kAnnotation  /Contents and /T (the author) of every annotation that is
//                not a widget, page by page
//   kOutline     /Title of every outline item (each item once)
//   kInfo        Title, Author, Subject and Keywords of the Info dictionary
//                (never changed here: the Info writer owns them)
//   kMetadata    every text and attribute value of the XMP metadata stream
//                (namespace declarations and rdf:about left out); a packet
//                that is not well-formed XML is removed (and counted once)
// A changed value is written as a text string (PDFDocEncoding or UTF-16).
// Appearances follow: a changed text or choice field whose new value is
// ASCII gets its appearance drawn again from the field's defaults; any
// other changed field loses its appearance and the form asks viewers to
// draw it (/NeedAppearances). An annotation whose contents change loses its
// appearance and its rich-text copy (/RC), so no old drawing of the text is
// left. Errors: "document texts: <cause>" when the library fails, and the
// callback's own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>

#include "base/error.h"

namespace velisk::pdf {

enum class DocText { kFieldValue, kAnnotation, kOutline, kInfo, kMetadata };

using DocTextEdit =
    std::function<base::Result<std::optional<std::string>>(DocText kind, std::string_view text)>;

// Texts the callback replaced, by kind.
struct DocTextCounts {
  int64_t fields = 0, annotations = 0, outlines = 0, metadata = 0;
};

base::Result<DocTextCounts> EditDocumentTexts(QPDF& doc, const DocTextEdit& edit);

// Every non-blank text above, one a line; "" when the library fails.
std::string DocumentText(QPDF& doc);

}  // namespace velisk::pdf
