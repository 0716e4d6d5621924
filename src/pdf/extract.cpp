#include "pdf/extract.h"

#include <fmt/format.h>

#include "pdf/document.h"
#include "pdf/font.h"
#include "pdf/page_text.h"
#include "pdf/plain_text.h"

namespace velisk::pdf {

namespace {

// Appends a page's text, after a blank line when something came before.
void appendPage(std::string& out, const std::string& page) {
  if (page.empty()) return;
  if (!out.empty()) out += "\n\n";
  out += page;
}

}  // namespace

const base::Error ErrNoText =
    base::Error::Fixed("no extractable text (PDF may be scanned/image-only)");

base::Result<PageTexts> ExtractPositionedTextFromContext(QPDF& doc) {
  size_t count = 0;
  try {
    count = doc.getAllPages().size();
  } catch (const std::exception& e) {
    return base::Fail(std::string("read pdf: ") + e.what());
  }
  PageTexts out;
  fontCache fonts;
  for (size_t n = 1; n <= count; ++n) {
    auto page = extractPageText(doc, static_cast<int>(n), &fonts);
    if (!page) return base::Fail(base::Wrap(fmt::format("page {} text", n), page.error()));
    out[static_cast<int>(n)] = std::move(*page);
  }
  return out;
}

base::Result<PageTexts> ExtractPositionedText(const std::string& path) {
  auto doc = readContext(path);
  if (!doc) return base::Fail(doc.error());
  return ExtractPositionedTextFromContext(**doc);
}

base::Result<std::string> joinPages(const PageTexts& pages) {
  std::string out;
  for (int n = 1; pages.contains(n) || n <= static_cast<int>(pages.size()); ++n) {
    auto it = pages.find(n);
    if (it == pages.end()) continue;
    appendPage(out, plainText(it->second));
  }
  // Every page's text is trimmed, so the joined text is too.
  if (out.empty()) return base::Fail(ErrNoText);
  return out;
}

base::Result<std::string> ExtractTextPages(const std::string& path, int& pageCount) {
  pageCount = 0;
  auto doc = readContext(path);
  if (!doc) return base::Fail(doc.error());
  try {
    pageCount = static_cast<int>((*doc)->getAllPages().size());
  } catch (const std::exception& e) {
    return base::Fail(std::string("read pdf: ") + e.what());
  }
  // The same as joining the positioned text of all pages, one page at a
  // time, so that only one page's glyphs are held at once.
  std::string out;
  fontCache fonts;
  std::vector<Text> records;
  for (int n = 1; n <= pageCount; ++n) {
    auto st = extractPageTextInto(**doc, n, &fonts, records);
    if (!st) return base::Fail(base::Wrap(fmt::format("page {} text", n), st.error()));
    appendPage(out, plainText(records));
  }
  if (out.empty()) return base::Fail(ErrNoText);
  return out;
}

base::Result<std::string> ExtractText(const std::string& path) {
  int pages = 0;
  return ExtractTextPages(path, pages);
}

}  // namespace velisk::pdf
