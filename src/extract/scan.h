// Image files and the OCR scan of every picture of a document.
//
//   auto d = extract::DecodeFile("photo.jpg");    // upright RGBA, "jpeg"
//   if (extract::Has(path)) {
//     auto pics = extract::Read(ctx, path, progress, nullptr);
//     std::string text = extract::Text(*pics);
//   }
//
// Read OCRs each picture of a PDF, a DOCX or an image file, the right way up
// (upright.h), and returns one record per picture in which text was found,
// in document order. Document
// pictures under 48 × 16 pixels or 12,000 pixels in area are not read (an
// image file only has OCR's own 16 × 16 minimum); DOCX pictures are judged
// by their header size before they are decoded. With OCR not available the
// list is empty and there is no error. Document pictures that do not decode,
// and pictures whose OCR fails, give no record (ReadPictures names them).
//
// Results are remembered for the 8 files stored most recently, keyed on the
// absolute path, size, modification time, inode and status-change time, so
// that an edited or replaced file is read again. A cancelled context ends a
// document scan with the context's error, and nothing is remembered then.
// Read may run in several threads at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "image/image.h"
#include "ocr/ocr.h"
#include "pdf/images.h"

namespace velisk::extract {

struct Image {
  // PDF: the first placement's ID; DOCX: the part name; image file: "image".
  std::string ID;
  std::vector<pdf::ImageOccurrence> Placements;  // PDF only, document order
  int Width = 0, Height = 0;                     // decoded (upright) size
  std::vector<ocr::Result> Lines;                // never empty
  bool Paper = false;                            // looks like a sheet of paper
  std::vector<ocr::BBox> Ink;                    // unread marks; empty unless Paper
};

using Progress = std::function<void(int index, int total)>;
using Pages = std::function<void(int count)>;

struct DecodedFile {
  image::Image picture;  // RGBA, straight alpha
  std::string format;    // "png", "jpeg", ...
};

// Reads and decodes an image file; a JPEG is turned upright by its EXIF
// orientation. File and decoder errors come back unchanged.
base::Result<DecodedFile> DecodeFile(const std::string& path);

// Extension (any case) .png .jpg .jpeg .gif .bmp .tif .tiff .webp.
bool IsImageFile(std::string_view path);
// .pdf, .docx or an image file.
bool Has(std::string_view path);

// progress(index, total) as pictures are reached (may be empty); pages is
// accepted for the caller's convenience and not called.
base::Result<std::vector<Image>> Read(const base::Context& ctx, const std::string& path,
                                      const Progress& progress, const Pages& pages);

// What Read finds, and the pictures it could not read: the ids (every
// placement's for a PDF picture, the part name for a DOCX one) of pictures
// large enough to hold text that did not decode or whose OCR failed, so
// that a writer can cover them whole rather than keep them unread.
struct Scan {
  std::vector<Image> images;
  std::vector<std::string> unread;
};
base::Result<Scan> ReadPictures(const base::Context& ctx, const std::string& path,
                                const Progress& progress);

// Every line of every record followed by a line break, records separated by
// one empty line.
std::string Text(const std::vector<Image>& images);

// The RGBA copy of a picture (the picture itself when it already is one).
image::Image toNRGBA(image::Image picture);
// The memo key of a file; false when its status cannot be read.
std::pair<std::string, bool> fileKey(const std::string& path);
// OCR of one picture: the record and whether it is kept (lines were found);
// an OCR failure comes back as the error.
base::Result<std::pair<Image, bool>> readImage(std::string id, const image::Image& picture);

}  // namespace velisk::extract
