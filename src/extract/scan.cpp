/*
 * Turns a PDF, a DOCX or an image file into OCR records. ReadPictures looks in a memo, then lets
 * read pick a reader by extension; the reader passes pictures through readInto, which fills one
 * Scan. Inside a document, a picture that fails is noted by id and the scan goes on, while a
 * failure of the document itself or a cancelled context ends it. The memo is the one state shared
 * between calls; it has its own mutex, and OCR runs outside that lock.
 */
#include "extract/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/file.h"
#include "docx/package.h"
#include "docx/pictures.h"
#include "extract/ink.h"
#include "extract/upright.h"
#include "image/codec.h"
#include "ocr/engine.h"

namespace velisk::extract {
namespace {

constexpr std::string_view kImageExtensions[] = {".png", ".jpg", ".jpeg", ".gif",
                                                 ".bmp", ".tif", ".tiff", ".webp"};

// Document pictures smaller than this hold no readable text.
bool bigEnough(int w, int h) { return w >= 48 && h >= 16 && static_cast<int64_t>(w) * h >= 12000; }

// Scans leave in the order their keys first came in; a hit does not move a key back in the queue.
// order_ holds each key of entries_ once, which is what lets put evict by the front of the queue.
class Memo {
 public:
  // Returns a copy made under the lock, so a later eviction cannot touch what the caller holds.
  std::optional<Scan> get(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void put(const std::string& key, Scan scan) {
    std::lock_guard lock(mu_);
    // Must run before the assignment below, which inserts the key: checked afterwards, the key
    // would never be queued nor evicted. Storing a known key again replaces its scan but keeps its
    // place.
    if (!entries_.contains(key)) order_.push_back(key);
    entries_[key] = std::move(scan);
    while (order_.size() > kSize) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  static constexpr size_t kSize = 8;
  std::mutex mu_;
  std::map<std::string, Scan> entries_;
  std::deque<std::string> order_;
};

Memo& memo() {
  static Memo m;
  return m;
}

void report(const Progress& progress, int index, int total) {
  // Calling an empty std::function would throw, and callers may pass one.
  if (progress) progress(index, total);
}

// OCRs one document picture into the scan: a record when text was read, its
// ids among the unread when the OCR failed.
void readInto(Scan& scan, const std::string& id, const image::Image& picture,
              const std::vector<pdf::ImageOccurrence>& placements,
              const std::vector<std::string>& ids) {
  auto read = readImage(id, toNRGBA(picture));
  if (!read) {
    scan.unread.insert(scan.unread.end(), ids.begin(), ids.end());
    return;
  }
  // A picture without text leaves no trace: it is neither a record nor unread.
  if (!read->second) return;
  read->first.Placements = placements;
  scan.images.push_back(std::move(read->first));
}

std::vector<std::string> placementIDs(const std::vector<pdf::ImageOccurrence>& placements) {
  std::vector<std::string> ids;
  for (const pdf::ImageOccurrence& p : placements) ids.push_back(p.ID);
  return ids;
}

bool bigEnoughPlacement(const pdf::ImageOccurrence& p) {
  // An undecoded picture whose header gives no size may still hold text.
  return (p.Width == 0 && p.Height == 0) || bigEnough(p.Width, p.Height);
}

base::Result<Scan> readPDF(const base::Context& ctx, const std::string& path,
                           const Progress& progress) {
  Scan scan;
  int i = 0;
  auto st = pdf::EachImage(
      path,
      [&](const std::vector<pdf::ImageOccurrence>& placements, const image::Image& picture,
          int total) -> base::Status {
        // Checked before each picture, so a cancel takes effect once the OCR in progress has
        // ended.
        if (auto err = ctx.Err()) return base::Fail(*err);
        // Reported before the size test, so that small pictures count towards the total too.
        report(progress, i++, total);
        if (!bigEnough(picture.width, picture.height)) return base::Ok();
        readInto(scan, placements.front().ID, picture, placements, placementIDs(placements));
        return base::Ok();
      },
      [&](const std::vector<pdf::ImageOccurrence>& placements) {
        // One size test decides for the whole group. Like the callback above, it relies on at
        // least one placement being passed.
        if (!bigEnoughPlacement(placements.front())) return;
        for (std::string& id : placementIDs(placements)) scan.unread.push_back(std::move(id));
      });
  if (!st) return base::Fail(st.error());
  return scan;
}

base::Result<Scan> readDOCX(const base::Context& ctx, const std::string& path,
                            const Progress& progress) {
  auto pictures = docx::Extract(path, 0);
  if (!pictures) return base::Fail(pictures.error());
  Scan scan;
  const int n = static_cast<int>(pictures->size());
  for (int k = 0; k < n; ++k) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    report(progress, k, n);
    const docx::Image& pic = (*pictures)[static_cast<size_t>(k)];
    if (pic.Data.empty()) continue;
    const bool sized = pic.Width > 0 || pic.Height > 0;
    // Saves decoding what would be dropped anyway: 100 × 100 is only 10,000 pixels and fails, 200
    // × 60 is 12,000 and passes. With no size in the header, the decision waits for the decoded
    // picture.
    if (sized && !bigEnough(pic.Width, pic.Height)) continue;
    std::optional<image::Decoded> decoded;
    if (!pic.Unreadable) {
      if (auto d = image::Decode(pic.Data)) decoded = std::move(*d);
    }
    if (!decoded) {
      scan.unread.push_back(pic.ID);
      continue;
    }
    if (!bigEnough(decoded->image.width, decoded->image.height)) continue;
    readInto(scan, pic.ID, decoded->image, {}, {pic.ID});
  }
  return scan;
}

base::Result<Scan> read(const base::Context& ctx, const std::string& path,
                        const Progress& progress) {
  const std::string ext = docx::extensionOf(path);
  if (ext == ".pdf") return readPDF(ctx, path, progress);
  if (ext == ".docx") return readDOCX(ctx, path, progress);
  // Any other extension gives an empty scan, not an error.
  if (!IsImageFile(path)) return Scan{};
  auto decoded = DecodeFile(path);
  // Here a picture that does not decode is an error, unlike in a document, because it is the whole
  // input; a failed OCR still only lands in unread.
  if (!decoded) return base::Fail(decoded.error());
  report(progress, 0, 1);
  Scan scan;
  readInto(scan, "image", decoded->picture, {}, {"image"});
  return scan;
}

}  // namespace

image::Image toNRGBA(image::Image picture) {
  // Padded rows are converted as well, so the result is tightly packed whenever it is returned
  // from here.
  if (picture.kind == image::Kind::kRGBA && picture.stride == picture.width * 4) return picture;
  return image::Convert(picture, image::Kind::kRGBA);
}

base::Result<DecodedFile> DecodeFile(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return base::Fail(bytes.error());
  auto decoded = image::Decode(*bytes);
  if (!decoded) return base::Fail(decoded.error());
  DecodedFile out{toNRGBA(std::move(decoded->image)),
                  std::string(image::FormatName(decoded->format))};
  // Orientation 1 is already upright. For 5 to 8 the turn swaps width and height, so the sizes
  // recorded later are those of the upright picture.
  if (decoded->format == image::Format::kJPEG && decoded->orientation >= 2 &&
      decoded->orientation <= 8) {
    out.picture = image::Upright(out.picture, decoded->orientation);
  }
  return out;
}

bool IsImageFile(std::string_view path) {
  const std::string ext = docx::extensionOf(path);
  return std::find(std::begin(kImageExtensions), std::end(kImageExtensions), ext) !=
         std::end(kImageExtensions);
}

bool Has(std::string_view path) {
  const std::string ext = docx::extensionOf(path);
  return ext == ".pdf" || ext == ".docx" || IsImageFile(path);
}

std::pair<std::string, bool> fileKey(const std::string& path) {
  struct stat st {};
  // Without a status there is no key; ReadPictures then skips the memo and leaves it to the reader
  // to report the error.
  if (::stat(path.c_str(), &st) != 0) return {"", false};
  std::error_code ec;
  std::string abs = std::filesystem::absolute(path, ec).string();
  if (ec) abs = path;
  auto ns = [](const timespec& t) {
    // Nanoseconds since 1970 fit in 64 signed bits until the year 2262.
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  // The inode and status-change time catch a file replaced or rewritten
  // within the clock's resolution with its old size and time restored.
  return {fmt::format("{}|{}|{}|{}|{}", abs, static_cast<int64_t>(st.st_size), ns(st.st_mtim),
                      static_cast<uint64_t>(st.st_ino), ns(st.st_ctim)),
          true};
}

base::Result<std::pair<Image, bool>> readImage(std::string id, const image::Image& picture) {
  auto lines = ReadUpright(picture);
  if (!lines) return base::Fail(lines.error());
  if (lines->empty()) return std::pair{Image{}, false};
  Image img;
  img.ID = std::move(id);
  img.Width = picture.width;
  img.Height = picture.height;
  img.Lines = std::move(*lines);
  // Uses img.Lines because the lines were moved out of the result just above.
  std::tie(img.Paper, img.Ink) = UnreadInk(picture, img.Lines);
  return std::pair{std::move(img), true};
}

base::Result<Scan> ReadPictures(const base::Context& ctx, const std::string& path,
                                const Progress& progress) {
  // Comes before the memo, so the empty scan given without OCR is not stored and cannot be
  // returned once OCR is there.
  if (!ocr::Available()) return Scan{};
  // The key is taken before the file is read. If the file changes during the scan, the result sits
  // under the old status and the next call misses it. Two threads that miss together both do the
  // work, and the later put wins.
  const auto [key, keyed] = fileKey(path);
  if (keyed) {
    if (auto hit = memo().get(key)) return *hit;
  }
  auto scan = read(ctx, path, progress);
  if (scan && keyed) memo().put(key, *scan);
  return scan;
}

base::Result<std::vector<Image>> Read(const base::Context& ctx, const std::string& path,
                                      const Progress& progress, const Pages& /*pages*/) {
  auto scan = ReadPictures(ctx, path, progress);
  if (!scan) return base::Fail(scan.error());
  return std::move(scan->images);
}

std::string Text(const std::vector<Image>& images) {
  std::string out;
  for (size_t i = 0; i < images.size(); ++i) {
    // Each line already ends in a break, so this one makes the empty line: records "a" and "b"
    // give "a\n\nb\n".
    if (i > 0) out += '\n';
    for (const ocr::Result& line : images[i].Lines) {
      out += line.Line();
      out += '\n';
    }
  }
  return out;
}

}  // namespace velisk::extract
