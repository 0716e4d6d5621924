/*
 * Encodes pictures as JPEG, either alone for a vision model or wrapped in a PDF that is built as
 * one string. The two functions share no state. The PDF's cross-reference table is made from
 * offsets noted while the objects are appended, so bytes must not be inserted ahead of an offset
 * already noted.
 */
#include "pdf/vision.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "image/codec.h"
#include "image/resize.h"

namespace velisk::pdf {

base::Result<std::string> ReduceForVision(const image::Image& picture, int maxEdge, int quality) {
  if (picture.empty()) return base::Fail("empty image bounds");
  if (quality <= 0) quality = 82;
  const int longer = std::max(picture.width, picture.height);
  // Pictures are only ever shrunk. 1792x1000 with maxEdge 896 becomes 896x500; for 2000x1 with
  // maxEdge 500 the short side rounds to 0 and is raised to 1.
  if (maxEdge > 0 && maxEdge < longer) {
    const double scale = static_cast<double>(maxEdge) / longer;
    const int w = std::max(1, static_cast<int>(std::round(picture.width * scale)));
    const int h = std::max(1, static_cast<int>(std::round(picture.height * scale)));
    return image::Encode(image::Resize(picture, w, h), image::Format::kJPEG, {.quality = quality});
  }
  return image::Encode(picture, image::Format::kJPEG, {.quality = quality});
}

base::Status WriteImagePage(const std::function<base::Status(std::string_view)>& write,
                            const image::Image& picture) {
  auto jpeg = image::Encode(picture, image::Format::kJPEG, {.quality = 92});
  if (!jpeg) return base::Fail(jpeg.error());
  const double pw = picture.width * 0.75, ph = picture.height * 0.75;
  // An image is drawn in the unit square, which this matrix stretches over the page: 800x600
  // pixels fill 600.00 by 450.00.
  const std::string content = fmt::format("q {:.2f} 0 0 {:.2f} 0 0 cm /Im0 Do Q\n", pw, ph);
  struct object {
    std::string dict;
    std::string_view data;  // stream data, or empty for none
    bool stream = false;
  };
  // An object's number is its index plus one, and the dictionaries refer to each other by number,
  // so reordering breaks the references.
  const object objects[] = {
      {"<< /Type /Catalog /Pages 2 0 R >>", {}, false},
      {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {}, false},
      {fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.2f} {:.2f}] /Resources << "
                   "/XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
                   pw, ph),
       {},
       false},
      {fmt::format("<< /Length {} >>", content.size()), content, true},
      {fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8 /Filter /DCTDecode /Length {} >>",
                   picture.width, picture.height, jpeg->size()),
       *jpeg, true},
  };
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < std::size(objects); ++i) {
    // Must be taken before the object's own bytes; the first is 15, the header's length.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}", i + 1, objects[i].dict);
    if (objects[i].stream) {
      out += "\nstream\n";
      out += objects[i].data;
      out += "\nendstream";
    }
    out += "\nendobj\n";
  }
  const size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  // Entries are located by position, so each must be exactly 20 bytes, including the space before
  // the line feed.
  for (size_t off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     offsets.size() + 1, xref);
  return write(out);
}

}  // namespace velisk::pdf
