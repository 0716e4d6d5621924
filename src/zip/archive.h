// Zip packages (DOCX, XLSX and the like): reading entries with limits that
// refuse decompression bombs, and writing a changed copy of a package.
//
// Reading:
//
//   auto zr = zip::Reader::Open(path);            // Result<std::unique_ptr<Reader>>
//   for (const zip::Entry& e : (*zr)->Entries()) ...;
//   auto xml = (*zr)->Read("xl/workbook.xml");     // Result<std::string>
//
// Open fails with libzip's reason in lower case ("not a zip archive",
// "premature end of file", ...) or, for a file that is an OLE compound
// document (what a password-protected Office file is), with
// "encrypted or legacy office file, not a zip package". Read fails with
// "read NAME: ..." when the entry is missing (base::ErrNotFound inside),
// encrypted, damaged, or over the limits below: a declared size above
// max_entry, a size/compressed ratio above max_ratio (for entries larger
// than ratio_floor), or more than max_total bytes read from one Reader in
// all. Sizes are checked before inflating, and the inflated stream is cut at
// the declared size, so a lying header cannot make a read grow past it.
//
// Writing copies a package and applies changes:
//
//   zip::Changes ch;
//   ch.Put("xl/worksheets/sheet1.xml", new_xml);   // replace or add
//   ch.Remove("docProps/thumbnail.jpeg");
//   ch.Rename("word/media/image1.gif", "word/media/image1.png");
//   auto st = zip::WriteChanged(src_path, out_path, ch);   // base::Status
//
// Every entry that no change names is copied as it was: its compressed
// bytes, name, times, attributes and extra fields are not touched, and the
// entry order is kept (added entries come last). Changed entries are
// deflated. The result is written to a temporary file beside out_path and
// renamed into place, so a failure leaves out_path as it was; the source is
// never modified. Errors read "write zip: ...".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

struct zip;

namespace velisk::zip {

struct Limits {
  uint64_t max_entry = 512ull << 20;  // inflated bytes of one entry
  uint64_t max_total = 2ull << 30;    // inflated bytes read through one Reader
  uint64_t max_ratio = 1000;          // inflated / compressed
  uint64_t ratio_floor = 1ull << 20;  // entries up to this size skip the ratio test
};

struct Entry {
  std::string name;
  uint64_t size = 0;             // inflated, as declared
  uint64_t compressed_size = 0;  // as stored
  uint16_t method = 0;           // 0 stored, 8 deflated, ...
  bool encrypted = false;
};

class Reader {
 public:
  static base::Result<std::unique_ptr<Reader>> Open(const std::string& path, Limits limits = {});
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The entries in the order of the central directory.
  const std::vector<Entry>& Entries() const { return entries_; }
  // The entry of that exact name, or nullptr.
  const Entry* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }

  // The whole inflated content of one entry, within the limits.
  base::Result<std::string> Read(std::string_view name);

 private:
  Reader() = default;
  ::zip* za_ = nullptr;
  Limits limits_;
  uint64_t total_read_ = 0;
  std::vector<Entry> entries_;
  std::map<std::string, size_t, std::less<>> index_;
};

// Changes applied by WriteChanged, in this order: renames, removals, puts.
class Changes {
 public:
  // Replaces the entry of that name, or adds it at the end.
  void Put(std::string name, std::string data) { puts_[std::move(name)] = std::move(data); }
  void Remove(std::string name) { removes_.push_back(std::move(name)); }
  void Rename(std::string from, std::string to) {
    renames_.emplace_back(std::move(from), std::move(to));
  }
  bool Empty() const { return puts_.empty() && removes_.empty() && renames_.empty(); }

 private:
  friend base::Status WriteChanged(const std::string&, const std::string&, const Changes&);
  std::map<std::string, std::string> puts_;
  std::vector<std::string> removes_;
  std::vector<std::pair<std::string, std::string>> renames_;
};

// Writes the package at source with the changes to output (see above).
// Removing or renaming a missing entry, or renaming onto an existing name,
// fails.
base::Status WriteChanged(const std::string& source, const std::string& output,
                          const Changes& changes);

}  // namespace velisk::zip
