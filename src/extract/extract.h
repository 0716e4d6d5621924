// Plain text of any file the product reads: its own text layer, then the
// text that OCR finds in its pictures.
//
//   auto text = extract::FromFile("scan.pdf");
//   auto text = extract::FromFileWith(ctx, path, onPicture, onPages);
//   auto layer = extract::TextLayer("notes.docx");   // no OCR
//
// Text layers by extension (any letter case): pictures have none; ".pdf"
// the PDF reader's page text; ".docx" the text of every text part
// (docx_text.h); ".xlsx" the tabular reader's flattened document, then
// after a blank line the workbook's other text (sheet names, comments,
// headers and footers, properties: xlsx/part_texts.h); ".sql" the
// flattened document (an unparsable dump gives its raw bytes); anything
// else (.txt, .csv, .tsv, .json, ...) the raw bytes, unchanged.
//
// FromFileWith reports the page count once through pages (a picture is one
// page; a PDF's count also when its text fails; a DOCX's from its app
// properties) and passes progress to the picture scan of scan.h. OCR text
// follows the text layer after one blank line, or stands alone when the
// layer is blank; a PDF without a text layer is carried by its OCR text,
// and when none can be read because its pictures do not decode, the error
// says so: "N picture(s) could not be read; <the PDF reader's error>". A
// scan error is dropped when a text layer exists (and returned for a
// picture file); a context cancelled during the scan fails the call. With
// OCR not available only the text layer is returned.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "extract/scan.h"

namespace velisk::extract {

base::Result<std::string> FromFileWith(const base::Context& ctx, const std::string& path,
                                       const Progress& progress, const Pages& pages);
base::Result<std::string> FromFile(const std::string& path);
base::Result<std::string> TextLayer(const std::string& path);

}  // namespace velisk::extract
