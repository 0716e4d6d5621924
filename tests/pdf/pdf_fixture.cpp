/*
 * Assembles small PDF files in memory as text and opens them with the reader. Object bodies
 * collect in one list whose order fixes the object numbers, and Build turns that list into header,
 * objects, cross-reference table and trailer. The page helpers add their own objects to the list
 * and finish with Build, so other objects such as fonts must be added before them. OpenMemory
 * hands the finished bytes to Read, while TempDir serves tests that need files on disk.
 */
#include "pdf_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "pdf/document.h"

namespace velisk::pdf::testing {

int PdfBuilder::Add(std::string body) {
  objects_.push_back(std::move(body));
  return static_cast<int>(objects_.size());
}

int PdfBuilder::Reserve() { return Add("null"); }

// Object numbers start at 1 and the list at 0; at throws for a number that was not handed out.
void PdfBuilder::Set(int obj, std::string body) { objects_.at(obj - 1) = std::move(body); }

void PdfBuilder::SetStream(int obj, std::string_view data, std::string_view dict) {
  // Length counts the data alone: the newline before endstream is not part of it.
  Set(obj, fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict, data.size(), data));
}

int PdfBuilder::AddStream(std::string_view data, std::string_view dict) {
  int obj = Reserve();
  SetStream(obj, data, dict);
  return obj;
}

std::string PdfBuilder::Build(int root) const {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects_.size(); ++i) {
    // Taken before the object is appended, so the offset points at its "N 0 obj" line.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects_[i]);
  }
  size_t xref = out.size();
  // Entry 0 heads the list of free objects, which is why the counts are one more than the objects
  // added.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects_.size() + 1);
  // A table entry must be exactly 20 bytes, so the space before the newline has to stay.
  for (size_t off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root {} 0 R >>\nstartxref\n{}\n%%EOF\n",
                     objects_.size() + 1, root, xref);
  return out;
}

std::string PdfBuilder::Pages(const std::vector<std::vector<std::string>>& contents,
                              std::string_view resources) {
  // Each page names its parent, but the parent's Kids are known only after the pages exist; the
  // number is therefore reserved now and filled in below.
  int pagesObj = Reserve();
  std::string kids;
  for (const auto& streams : contents) {
    std::string refs;
    for (const std::string& s : streams) refs += fmt::format("{} 0 R ", AddStream(s));
    std::string entry = streams.size() == 1 ? refs : "[" + refs + "]";
    int page = Add(fmt::format(
        "<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources << {} >> {} >>", pagesObj,
        resources, streams.empty() ? "" : "/Contents " + entry));
    kids += fmt::format("{} 0 R ", page);
  }
  Set(pagesObj, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, contents.size()));
  return Build(Add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pagesObj)));
}

std::string PdfBuilder::Page(std::string_view content, std::string_view resources) {
  return Pages({{std::string(content)}}, resources);
}

std::shared_ptr<QPDF> OpenMemory(const std::string& pdf) {
  // Read takes an open file, which must stay open while the document is
  // used: the bytes, the memory stream over them and the document live and
  // die together.
  struct holder {
    std::string bytes;
    std::FILE* file = nullptr;
    std::unique_ptr<QPDF> doc;
    ~holder() {
      // Members are destroyed after this body runs, so the document has to be released by hand
      // before its file is closed.
      doc.reset();
      if (file != nullptr) std::fclose(file);
    }
  };
  auto h = std::make_shared<holder>();
  h->bytes = pdf;
  h->file = fmemopen(h->bytes.data(), h->bytes.size(), "rb");
  if (h->file == nullptr) throw std::runtime_error("fmemopen failed");
  auto doc = Read(h->file, "fixture");
  if (!doc) throw std::runtime_error(doc.error().message());
  h->doc = std::move(*doc);
  // The returned pointer shows the document but shares ownership of the whole holder.
  return std::shared_ptr<QPDF>(h, h->doc.get());
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velisk-pdf-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& data) const {
  std::string p = path_ + "/" + name;
  std::ofstream(p, std::ios::binary) << data;
  return p;
}

}  // namespace velisk::pdf::testing
