// The DOCX writer: a copy of the package in which the text parts are
// rewritten run by run (docx_text.h), the authors, initials and user ids of
// comments, tracked changes and "word/people.xml" go through the replacer
// (counted in MetadataHits), the property parts have their text
// replaced and their personal fields emptied, and the pictures are changed
// by the package's picture planner according to the job's image decisions
// and the covers over text read in them (withOCRCovers).
//
//   docxRewriter w;
//   auto res = w.RewriteWithImages("in.docx", "out/in.docx", replacer, decisions);
//   // res->Applied: replacements in text parts; MetadataHits: in property parts;
//   // ImageHits: pictures the planner changed
//
// Every entry that is not changed is copied with its stored bytes, name,
// times and extra fields; changed entries are compressed again. The copy is
// written to a temporary file beside the destination and renamed into place,
// so the destination is either the complete new package or as it was, and
// no temporary file is left. Only the parts that are rewritten are read, so
// an oversized or damaged entry elsewhere is copied as stored; a part over
// the reader's limits (zip::Limits) fails the rewrite.
//
// Errors: "open docx: ..." (not a zip archive, a truncated one), "pictures:
// ...", "read NAME: ...", "NAME: ..." (a text part whose tags are malformed),
// "write zip: ...".
//
// Pictures: the picture planner is installed once at start-up
// (SetDocxPicturePlanner). Without one, pictures, media and the thumbnail
// are copied as they are, and a decision that would change a picture fails
// the rewrite with "pictures: no picture planner installed" rather than
// leaving the picture as it was.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pdf/image_redact.h"
#include "rewrite/rewriter.h"
#include "zip/archive.h"

namespace velisk::rewrite {

class docxRewriter : public Rewriter, public ImageAwareRewriter {
 public:
  base::Result<Result> Rewrite(const std::string& source, const std::string& dest,
                               const anonymize::Replacer& replacer) override;
  base::Result<Result> RewriteWithImages(
      const std::string& source, const std::string& dest, const anonymize::Replacer& replacer,
      const std::vector<anonymize::ImageRedaction>& decisions) override;
};

// The planned picture edits of a package.
struct docxPictureChanges {
  std::map<std::string, std::string> Replace{};  // part name to new bytes
  std::map<std::string, std::string> Rename{};   // part name to new part name
  std::set<std::string> Drop{};                  // parts left out
  int64_t Hits = 0;                              // pictures changed
  // "[Content_Types].xml" rewritten for the renamed, retyped and dropped parts.
  std::function<std::string(std::string_view)> ContentTypes{};
};

// Decisions grouped by picture part name.
using docxDecisions = std::map<std::string, std::vector<pdf::ImageRedaction>>;
using DocxPicturePlanner =
    std::function<base::Result<docxPictureChanges>(zip::Reader&, const docxDecisions&)>;

// Installs the planner (an empty function removes it).
void SetDocxPicturePlanner(DocxPicturePlanner planner);

}  // namespace velisk::rewrite
