// The body text and page count of a DOCX package.
//
//   auto text = extract::DocxText("letter.docx");   // Result<std::string>
//   int pages = extract::DocxPages("letter.docx");  // 0 when unknown
//
// DocxText streams "word/document.xml" and keeps the character data of
// text elements ("t" in any namespace); every paragraph ("p") and table row
// ("tr") ends in a line feed, so table cells stand on lines of their own and
// a row adds one more. Tabs and breaks add nothing. Headers, footers, notes
// and comments are other parts and are not read. Entities other than XML's
// own are never expanded, and nothing outside the package is loaded.
// Errors: "open docx: ...", "docx missing word/document.xml",
// "parse docx xml: ...".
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
