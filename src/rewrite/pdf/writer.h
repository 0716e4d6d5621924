// The PDF writer: the anonymised copy of a PDF made by changing the document
// in place. The personal text found on each page is removed glyph by glyph
// from the page's streams and painted over with covers and replacement text,
// form-field values (with their appearances), annotation contents and
// authors, outline titles and the XMP metadata go through the replacer
// (pdf/doc_texts.h), the Info entries are rewritten or removed, the image
// decisions applied,
// and the written file is checked (and healed once when originals remain).
//
//   auto r = RewritePDF("in.pdf", "out/in.pdf", replacer, decisions);
//   if (!r) return r.error();           // "read pdf: ...", "page 3 redaction: ..."
//   if (!r->Verification.Healed) warn(r->Verification.Leaks);
//
// The destination is written through a temporary file in its folder (made
// with its parents when missing) and renamed into place, so a failure leaves
// it as it was; the source is never changed. Problems the check finds do not
// fail the call: they are in Result::Verification and the log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "anonymize/replacer.h"
#include "base/error.h"
#include "pdf/image_redact.h"
#include "rewrite/pdf/records.h"

namespace velisk::rewrite {

// Applied counts the hits drawn over, the field values and annotation texts
// replaced, plus the images changed; MetadataHits the Info changes, outline
// titles and metadata texts. Errors:
// "open pdf: ...", "read pdf: ...", "extract positioned text: ...",
// "document texts: ...",
// "page N redaction: ...", "image redaction: ...", "mkdir DIR: ...",
// "write pdf: ...".
base::Result<Result> RewritePDF(const std::string& source, const std::string& dest,
                                const anonymize::Replacer& replacer,
                                const std::vector<pdf::ImageRedaction>& decisions);

// The Info entries Author, Title, Subject, Keywords, Creator and Producer:
// a string value in which the replacer replaces something takes the
// replaced text, any other value is removed. Returns the replacements made
// plus one per removed entry.
int64_t stripPDFInfo(QPDF& doc, const anonymize::Replacer& replacer);

}  // namespace velisk::rewrite
