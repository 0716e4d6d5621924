// What one walk over a DOCX package learns about its pictures (internal to
// the docx package; pictures.h and plan.h build on it).
//
//   auto pkg = docx::walk(reader);
//   for (const std::string& name : pkg.media) ...;   // used pictures
//
// Relationships parts ("<folder>/_rels/<name>.rels") name the pictures: a
// relationship whose type ends in "/image", not external, targeting a part
// under "word/" is a used picture; one ending in "/metadata/thumbnail" is
// the package thumbnail. The drawings of each source part give placement
// sizes and companions (an SVG twin or an effect layer drawn with a
// picture); companions are not pictures of their own. Unreadable or
// malformed parts are skipped: the walk never fails.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zip/archive.h"

namespace velisk::docx {

struct pkg {
  std::set<std::string, std::less<>> files;                   // part names as stored
  std::map<std::string, std::string, std::less<>> byLower;    // lower-cased → stored
  std::map<std::string, std::string, std::less<>> overrides;  // lower part → lower type
  std::map<std::string, std::string, std::less<>> defaults;   // ".ext" → lower type
  std::set<std::string, std::less<>> media;
  std::map<std::string, std::vector<std::string>, std::less<>> companions;
  std::map<std::string, std::pair<double, double>, std::less<>> size;  // points
  std::string thumbnail;
  std::set<std::string, std::less<>> targets;  // every internal relationship target

  bool isCompanion(std::string_view name) const;
};

pkg walk(zip::Reader& archive);

// The media type of a part by its extension ("image/png"), "" when the
// extension is not a picture format this package handles.
std::string_view mediaType(std::string_view part);
// The extension of the last path element from its last ".", lower-cased.
std::string extensionOf(std::string_view name);

// A relationships part: its base folder ("word" for
// "word/_rels/document.xml.rels", "" at the root) when name is one.
bool relsBase(std::string_view name, std::string& base);

// A relationship target resolved against a base folder to a part name, as
// stored when a part of that name exists in any letter case.
std::string resolve(const pkg& p, std::string_view base, std::string_view target);
// A content-type PartName value as a part name.
std::string partName(std::string_view value);

// Percent-decodes in into out; false (out unspecified) on a malformed escape.
bool percentDecode(std::string_view in, std::string& out);
std::string lower(std::string_view s);

}  // namespace velisk::docx
