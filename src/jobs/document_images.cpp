/*
 * Brings pictures from PDFs, DOCX files and picture files into one shape, then turns them into
 * model inputs and image decisions. DocumentImages is the common source: extractImageInputs
 * filters and encodes its list for the model, and mergeAutoBlur lists the file again to find
 * images that still lack a decision. The image id ties the steps together, so an id in a decision
 * or in the seen set must be spelled as DocumentImages gave it. Decisions are merged before the
 * auto-blur pass, which adds to that list and leaves its entries unchanged.
 */
#include "jobs/document_images.h"

#include <map>

#include "anonymize/ocr_covers.h"
#include "base/base64.h"
#include "base/context.h"
#include "base/log.h"
#include "docx/pictures.h"
#include "extract/scan.h"
#include "pdf/vision.h"

namespace velisk::jobs {

namespace log = base::log;
using engine::ImageInput;
using engine::ImageRedaction;

// The slash test keeps a dot in a folder name out of the result: "dir.v2/scan" has its last dot at
// 3 and its last slash at 6, so it has no extension.
std::string lowerExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(path.substr(dot));
  // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes, hence the cast first.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

int CountImages(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == ".pdf") {
    // Counts before the size filter of extractImageInputs, so the result can exceed the number of
    // images sent to the model.
    auto images = pdf::ExtractImagesMaxEdge(path, 896);
    return images ? static_cast<int>(images->size()) : 0;
  }
  if (ext == ".docx") return docx::Count(path);
  return extract::IsImageFile(path) ? 1 : 0;
}

base::Result<std::vector<pdf::ExtractedImage>> DocumentImages(const std::string& path,
                                                              int maxEdge) {
  const std::string ext = lowerExtension(path);
  if (ext == ".pdf") return pdf::ExtractImagesMaxEdge(path, maxEdge);
  std::vector<pdf::ExtractedImage> out;
  if (ext == ".docx") {
    auto pictures = docx::Extract(path, maxEdge);
    if (!pictures) return base::Fail(pictures.error());
    for (docx::Image& p : *pictures) {
      pdf::ExtractedImage e;
      e.Occurrence.ID = p.ID;
      e.Occurrence.Width = p.Width;
      e.Occurrence.Height = p.Height;
      // The rectangle starts at the origin because only the size in points is filled in;
      // seenByModel needs that size to judge the area.
      e.Occurrence.Rect = {0, 0, p.WidthPt, p.HeightPt};
      e.Data = std::move(p.Data);
      e.MIMEType = std::move(p.MIMEType);
      out.push_back(std::move(e));
    }
    return out;
  }
  // An unsupported extension is a success with an empty list, not an error.
  if (!extract::IsImageFile(path)) return out;
  auto decoded = extract::DecodeFile(path);
  if (!decoded) return base::Fail(decoded.error());
  auto jpeg = pdf::ReduceForVision(decoded->picture, maxEdge, 82);
  if (!jpeg) return base::Fail(jpeg.error());
  pdf::ExtractedImage e;
  e.Occurrence.ID = "image";
  // Width and height are those of the decoded picture, not of the reduced JPEG, so the
  // minimum-area test does not depend on maxEdge here.
  e.Occurrence.Width = decoded->picture.width;
  e.Occurrence.Height = decoded->picture.height;
  e.Data = std::move(*jpeg);
  e.MIMEType = "image/jpeg";
  out.push_back(std::move(e));
  return out;
}

std::vector<ImageInput> extractImageInputs(const std::string& path, int maxEdge) {
  auto images = DocumentImages(path, maxEdge);
  if (!images) return {};
  std::vector<ImageInput> inputs;
  int skipped = 0;
  for (const pdf::ExtractedImage& img : *images) {
    if (img.Data.empty() || img.MIMEType.empty()) continue;
    const pdf::ImageOccurrence& o = img.Occurrence;
    // Images whose size is unknown (0) pass. The limit itself passes too: 32 x 32 = 1024 is kept,
    // 31 x 33 = 1023 is skipped. Widening before the multiplication keeps large sizes from
    // overflowing int.
    if (o.Width > 0 && o.Height > 0 &&
        static_cast<int64_t>(o.Width) * static_cast<int64_t>(o.Height) < kMinImageArea) {
      ++skipped;
      continue;
    }
    inputs.push_back(
        {.ID = o.ID,
         .Page = o.Page,
         .Width = o.Width,
         .Height = o.Height,
         .PageRect = {o.Rect.X, o.Rect.Y, o.Rect.W, o.Rect.H},
         .DataURL = "data:" + img.MIMEType + ";base64," + base::EncodeBase64(img.Data)});
  }
  if (skipped > 0) {
    log::Debug("anonymize.skipped_tiny_images",
               {{"skipped", skipped}, {"kept", inputs.size()}, {"min_area", kMinImageArea}});
  }
  return inputs;
}

