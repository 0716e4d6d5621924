#include "extract/extract.h"

#include <fmt/format.h>

#include <utility>

#include "base/file.h"
#include "docx/package.h"
#include "extract/docx_text.h"
#include "pdf/extract.h"
#include "tabular/parse.h"
#include "xlsx/part_texts.h"

namespace velisk::extract {
namespace {

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

base::Result<std::string> tabularText(const std::string& path) {
  auto doc = tabular::Parse(path);
  if (!doc) return base::Fail(doc.error());
  return tabular::FlattenAll(*doc);
}

// a, then b after a blank line; either alone when the other is empty.
std::string joined(std::string a, std::string_view b) {
  if (b.empty()) return a;
  if (a.empty()) return std::string(b);
  while (!a.empty() && a.back() == '\n') a.pop_back();
  return a + "\n\n" + std::string(b);
}

// The text layer, reporting the page count first when pages is given. A
// PDF's text outside its pages follows its page text; when the pages have
// none, it is kept in other for the OCR text to carry.
base::Result<std::string> layer(const std::string& path, const Pages& pages, std::string& other) {
  if (IsImageFile(path)) {
    if (pages) pages(1);
    return std::string();
  }
  const std::string ext = docx::extensionOf(path);
  if (ext == ".pdf") {
    int count = 0;
    auto text = pdf::ExtractTextPages(path, count, &other);
    if (pages && count > 0) pages(count);
    if (!text) return text;
    return joined(std::move(*text), std::exchange(other, std::string()));
  }
  if (ext == ".docx") {
    if (pages) {
      if (const int count = DocxPages(path); count > 0) pages(count);
    }
    return DocxText(path);
  }
  if (ext == ".xlsx") {
    auto cells = tabularText(path);
    if (!cells) return cells;
    auto outside = xlsx::OtherText(path);
    if (!outside) return base::Fail(outside.error());
    return joined(std::move(*cells), *outside);
  }
  if (ext == ".sql") {
    if (auto text = tabularText(path)) return text;
  }
  return base::ReadFile(path);
}

}  // namespace

base::Result<std::string> TextLayer(const std::string& path) {
  std::string other;
  return layer(path, nullptr, other);
}

base::Result<std::string> FromFile(const std::string& path) {
  return FromFileWith(base::Background(), path, nullptr, nullptr);
}

base::Result<std::string> FromFileWith(const base::Context& ctx, const std::string& path,
                                       const Progress& progress, const Pages& pages) {
  std::string other;
  auto text = layer(path, pages, other);
  const bool picture = IsImageFile(path);
  if (!text && !picture && docx::extensionOf(path) != ".pdf") return text;
  if (!Has(path)) return text;
  auto scanned = ReadPictures(ctx, path, progress);
  if (auto err = ctx.Err()) return base::Fail(*err);
  const std::string ocr = scanned ? Text(scanned->images) : std::string();
  if (!ocr.empty()) {
    if (!text || blank(*text)) return joined(ocr, other);
    return joined(std::move(*text), ocr);
  }
  if (picture) {
    if (!scanned) return base::Fail(scanned.error());
    return std::string();
  }
  if (!text && scanned && !scanned->unread.empty()) {
    // A scan in a format not decoded here: say so rather than only that
    // the text layer is empty.
    return base::Fail(fmt::format("{} picture(s) could not be read; {}", scanned->unread.size(),
                                  text.error().message()));
  }
  return text;
}

}  // namespace velisk::extract
