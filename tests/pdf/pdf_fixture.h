// Small PDFs written by hand for the reader's tests: numbered objects, an
// exact cross-reference table, and helpers for the usual one-page document.
//
//   PdfBuilder b;
//   int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
//   std::string pdf = b.Page("BT /F1 12 Tf (Hi) Tj ET", fmt::format("/Font << /F1 {} 0 R >>",
//   font)); auto doc = OpenMemory(pdf);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

namespace velisk::pdf::testing {

class PdfBuilder {
 public:
  // Adds an object and returns its number (1, 2, ...).
  int Add(std::string body);
  // Adds a stream object holding data; dict holds extra entries (no Length).
  int AddStream(std::string_view data, std::string_view dict = "");
  // Reserves a number for an object set later with Set.
  int Reserve();
  void Set(int obj, std::string body);
  void SetStream(int obj, std::string_view data, std::string_view dict = "");

  // The whole file with root as the catalog.
  std::string Build(int root) const;

  // A catalog and page tree with one page per content list; each page draws
  // the given streams (one stream: Contents is a reference; several: an array
  // of references) and has the given resource dictionary entries.
  std::string Pages(const std::vector<std::vector<std::string>>& contents,
                    std::string_view resources);
  // One page with one content stream.
  std::string Page(std::string_view content, std::string_view resources = "");

 private:
  std::vector<std::string> objects_;
};

// A document read from bytes with Read; throws when Read fails.
std::shared_ptr<QPDF> OpenMemory(const std::string& pdf);

// A temporary folder removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes data to name inside the folder and returns the full path.
  std::string Write(const std::string& name, const std::string& data) const;

 private:
  std::string path_;
};

}  // namespace velisk::pdf::testing
