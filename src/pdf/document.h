// Opening PDF documents through the PDF object library (qpdf): reading with
// recovery of broken cross-reference tables, a check that the page tree can
// be listed, and the library settings that written copies use.
//
//   auto doc = readContext("in.pdf");      // Result<std::unique_ptr<QPDF>>
//   if (!doc) return Fail(doc.error());    // "open pdf: ..." or "read pdf: ..."
//   int pages = (*doc)->getAllPages().size();
//   doc->reset();                          // closes the file
//
// Object numbers are the file's own: nothing here renumbers or rewrites
// objects, so the glyph records of the reader and a rewriter that opens the
// same file with Read name the same streams. An encrypted file opens when its
// user password is empty, and fails with "read pdf: ..." otherwise.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/error.h"

namespace velisk::pdf {

// How documents are read and written.
struct LibraryConfig {
  bool attemptRecovery = true;   // rebuild a damaged cross-reference table
  bool suppressWarnings = true;  // keep the library's warnings off standard error
  bool objectStreams = false;    // written copies: no object streams, so a
                                 // classic cross-reference table
};

// Relaxed reading; written copies without object or cross-reference streams.
LibraryConfig Config();

// Applies the writing half of cfg to a writer.
void configureWriter(QPDFWriter& writer, const LibraryConfig& cfg = Config());

// Reads a document from an open, seekable file, which must stay open while
// the document is used (the library reads objects on demand); the caller
// closes it afterwards. Errors: "read pdf: <cause>".
base::Result<std::unique_ptr<QPDF>> Read(std::FILE* source, std::string_view description);

// Opens path read-only and reads it; the document owns the file and closes it
// when destroyed. Errors: "open pdf: <cause>", "read pdf: <cause>".
base::Result<std::unique_ptr<QPDF>> readContext(const std::string& path);

// Writes the document to path with the writing half of Config(), through a
// temporary file renamed into place. Errors: "write pdf: <cause>".
base::Status WriteDocument(QPDF& doc, const std::string& path);

// Sets every "AFRelationship" name outside the eight standard ones to
// "Unspecified" in every object of the document; the returned function puts
// each original value (the name, or the reference to it) back.
std::function<void()> maskAFRelationships(QPDF& doc);

}  // namespace velisk::pdf
