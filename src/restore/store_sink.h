// The engine's document seam over the SQLite store: documents and their
// reports go to velisk.db.
//
//   auto sink = std::make_shared<StoreSink>(store);   // store outlives the sink
//   svc.Store = sink;
#pragma once

#include "engine/seams.h"
#include "store/store.h"

namespace velisk::restore {

class StoreSink : public engine::DocumentSink, public engine::DocumentReportSink {
 public:
  explicit StoreSink(store::Store& store) : store_(store) {}
  base::Status InsertDocument(const base::Context& ctx, const store::Document& doc) override {
    return store_.InsertDocument(ctx, doc);
  }
  base::Status InsertDocumentReport(const base::Context& ctx,
                                    const store::DocumentReport& report) override {
    return store_.InsertDocumentReport(ctx, report);
  }

 private:
  store::Store& store_;
};

}  // namespace velisk::restore
