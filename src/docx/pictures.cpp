/*
 * Turns the pictures found by walk into Image records, or just counts them. Both functions go
 * through the archive entries in order and keep those that are in media and have a supported
 * extension.
 */
#include "docx/pictures.h"

#include "docx/package.h"
#include "image/codec.h"
#include "pdf/vision.h"
#include "zip/archive.h"

namespace velisk::docx {

bool Supported(std::string_view part) { return !mediaType(part).empty(); }

base::Result<std::vector<Image>> Extract(const std::string& path, int longestEdge) {
  auto archive = zip::Reader::Open(path);
  if (!archive) return base::FailWrap("open docx", archive.error());
  const pkg p = walk(**archive);
  std::vector<Image> out;
  for (const zip::Entry& e : (*archive)->Entries()) {
    if (!p.media.contains(e.name) || !Supported(e.name)) continue;
    auto bytes = (*archive)->Read(e.name);
    // An entry that cannot be read is left out, so the result can be shorter than Count reports.
    if (!bytes) continue;
    Image img{.ID = e.name, .Data = std::move(*bytes), .MIMEType = std::string(mediaType(e.name))};
    if (auto size = image::DecodeSize(img.Data)) {
      img.Width = size->width;
      img.Height = size->height;
    }
    // Without a stored placement size, pixels are taken as 1/96 inch: 400 pixels become 300
    // points.
    if (auto it = p.size.find(e.name);
        it != p.size.end() && it->second.first > 0 && it->second.second > 0) {
      img.WidthPt = it->second.first;
      img.HeightPt = it->second.second;
    } else {
      img.WidthPt = 0.75 * img.Width;
      img.HeightPt = 0.75 * img.Height;
    }
    auto decoded = image::Decode(img.Data);
    img.Unreadable = !decoded;
    // A positive longestEdge replaces the stored bytes with a reduced JPEG, while Width and Height
    // keep the original's size. If decoding or reduction fails, Data stays empty and Unreadable is
    // set.
    if (longestEdge > 0) {
      img.Data.clear();
      img.MIMEType.clear();
      if (decoded) {
        auto jpeg = pdf::ReduceForVision(decoded->image, longestEdge, 82);
        if (jpeg) {
          img.Data = std::move(*jpeg);
          img.MIMEType = "image/jpeg";
        } else {
          img.Unreadable = true;
        }
      }
    }
    out.push_back(std::move(img));
  }
  return out;
}

// Returns 0 also when the archive cannot be opened.
int Count(const std::string& path) {
  auto archive = zip::Reader::Open(path);
  if (!archive) return 0;
  const pkg p = walk(**archive);
  int n = 0;
  for (const zip::Entry& e : (*archive)->Entries()) {
    if (p.media.contains(e.name) && Supported(e.name)) ++n;
  }
  return n;
}

}  // namespace velisk::docx
