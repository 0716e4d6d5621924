// Covers over text read in a document's pictures: wherever OCR read a value
// that the job replaces, a "cover" decision is added for the picture, so
// that the value is painted over in the copy as it is replaced in the text.
//
//   decisions = withOCRCovers("scan.png", replacer, std::move(decisions));
//   // + {ImageID "image", Action "cover", Regions ..., Reason "text read in the image",
//   //    Always true} for each picture whose read text holds a replaced value
//
// The pictures and their text come from the installed picture reader (the
// document scanner, SetPictureReader). The built-in one reads an image file
// ("image" is its picture's id) through the OCR service when OCR is
// available, and finds no pictures in other documents.
//
// A picture the reader could not decode or read is covered whole ("cover"
// without regions, reason kUnreadReason, Always), also when the replacer has
// no pairs: what was not read is not reported clean. Nothing is read, and
// the decisions come back as they are, for a restoring replacer. Keep areas of a picture in which
// no text was read are dropped together with its regions (the decision then acts on the whole
// picture). A picture decided whole (blur, cover or replace without regions) gets no covers unless
// it also has a "none" decision. A failed reading is logged
// ("rewrite: reading the images' text failed", warning, "file" and "err")
// and covers are made from what was read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "anonymize/image_redaction.h"
#include "anonymize/replacer.h"
#include "base/error.h"
#include "ocr/ocr.h"

namespace velisk::rewrite {

// One picture of a document in which OCR read text.
struct pictureText {
  std::string ID{};                       // "image", a DOCX picture part, a PDF picture
  std::vector<std::string> Placements{};  // the ids of a PDF picture's placements
  int64_t Width = 0, Height = 0;          // pixels
  std::vector<ocr::Result> Lines{};
};

struct pictureScan {
  std::vector<pictureText> pictures;  // what was read, also when reading failed later
  std::optional<base::Error> error;
  // Ids of pictures that could not be decoded or read; each is covered whole.
  std::vector<std::string> unread{};
};

using PictureReader = std::function<pictureScan(const std::string& path)>;

// Installs the reader of pictures' text; an empty function restores the
// built-in one. Set it once at start-up, before rewriting begins.
void SetPictureReader(PictureReader reader);

// The built-in reader: an image file's text through the OCR service.
pictureScan readImageFileText(const std::string& path);

std::vector<anonymize::ImageRedaction> withOCRCovers(
    const std::string& source, const anonymize::Replacer& replacer,
    std::vector<anonymize::ImageRedaction> decisions);

// The reason given to cover decisions.
inline constexpr std::string_view kCoverReason = "text read in the image";
// The reason given to the whole covers of pictures that could not be read.
inline constexpr std::string_view kUnreadReason = "picture could not be read";

// The number of distinct pictures covered whole because they could not be read.
int64_t unreadPictures(const std::vector<anonymize::ImageRedaction>& decisions);

}  // namespace velisk::rewrite
