#include "rewrite/pdf/writer.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "pdf/doc_texts.h"
#include "pdf/document.h"
#include "pdf/extract.h"
#include "pdf/images.h"
#include "pdf/page_text.h"
#include "rewrite/pdf/hits.h"
#include "rewrite/pdf/page.h"
#include "rewrite/pdf/sharing.h"
#include "rewrite/pdf/verify.h"

namespace velisk::rewrite {
namespace {

constexpr const char* kInfoKeys[] = {"/Author",   "/Title",   "/Subject",
                                     "/Keywords", "/Creator", "/Producer"};

// The folder of dest ("." when it names none), made with its parents.
base::Status makeFolder(const std::string& dest) {
  const size_t cut = dest.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? "." : dest.substr(0, cut);
  if (dir.empty()) return base::Ok();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Fail("mkdir " + dir + ": " + ec.message());
  return base::Ok();
}

// Form fields, annotations, outlines and XMP through the replacer (the Info
// entries are stripPDFInfo's).
base::Result<pdf::DocTextCounts> rewriteDocumentTexts(QPDF& doc,
                                                      const anonymize::Replacer& replacer) {
  return pdf::EditDocumentTexts(
      doc,
      [&](pdf::DocText kind, std::string_view text) -> base::Result<std::optional<std::string>> {
        if (kind == pdf::DocText::kInfo) return std::optional<std::string>();
        auto applied = replacer.Apply(text);
        if (!applied) return base::Fail(applied.error());
        if (applied->Count == 0 || applied->Text == text) return std::optional<std::string>();
        return std::optional<std::string>(std::move(applied->Text));
      });
}

}  // namespace

int64_t stripPDFInfo(QPDF& doc, const anonymize::Replacer& replacer) {
  int64_t count = 0;
  try {
    QPDFObjectHandle info = doc.getTrailer().getKey("/Info");
    if (!info.isDictionary()) return 0;
    for (const char* key : kInfoKeys) {
      if (!info.hasKey(key)) continue;
      QPDFObjectHandle value = info.getKey(key);
      if (value.isString()) {
        auto applied = replacer.Apply(value.getStringValue());
        if (applied && applied->Count > 0) {
          info.replaceKey(key, QPDFObjectHandle::newString(applied->Text));
          count += applied->Count;
          continue;
        }
      }
      info.removeKey(key);
      ++count;
    }
  } catch (const std::exception&) {
    // An Info entry that cannot be read is left as it is.
  }
  return count;
}

base::Result<Result> RewritePDF(const std::string& source, const std::string& dest,
                                const anonymize::Replacer& replacer,
                                const std::vector<pdf::ImageRedaction>& decisions) {
  auto opened = pdf::readContext(source);
  if (!opened) return base::Fail(opened.error());
  QPDF& doc = **opened;
  // Inline images become image objects, as the scan of the pictures saw them.
  pdf::ExternalizeInlineImages(doc);

  // Page by page: a page's changes leave what later pages draw as it was
  // (streams other pages draw are copied, never changed), so each page's
  // glyphs can be read just before it is changed.
  Result result;
  std::optional<base::Error> failed;
  try {
    streamSharing sharing(doc);
    overlayFonts fonts;
    auto st = pdf::EachPageText(doc, [&](int page, std::vector<pdf::Text>& glyphs) -> base::Status {
      const std::vector<piiHit> hits = findPageHits(glyphs, replacer);
      if (hits.empty()) return base::Ok();
      auto applied = applyPageRedactions(doc, page, hits, glyphs, sharing, fonts);
      if (!applied) {
        failed = base::Wrap(fmt::format("page {} redaction", page), applied.error());
        return base::Fail(*failed);
      }
      result.Applied += *applied;
      return base::Ok();
    });
    if (!st)
      return base::Fail(failed ? *failed : base::Wrap("extract positioned text", st.error()));
    sharing.retireReplaced();
  } catch (const std::exception& e) {
    return base::Fail(std::string("rewrite pdf: ") + e.what());
  }
  auto texts = rewriteDocumentTexts(doc, replacer);
  if (!texts) return base::Fail(texts.error());
  result.Applied += texts->fields + texts->annotations;
  result.MetadataHits = stripPDFInfo(doc, replacer) + texts->outlines + texts->metadata;
  auto images = pdf::ApplyImageRedactionsToContext(doc, decisions);
  if (!images) return base::FailWrap("image redaction", images.error());
  result.ImageHits = *images;
  result.Applied += result.ImageHits;

  if (auto st = makeFolder(dest); !st) return base::Fail(st.error());
  if (auto st = pdf::WriteDocument(doc, dest); !st) return base::Fail(st.error());
  result.OutputPath = dest;
  result.Verification = verifyAndHeal(dest, replacer);
  result.Verification.AnnotAPs = countAnnotationAPs(doc);
  return result;
}

}  // namespace velisk::rewrite
