#include "jobs/store_sink.h"

#include <mutex>
#include <set>

#include "docx/plan.h"
#include "extract/scan.h"
#include "jobs/document_images.h"
#include "rewrite/adapter.h"
#include "rewrite/docx.h"
#include "rewrite/ocr_covers.h"

namespace velisk::jobs {

base::Status StoreSink::InsertDocument(const base::Context& ctx, const store::Document& doc) {
  return store_.InsertDocument(ctx, doc);
}

base::Status StoreSink::InsertDocumentReport(const base::Context& ctx,
                                             const store::DocumentReport& report) {
  return store_.InsertDocumentReport(ctx, report);
}

base::Status RecordPairs(const base::Context& ctx, store::Store& store,
                         const std::string& documentID,
                         const std::vector<anonymize::Mapping>& pairs) {
  std::vector<store::Replacement> rows;
  rows.reserve(pairs.size());
  for (const anonymize::Mapping& m : pairs) {
    rows.push_back({.DocumentID = documentID,
                    .EntityType = m.Type,
                    .Original = m.Original,
                    .Replacement = m.Replacement,
                    .Generator = m.Generator,
                    .Kept = m.Kept,
                    .Risk = m.Risk});
  }
  if (auto st = store.InsertReplacements(ctx, documentID, rows); !st) {
    return base::FailWrap("store pairs", st.error());
  }
  return base::Ok();
}

namespace {

rewrite::docxPictureChanges toWriterChanges(docx::Changes plan) {
  rewrite::docxPictureChanges out;
  out.Replace = std::move(plan.Replace);
  out.Rename = plan.Rename;
  for (const auto& [part, drop] : plan.Drop) {
    if (drop) out.Drop.insert(part);
  }
  out.Hits = plan.Hits;
  out.ContentTypes = [plan = std::move(plan)](std::string_view xml) {
    return plan.ContentTypes(xml);
  };
  return out;
}

// The document scan's pictures as the writers' picture reader sees them.
rewrite::pictureScan scanPictures(const std::string& path) {
  rewrite::pictureScan out;
  auto scan = extract::ReadPictures(base::Background(), path, nullptr);
  if (!scan) {
    out.error = scan.error();
    return out;
  }
  for (extract::Image& img : scan->images) {
    rewrite::pictureText p{
        .ID = img.ID, .Width = img.Width, .Height = img.Height, .Lines = std::move(img.Lines)};
    for (const pdf::ImageOccurrence& placement : img.Placements)
      p.Placements.push_back(placement.ID);
    out.pictures.push_back(std::move(p));
  }
  out.unread = std::move(scan->unread);
  return out;
}

// The writers read the pictures of PDF and DOCX files through the document
// scan, and change DOCX pictures through the package planner.
void installPictureSeams() {
  static std::once_flag once;
  std::call_once(once, [] {
    rewrite::SetPictureReader(scanPictures);
    rewrite::SetDocxPicturePlanner(
        [](zip::Reader& archive,
           const rewrite::docxDecisions& decisions) -> base::Result<rewrite::docxPictureChanges> {
          auto plan = docx::Plan(archive, decisions);
          if (!plan) return base::Fail(plan.error());
          return toWriterChanges(std::move(*plan));
        });
  });
}

// Every type a folder walk or staging hands to a job. The text-like ones
// (".yaml", ".rtf", ".htm" and the rest) go to the plain-text writer, which
// replaces values where they stand and keeps every other byte.
bool knownFormat(const std::string& path) {
  static const std::set<std::string, std::less<>> kFormats = {
      "",     ".txt", ".text", ".md",   ".log",  ".json", ".xml",  ".yaml", ".yml",
      ".rtf", ".htm", ".html", ".eml",  ".docx", ".pdf",  ".csv",  ".tsv",  ".xlsx",
      ".sql", ".png", ".jpg",  ".jpeg", ".gif",  ".webp", ".bmp",  ".tif",  ".tiff"};
  return kFormats.contains(lowerExtension(path));
}

}  // namespace

anonymize::RewriterFactory DocumentRewriters() {
  installPictureSeams();
  anonymize::RewriterFactory all = rewrite::Factory();
  return [all](const std::string& input) -> std::unique_ptr<anonymize::DocumentRewriter> {
    if (!knownFormat(input)) return nullptr;
    return all(input);
  };
}

}  // namespace velisk::jobs
