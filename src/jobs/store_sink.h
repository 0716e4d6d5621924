// The engine's document sink over the SQLite store, and what the
// application does with a finished job's pairs.
//
//   auto sink = std::make_shared<StoreSink>(store);   // store outlives the sink
//   seams.Store = sink;                              // rows and reports
//   RecordPairs(ctx, store, res->Entry.ID, res->Mappings);
#pragma once

#include <string>
#include <vector>

#include "anonymize/document_rewriter.h"
#include "anonymize/mapping.h"
#include "engine/seams.h"
#include "engine/tabular_run.h"
#include "store/store.h"

namespace velisk::jobs {

class StoreSink : public engine::DocumentSink,
                  public engine::DocumentReportSink,
                  public engine::StoreTabularSinks {
 public:
  explicit StoreSink(store::Store& store) : engine::StoreTabularSinks(store), store_(store) {}
  base::Status InsertDocument(const base::Context& ctx, const store::Document& doc) override;
  base::Status InsertDocumentReport(const base::Context& ctx,
                                    const store::DocumentReport& report) override;

 private:
  store::Store& store_;
};

// The job's final pairs stored under the document, in one transaction
// ("store pairs: …").
base::Status RecordPairs(const base::Context& ctx, store::Store& store,
                         const std::string& documentID,
                         const std::vector<anonymize::Mapping>& pairs);

// The rewriter factory of the application: the format writers for the
// formats the product reads (documents, tables, dumps, pictures and plain
// text: .txt, .text, .md, .log, .json, .xml, .html, .eml and names without
// an extension); none for any other extension. Also installs, once, the
// DOCX picture planner and the document scan as the writers' picture reader
// (so that text read in PDF and DOCX pictures is covered, and pictures that
// cannot be read are covered whole).
anonymize::RewriterFactory DocumentRewriters();

}  // namespace velisk::jobs
