// The body text and page count of a DOCX package.
//
//   auto text = extract::DocxText("letter.docx");   // Result<std::string>
//   int pages = extract::DocxPages("letter.docx");  // 0 when unknown
//
// DocxText streams every text part the DOCX writer rewrites: the body
// ("word/document.xml") first, then footnotes, endnotes, comments, headers
// and footers in archive order, each part's text after a blank line. It
// keeps the character data of text elements ("t" in any namespace); every
// paragraph ("p") and table row ("tr") ends in a line feed, so table cells
// stand on lines of their own and a row adds one more. A break inside a run
// gives a line feed, a tab a tab. The people those parts and
// "word/people.xml" name (author, initials and user id attributes of
// comments and tracked changes) follow, one a line, each once. A UTF-8
// byte-order mark before a part is accepted. Entities other than XML's own
// are never expanded, and nothing outside the package is loaded.
// Errors: "open docx: ...", "docx missing word/document.xml",
// "parse docx xml: ..." (for a part other than the body, "parse docx xml:
// PART: ...").
//
// DocxPages reads the first "<Pages>N</Pages>" of "docProps/app.xml"
// (entries over 1 MiB are skipped); 0 when there is none or the package
// cannot be read.
#pragma once

#include <string>

#include "base/error.h"

namespace velisk::extract {

base::Result<std::string> DocxText(const std::string& path);
int DocxPages(const std::string& path);

}  // namespace velisk::extract
