// DOCX packages for tests, written with libzip: a plain list of parts, or a
// minimal document around a body and its relationships.
//
//   WriteZip(path, {{"word/document.xml", xml}, ...});
//   WriteDocx(path, Body("<w:p><w:r><w:t>Hi</w:t></w:r></w:p>"), rels, extra);
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

namespace velisk::testing {

using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes the parts in the order given, replacing a file already at the path. The fatal checks
// leave only this function, so a caller runs on after a failure, although the test is marked as
// failed.
inline void WriteZip(const std::string& path, const Parts& parts) {
  int err = 0;
  ::zip* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << "zip_open " << err;
  for (const auto& [name, data] : parts) {
    // The 0 tells libzip not to free the data. It does not copy it either and reads it only when
    // the archive is closed, so parts must stay unchanged until then.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    ASSERT_NE(src, nullptr);
    // A name given twice replaces the earlier entry instead of failing, so a part in the extra
    // list can take the place of a standard one. After a successful call the archive owns the
    // source.
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE), 0) << name;
  }
  // The file is written at this point. When closing fails the archive stays open, so its error
  // text can still be read.
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

// Starts with a space, so it can follow a tag name directly.
inline constexpr const char* kNamespaces =
    R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:v="urn:schemas-microsoft-com:vml")";

// word/document.xml holding the body.
inline std::string Body(const std::string& inner) {
  // The first piece is made a string because two character pointers cannot be added.
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<w:document" +
         kNamespaces + "><w:body>" + inner + "</w:body></w:document>";
}

inline constexpr const char* kImageRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The values go in without escaping, so they must already be valid in an attribute; this also lets
// a test pass an entity reference as the target. An empty mode leaves the attribute out, which
// means a target inside the package.
inline std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                       const std::string& mode = "") {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" +
         (mode.empty() ? "" : " TargetMode=\"" + mode + "\"") + "/>";
}

inline std::string Rels(const std::string& inner) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         inner + "</Relationships>";
}

// The extra text comes after the standard entries, just before the closing tag.
inline std::string ContentTypes(const std::string& extra = "") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Default Extension="png" ContentType="image/png"/>)"
         R"(<Default Extension="jpeg" ContentType="image/jpeg"/>)"
         R"(<Default Extension="gif" ContentType="image/gif"/>)"
         R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)" +
         extra + "</Types>";
}

inline constexpr const char* kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    "</Relationships>";

// A package that Word-like readers open: content types, root relationships,
// the document, its relationships (when given) and the extra parts.
inline void WriteDocx(const std::string& path, const std::string& document,
                      const std::string& documentRels = "", const Parts& extra = {}) {
  Parts parts = {{"[Content_Types].xml", ContentTypes()},
                 {"_rels/.rels", kRootRels},
                 {"word/document.xml", document}};
  // Without relationships the part is left out altogether, not written empty.
  if (!documentRels.empty()) parts.emplace_back("word/_rels/document.xml.rels", documentRels);
  parts.insert(parts.end(), extra.begin(), extra.end());
  WriteZip(path, parts);
}

// An inline drawing of a picture at w × h points.
inline std::string Drawing(const std::string& rid, int wPt, int hPt, const std::string& more = "") {
  // Extents are in EMU, 12,700 to the point, so 100 points become 1270000. The extra markup goes
  // inside the blip element, where its extensions belong.
  return "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"" + std::to_string(wPt * 12700) +
         "\" cy=\"" + std::to_string(hPt * 12700) +
         "\"/><a:graphic><a:graphicData><a:blip r:embed=\"" + rid + "\">" + more +
         "</a:blip></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

}  // namespace velisk::testing