std::vector<std::vector<ImageInput>> batchImageInputs(const std::vector<ImageInput>& inputs,
                                                      int64_t maxBytes, int maxPerBatch) {
  std::vector<std::vector<ImageInput>> batches;
  std::vector<ImageInput> current;
  int64_t bytes = 0;
  for (const ImageInput& in : inputs) {
    const int64_t size = static_cast<int64_t>(in.DataURL.size());
    // With a budget of 200000 and URLs of 120000, 70000 and 50000 bytes, the first two share a
    // batch (190000) and the third, which would make 240000, opens the next.
    const bool overBudget = maxBytes > 0 && bytes + size > maxBytes;
    const bool full = maxPerBatch > 0 && static_cast<int>(current.size()) >= maxPerBatch;
    // The check for a non-empty batch lets an oversized image in and keeps empty batches out of
    // the list.
    if (!current.empty() && (overBudget || full)) {
      batches.push_back(std::move(current));
      // A moved-from vector has an unspecified content, so it is cleared before it is filled
      // again.
      current.clear();
      bytes = 0;
    }
    current.push_back(in);
    bytes += size;
  }
  if (!current.empty()) batches.push_back(std::move(current));
  return batches;
}

bool seenByModel(const ImageInput& input) {
  // The comparison is strict, so an area equal to the limit is not seen. A 400 x 500 point
  // placement (200000) is seen, a 595 x 842 one (500990) is not.
  return input.PageRect.W * input.PageRect.H < kSeenAreaLimit;
}

std::vector<ImageRedaction> mergeImageRedactions(const std::vector<ImageRedaction>& decisions) {
  std::vector<ImageRedaction> out;
  std::map<std::string, size_t, std::less<>> at;
  for (const ImageRedaction& d : decisions) {
    // Maps an id to its index in out, not to a pointer, because push_back may move the elements.
    // The size taken here is the index the new decision gets just below.
    auto [it, fresh] = at.try_emplace(d.ImageID, out.size());
    if (fresh) {
      out.push_back(d);
      continue;
    }
    ImageRedaction& kept = out[it->second];
    // Both decisions have regions, so they add up. Differing reasons are joined: "face" and
    // "stamp" give "face; stamp".
    if (!kept.Regions.empty() && !d.Regions.empty()) {
      kept.Regions.insert(kept.Regions.end(), d.Regions.begin(), d.Regions.end());
      if (d.Action == "cover") kept.Action = "cover";
      if (kept.Reason.empty()) {
        kept.Reason = d.Reason;
      } else if (!d.Reason.empty() && d.Reason != kept.Reason) {
        kept.Reason += "; " + d.Reason;
      }
    } else if (!kept.Regions.empty()) {
      // The later decision has no regions and so covers the whole image. In the reverse case,
      // whole image first and regions later, no branch applies and the first one stays.
      kept = d;
    } else if (kept.Description.empty() && d.Regions.empty() && !d.Description.empty()) {
      kept = d;
    }
  }
  return out;
}

std::vector<ImageRedaction> mergeAutoBlur(std::vector<ImageRedaction> decisions,
                                          const std::string& path,
                                          const std::set<std::string>& seen) {
  auto images = DocumentImages(path, 896);
  if (!images || images->empty()) return decisions;
  std::map<std::string, extract::Image> ocr;
  // If reading fails, the map stays empty and the images without a decision get a blur without
  // regions.
  if (auto read = extract::Read(base::Background(), path, nullptr, nullptr)) {
    for (const extract::Image& img : *read) {
      ocr.emplace(img.ID, img);
      // An image is filed under its own id and its placement ids, since the listing may use
      // either; emplace keeps the first entry for an id.
      for (const pdf::ImageOccurrence& p : img.Placements) ocr.emplace(p.ID, img);
    }
  }
  std::set<std::string> decided;
  for (const ImageRedaction& d : decisions) decided.insert(d.ImageID);
  for (const pdf::ExtractedImage& img : *images) {
    const std::string& id = img.Occurrence.ID;
    if (decided.contains(id) || seen.contains(id)) continue;
    ImageRedaction blur{.ImageID = id, .Action = "blur", .Reason = "auto-blur"};
    if (auto it = ocr.find(id); it != ocr.end() && it->second.Paper) {
      const extract::Image& page = it->second;
      // A paper page without ink marks gets no decision at all, rather than one without regions,
      // which would stand for the whole image.
      if (page.Ink.empty()) continue;
      for (const ocr::BBox& box : page.Ink) {
        blur.Regions.push_back(
            anonymize::padded(page.Width, page.Height, anonymize::pixelBox(box)));
      }
      blur.Keep = anonymize::OCRLineRegions(page.Lines, page.Width, page.Height);
    }
    // Recording the id here gives an image that is listed twice under one id a single blur.
    decided.insert(id);
    decisions.push_back(std::move(blur));
  }
  return decisions;
}

bool isImageUnsupportedErr(const base::Error& err) {
  const std::string& m = err.message();
  for (std::string_view marker :
       {"image input is not supported", "mmproj", "multi-modal", "multimodal"}) {
    if (m.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velisk::jobs
