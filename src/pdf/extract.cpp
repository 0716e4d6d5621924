/*
 * Collects the text of a PDF's pages, either as positioned records for each page or as one plain
 * string. EachPageText is the loop under both: it reads the pages in order, hands each page's
 * records to a callback and stops at the first error. ExtractPositionedTextFromContext moves the
 * records into a map, while ExtractTextPages turns them into plain text at once and keeps only the
 * string.
 */
#include "pdf/extract.h"

#include <fmt/format.h>

#include "pdf/doc_texts.h"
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
  PageTexts out;
  auto st = EachPageText(doc, [&](int n, std::vector<Text>& records) {
    out[n] = std::move(records);
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  return out;
}

base::Status EachPageText(QPDF& doc,
                          const std::function<base::Status(int, std::vector<Text>&)>& visit) {
  size_t count = 0;
  try {
    // The count is taken once, so pages a visitor adds at the end are not visited.
    count = doc.getAllPages().size();
  } catch (const std::exception& e) {
    return base::Fail(std::string("read pdf: ") + e.what());
  }
  // One cache serves the whole walk, so that pages sharing a font object can share its record.
  fontCache fonts;
  std::vector<Text> records;
  for (size_t n = 1; n <= count; ++n) {
    auto st = extractPageTextInto(doc, static_cast<int>(n), &fonts, records);
    if (!st) return base::Fail(base::Wrap(fmt::format("page {} text", n), st.error()));
    if (auto v = visit(static_cast<int>(n), records); !v) return v;
  }
  return base::Ok();
}

base::Result<PageTexts> ExtractPositionedText(const std::string& path) {
  auto doc = readContext(path);
  if (!doc) return base::Fail(doc.error());
  return ExtractPositionedTextFromContext(**doc);
}

base::Result<std::string> joinPages(const PageTexts& pages) {
  std::string out;
  // With pages 1 and 3 alone, 2 is within the size and skipped, 3 is found, and 4 ends the loop.
  for (int n = 1; pages.contains(n) || n <= static_cast<int>(pages.size()); ++n) {
    auto it = pages.find(n);
    if (it == pages.end()) continue;
    appendPage(out, plainText(it->second));
  }
  // Every page's text is trimmed, so the joined text is too.
  if (out.empty()) return base::Fail(ErrNoText);
  return out;
}

base::Result<std::string> ExtractTextPages(const std::string& path, int& pageCount,
                                           std::string* other) {
  pageCount = 0;
  auto doc = readContext(path);
  if (!doc) return base::Fail(doc.error());
  // Filled before the page walk, so a failing page or ErrNoText still leaves the caller this text;
  // the page count below is set early for the same reason.
  if (other != nullptr) *other = DocumentText(**doc);
  try {
    pageCount = static_cast<int>((*doc)->getAllPages().size());
  } catch (const std::exception& e) {
    return base::Fail(std::string("read pdf: ") + e.what());
  }
  // The same as joining the positioned text of all pages, one page at a
  // time, so that only one page's glyphs are held at once.
  std::string out;
  auto st = EachPageText(**doc, [&](int, std::vector<Text>& records) {
    appendPage(out, plainText(records));
    return base::Ok();
  });
  if (!st) return base::Fail(st.error());
  if (out.empty()) return base::Fail(ErrNoText);
  return out;
}

base::Result<std::string> ExtractText(const std::string& path) {
  int pages = 0;
  return ExtractTextPages(path, pages);
}

}  // namespace velisk::pdf
