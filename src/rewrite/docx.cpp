/*
 * Rewrites a Word package by collecting a set of changes against the source archive and applying
 * them in one final write. Image decisions, with the covers for text read in pictures added, are
 * grouped by part and given to the installed planner first, since its renames and drops steer the
 * walk over the entries. That walk edits text, people and property parts through the replacer and
 * adds their counts to the result. The planner is shared by the whole process behind a mutex.
 */
#include "rewrite/docx.h"

#include <mutex>

#include "docx/parts.h"
#include "rewrite/decisions.h"
#include "rewrite/docx_text.h"
#include "rewrite/ocr_covers.h"

namespace velisk::rewrite {
namespace {

std::mutex g_planner_mu;  // guards g_planner
DocxPicturePlanner g_planner;

// Returns a copy, so the lock is not held while the planner runs and a later SetDocxPicturePlanner
// does not affect a rewrite that already has its planner.
DocxPicturePlanner currentPlanner() {
  std::lock_guard<std::mutex> lock(g_planner_mu);
  return g_planner;
}

// A text part run by run, then the people its tags name; the people part's
// people alone. Applied and MetadataHits take the counts.
base::Result<std::string> rewriteWords(std::string_view name, std::string_view xml,
                                       const anonymize::Replacer& replacer, Result& res) {
  std::string text;
  if (name != docx::kPeoplePart) {
    auto edit = rewriteDocxTextXML(xml, replacer);
    if (!edit) return base::Fail(edit.error());
    res.Applied += edit->count;
    text = std::move(edit->xml);
    // xml now views text, which must stay alive and unmodified until the people pass is done; that
    // pass has to see the edited words, or its output would bring the old ones back.
    xml = text;
  }
  auto people = rewriteDocxPeople(xml, replacer);
  if (!people) return base::FailWrap(std::string(name), people.error());
  res.MetadataHits += people->count;
  return std::move(people->xml);
}

// Plans the picture changes; with no planner, only decisions that change nothing pass.
base::Result<docxPictureChanges> planPictures(zip::Reader& zr, const docxDecisions& grouped) {
  if (DocxPicturePlanner planner = currentPlanner()) {
    auto changes = planner(zr, grouped);
    if (!changes) return base::FailWrap("pictures", changes.error());
    return changes;
  }
  for (const auto& [part, list] : grouped) {
    for (const pdf::ImageRedaction& d : list) {
      if (d.Action != "none") return base::Fail("pictures: no picture planner installed");
    }
  }
  return docxPictureChanges{};
}

}  // namespace

void SetDocxPicturePlanner(DocxPicturePlanner planner) {
  std::lock_guard<std::mutex> lock(g_planner_mu);
  g_planner = std::move(planner);
}

base::Result<Result> docxRewriter::Rewrite(const std::string& source, const std::string& dest,
                                           const anonymize::Replacer& replacer) {
  return RewriteWithImages(source, dest, replacer, {});
}

base::Result<Result> docxRewriter::RewriteWithImages(
    const std::string& source, const std::string& dest, const anonymize::Replacer& replacer,
    const std::vector<anonymize::ImageRedaction>& decisions) {
  auto zr = zip::Reader::Open(source);
  if (!zr) return base::FailWrap("open docx", zr.error());
  docxDecisions grouped;
  // Kept in a variable because it is used twice: for the planner's decisions here and for the
  // unread pictures in the result.
  const auto all = withOCRCovers(source, replacer, decisions);
  for (pdf::ImageRedaction& d : toPDFImageRedactions(all)) {
    grouped[d.ImageID].push_back(std::move(d));
  }
  auto plan = planPictures(**zr, grouped);
  if (!plan) return base::Fail(plan.error());

  Result res{.OutputPath = dest, .ImageHits = plan->Hits, .UnreadPictures = unreadPictures(all)};
  zip::Changes changes;
  for (const auto& [from, to] : plan->Rename) changes.Rename(from, to);
  for (const std::string& name : plan->Drop) changes.Remove(name);
  for (const zip::Entry& e : (*zr)->Entries()) {
    if (plan->Drop.contains(e.name)) continue;
    const bool text = isDocxTextPart(e.name) || e.name == docx::kPeoplePart;
    const bool meta = isDocxMetaPart(e.name);
    const bool types = e.name == "[Content_Types].xml" && plan->ContentTypes;
    auto replaced = plan->Replace.find(e.name);
    // Parts nobody edits are skipped before being read, which leaves them to be copied as stored.
    if (!text && !meta && !types && replaced == plan->Replace.end()) continue;
    auto renamed = plan->Rename.find(e.name);
    // Reading uses the old name, but the new bytes must be filed under the name the part will have
    // after the rename.
    const std::string name = renamed == plan->Rename.end() ? e.name : renamed->second;
    std::string bytes;
    if (text || meta || types) {
      auto read = (*zr)->Read(e.name);
      if (!read) return base::Fail(read.error());
      bytes = std::move(*read);
    }
    std::string out;
    if (text) {
      auto edit = rewriteWords(e.name, bytes, replacer, res);
      if (!edit) return base::Fail(edit.error());
      out = std::move(*edit);
    } else if (meta) {
      auto edit = rewriteDocxMetaXML(bytes, replacer);
      if (!edit) return base::Fail(edit.error());
      res.MetadataHits += edit->count;
      out = std::move(edit->xml);
    } else if (replaced != plan->Replace.end()) {
      out = replaced->second;
    } else {
      out = bytes;
    }
    // Runs last, so the content types edit also applies on top of bytes the planner supplied for
    // that same part.
    if (types) out = plan->ContentTypes(out);
    // A part replaced by the planner may not have been read, leaving bytes empty, so the
    // comparison alone would miss an empty replacement; planned replacements are therefore always
    // put.
    if (out != bytes || replaced != plan->Replace.end()) changes.Put(name, std::move(out));
  }
  for (const auto& [name, bytes] : plan->Replace) {
    if (!(*zr)->Has(name)) changes.Put(name, bytes);  // a part the planner adds
  }
  // Nothing touches the destination before this call, so any earlier error leaves it as it was.
  if (auto st = zip::WriteChanged(source, dest, changes); !st) return base::Fail(st.error());
  return res;
}

}  // namespace velisk::rewrite
