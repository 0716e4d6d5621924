/*
 * Vets an input path before a job reads it. CheckInput finds the path's extension in a table and
 * compares the kind promised there with what ContentKind makes of the first bytes. The kind
 * strings are both compared and printed, so rewording one touches the match as well as the
 * message. The status is taken by path and, for extensions in the table, again on the open
 * descriptor; the size returned comes from the latest one.
 */
#include "extract/input_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "base/file.h"
#include "image/format.h"
#include "tabular/parse.h"

namespace velisk::extract {
namespace {

// A PDF's header may follow up to this many bytes of other data.
constexpr size_t kHeadBytes = 1024;

constexpr std::string_view kPDF = "a PDF document";
constexpr std::string_view kZip = "a zip archive";

struct Expected {
  std::string_view ext;
  std::string_view kind;  // what ContentKind must say; "" for any picture
  std::string_view name;  // what the extension promises
};

// The count must equal the number of rows: a spare entry would have an empty ext and match a path
// whose extension comes back empty.
constexpr std::array<Expected, 11> kExpected = {{
    {".pdf", kPDF, "a PDF"},
    {".docx", kZip, "a DOCX document"},
    {".xlsx", kZip, "an XLSX workbook"},
    {".png", "", "a picture"},
    {".jpg", "", "a picture"},
    {".jpeg", "", "a picture"},
    {".gif", "", "a picture"},
    {".webp", "", "a picture"},
    {".bmp", "", "a picture"},
    {".tif", "", "a picture"},
    {".tiff", "", "a picture"},
}};

// CheckInput recognises a picture by the ending " image", so a new name here needs it too.
std::string_view PictureKind(image::Format f) {
  switch (f) {
    case image::Format::kPNG:
      return "a PNG image";
    case image::Format::kJPEG:
      return "a JPEG image";
    case image::Format::kGIF:
      return "a GIF image";
    case image::Format::kBMP:
      return "a BMP image";
    case image::Format::kTIFF:
      return "a TIFF image";
    case image::Format::kWebP:
      return "a WebP image";
    case image::Format::kUnknown:
      break;
  }
  return "";
}

std::string_view FileTypeName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

base::Error NotAFile(const std::string& path, mode_t mode) {
  return base::Error(fmt::format("{} is {}, not a file", path, FileTypeName(mode)));
}

}  // namespace

std::string_view ContentKind(std::string_view head) {
  if (head.empty()) return "empty";
  // Searched through the whole head and before the other formats, so leading bytes that look like
  // one of those do not hide a PDF.
  if (head.find("%PDF-") != std::string_view::npos) return kPDF;
  if (head.starts_with(std::string_view("PK\x03\x04", 4))) return kZip;
  if (auto picture = PictureKind(image::FormatOf(head)); !picture.empty()) return picture;
  // One control byte outside 9 to 13 (tab to carriage return) makes the data binary. Bytes from
  // 128 up pass, so UTF-8 counts as text, while the zero bytes of UTF-16 Latin text do not.
  const bool binary = std::any_of(head.begin(), head.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 9 || (b > 13 && b < 32) || b == 127;
  });
  return binary ? "data of no format read here" : "text";
}

base::Result<int64_t> CheckInput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return base::FailWrap("stat input", base::ErrnoError(path, errno));
  }
  if (!S_ISREG(st.st_mode)) return base::Fail(NotAFile(path, st.st_mode));
  const std::string ext = tabular::pathExt(path);
  const auto* want = std::find_if(kExpected.begin(), kExpected.end(),
                                  [&](const Expected& e) { return e.ext == ext; });
  if (want == kExpected.end()) return static_cast<int64_t>(st.st_size);
  // Non-blocking, and checked again once open: the path may have changed
  // into a pipe since the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::FailWrap("open input", base::ErrnoError(path, errno));
  char head[kHeadBytes];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do {
      n = ::pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
  }
  // Saved before close, which may set errno itself. If fstat failed, n is still -1 and this is its
  // error.
  const int err = errno;
  ::close(fd);
  if (!S_ISREG(st.st_mode)) return base::Fail(NotAFile(path, st.st_mode));
  if (n < 0) return base::FailWrap("read input", base::ErrnoError(path, err));
  const std::string_view kind = ContentKind(std::string_view(head, static_cast<size_t>(n)));
  // A picture need not match its own extension: a JPEG named .png passes, since image::Decode goes
  // by the bytes.
  const bool fits = want->kind.empty() ? kind.ends_with(" image") : kind == want->kind;
  if (!fits) return base::Failf("{} is {}, not {}", path, kind, want->name);
  return static_cast<int64_t>(st.st_size);
}

}  // namespace velisk::extract
