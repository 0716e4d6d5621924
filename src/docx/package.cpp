/*
 * Collects what a DOCX package says about its pictures into one pkg. walk first indexes the entry
 * names, then reads the content types, then each relationships part. A relationships part yields a
 * map from ids to part names, and the drawings of its source part are matched against that map to
 * find sizes and companions. Relationships are parsed as XML, while content types and drawings are
 * scanned as raw text with regular expressions. Lookups depend on names having passed through
 * resolve or partName first.
 */
#include "docx/package.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <re2/re2.h>
#include <pugixml.hpp>

#include "xlsx/xml_scan.h"

namespace velisk::docx {
namespace {

struct MediaType {
  std::string_view ext, type;
};
constexpr MediaType kMediaTypes[] = {
    {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"}, {".png", "image/png"},
    {".gif", "image/gif"},   {".bmp", "image/bmp"},   {".tif", "image/tiff"},
    {".tiff", "image/tiff"}, {".webp", "image/webp"},
};

// Matched against the raw XML text of the parts. The outer group of the
// element patterns captures the whole element.
struct Patterns {
  RE2 override_{R"re((<Override\b[^>]*/>))re"};
  RE2 default_{R"re((<Default\b[^>]*/>))re"};
  RE2 partName{R"re(PartName="([^"]*)")re"};
  RE2 extension{R"re(Extension="([^"]*)")re"};
  RE2 contentType{R"re(ContentType="([^"]*)")re"};
  RE2 drawing{R"re((?s)(<w:drawing\b.*?</w:drawing>))re"};
  RE2 extent{R"re(<wp:extent\b[^>]*\bcx="(\d+)"[^>]*\bcy="(\d+)")re"};
  RE2 blip{R"re(<a:blip\b[^>]*\br:embed="([^"]+)")re"};
  RE2 companion{R"re(<(?:asvg:svgBlip|a14:imgLayer)\b[^>]*\br:embed="([^"]+)")re"};
  RE2 shape{R"re((?s)(<v:shape\b([^>]*)>.*?</v:shape>))re"};
  RE2 imagedata{R"re(<v:imagedata\b[^>]*\br:id="([^"]+)")re"};
  RE2 style{R"re(\bstyle="([^"]*)")re"};
  RE2 cssSize{R"re((?i)\b(width|height)\s*:\s*([\d.]+)\s*(pt|in|cm|mm|px)?)re"};
};

// The patterns are compiled once, on the first call, and shared by later ones.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Neither conversion copies: the result points into the text it came from, which must outlive it.
std::string_view view(re2::StringPiece s) { return {s.data(), s.size()}; }
re2::StringPiece piece(std::string_view s) { return {s.data(), s.size()}; }

// Yields 0 unless the whole string is a number, so "12.5" gives 12.5 but "12.5.1" gives 0. Callers
// treat 0 as no size.
double parseNumber(std::string_view s) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && ptr == s.data() + s.size() ? v : 0;
}

// A point is 1/72 inch and a CSS pixel 1/96 inch, so 96px becomes 72 points, the same as 1in.
double cssPoints(std::string_view number, std::string_view unit) {
  const double v = parseNumber(number);
  const std::string u = lower(unit);
  if (u == "in") return v * 72;
  if (u == "cm") return v * 72 / 2.54;
  if (u == "mm") return v * 72 / 25.4;
  if (u == "px") return v * 0.75;
  return v;  // "pt" or none
}

using IdMap = std::map<std::string, std::string, std::less<>>;

// Keeps the placement with the largest area when a picture is drawn more than once: 100 by 50
// stays when 60 by 60 follows, as 5000 exceeds 3600. A placement with a zero side has no area and
// is never stored.
void storeSize(pkg& p, const std::string& name, double w, double h) {
  auto it = p.size.find(name);
  const double stored = it == p.size.end() ? 0 : it->second.first * it->second.second;
  if (w * h > stored) p.size[name] = {w, h};
}

// Handles both kinds of picture markup in turn: w:drawing elements first, then v:shape elements.
// ids must come from the relationships of the same part, since relationship ids are only unique
// within one source part.
void readDrawings(pkg& p, std::string_view text, const IdMap& ids) {
  const Patterns& re = patterns();
  re2::StringPiece in = piece(text), drawing;
  while (RE2::FindAndConsume(&in, re.drawing, &drawing)) {
    double w = 0, h = 0;
    re2::StringPiece cx, cy;
    if (RE2::PartialMatch(drawing, re.extent, &cx, &cy)) {
      // Extents are in EMU, 12700 to the point: cx="914400" gives 72 points. Without a matching
      // extent both sides stay 0 and storeSize ignores them.
      w = parseNumber(view(cx)) / 12700;
      h = parseNumber(view(cy)) / 12700;
    }
    re2::StringPiece blips = drawing, id;
    while (RE2::FindAndConsume(&blips, re.blip, &id)) {
      auto pic = ids.find(view(id));
      // External pictures have no entry in ids, so a linked picture ends up here.
      if (pic == ids.end()) continue;
      storeSize(p, pic->second, w, h);
      // The companion search restarts from the whole drawing for each blip, because FindAndConsume
      // advances the piece it is given. The list is kept free of duplicates and of the picture
      // itself, which walk would otherwise drop from media.
      re2::StringPiece comps = drawing, cid;
      while (RE2::FindAndConsume(&comps, re.companion, &cid)) {
        auto c = ids.find(view(cid));
        if (c == ids.end() || c->second == pic->second) continue;
        auto& list = p.companions[pic->second];
        if (std::find(list.begin(), list.end(), c->second) == list.end()) list.push_back(c->second);
      }
    }
  }
  in = piece(text);
  re2::StringPiece shape, attrs;
  while (RE2::FindAndConsume(&in, re.shape, &shape, &attrs)) {
    re2::StringPiece id;
    if (!RE2::PartialMatch(shape, re.imagedata, &id)) continue;
    auto pic = ids.find(view(id));
    if (pic == ids.end()) continue;
    re2::StringPiece style;
    // The style is looked for only in the shape's opening tag, so a style on a nested element is
    // not taken for the shape's size.
    if (!RE2::PartialMatch(attrs, re.style, &style)) continue;
    double w = 0, h = 0;
    re2::StringPiece which, number, unit;
    // Properties may come in either order, and a repeated one overrides the earlier.
    // "width:96px;height:1in" gives 72 by 72 points.
    while (RE2::FindAndConsume(&style, re.cssSize, &which, &number, &unit)) {
      const double v = cssPoints(view(number), view(unit));
      (lower(view(which)) == "width" ? w : h) = v;
    }
    storeSize(p, pic->second, w, h);
  }
}

// Keys are lower-cased to make lookups independent of case: PartName="/word/media/A.PNG" is stored
// as "word/media/a.png", and Extension="PNG" as ".png", the form extensionOf returns.
void readContentTypes(pkg& p, std::string_view text) {
  const Patterns& re = patterns();
  re2::StringPiece in = piece(text), entry, name, type;
  while (RE2::FindAndConsume(&in, re.override_, &entry)) {
    if (RE2::PartialMatch(entry, re.partName, &name) &&
        RE2::PartialMatch(entry, re.contentType, &type)) {
      p.overrides[lower(partName(view(name)))] = lower(xlsx::xml::Decode(view(type)));
    }
  }
  in = piece(text);
  while (RE2::FindAndConsume(&in, re.default_, &entry)) {
    if (RE2::PartialMatch(entry, re.extension, &name) &&
        RE2::PartialMatch(entry, re.contentType, &type)) {
      p.defaults["." + lower(view(name))] = lower(xlsx::xml::Decode(view(type)));
    }
  }
}

// "a/./b/../c//d" → "a/c/d".
std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The bound includes path.size() so that the last element is handled too. A ".." with nothing
  // left to remove is ignored, so the result cannot climb above the package root.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Records the targets of one relationships part, then reads the drawings of the part it belongs
// to. For "word/_rels/document.xml.rels" the base is "word" and the source "word/document.xml".
// The drawings come last because they need the complete id map.
void readRelationships(pkg& p, zip::Reader& archive, const std::string& name,
                       const std::string& base) {
  auto text = archive.Read(name);
  if (!text) return;
  // pugixml neither loads external entities nor expands a DTD's own.
  pugi::xml_document doc;
  if (!doc.load_buffer(text->data(), text->size(), pugi::parse_default)) return;
  IdMap ids;
  for (pugi::xml_node rel : doc.document_element().children()) {
    std::string_view tag = rel.name();
    // The namespace prefix is dropped, so a prefixed element such as "r:Relationship" counts as
    // well.
    if (auto colon = tag.find(':'); colon != std::string_view::npos) tag = tag.substr(colon + 1);
    if (tag != "Relationship") continue;
    if (lower(rel.attribute("TargetMode").value()) == "external") continue;
    const std::string target = resolve(p, base, rel.attribute("Target").value());
    ids[rel.attribute("Id").value()] = target;
    p.targets.insert(target);
    const std::string_view type = rel.attribute("Type").value();
    // Comparing only the end of the type accepts any namespace URI before it. If several
    // thumbnails are named, the last one read wins.
    if (type.ends_with("/metadata/thumbnail")) {
      p.thumbnail = target;
    } else if (target.starts_with("word/") && type.ends_with("/image")) {
      p.media.insert(target);
    }
  }
  const size_t slash = name.rfind('/');
  std::string file = name.substr(slash + 1);
  file.resize(file.size() - 5);  // ".rels"
  const std::string source = base.empty() ? file : base + "/" + file;
  // Only existing parts under "word/" are scanned. The package's own "_rels/.rels" gives an empty
  // source name and stops here.
  if (!source.starts_with("word/") || !p.files.contains(source)) return;
  auto xml = archive.Read(source);
  if (xml) readDrawings(p, *xml, ids);
}

}  // namespace

bool pkg::isCompanion(std::string_view name) const {
  for (const auto& [pic, list] : companions) {
    if (std::find(list.begin(), list.end(), name) != list.end()) return true;
  }
  return false;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only the last path element is searched, so a dot in a folder name does not count: "a.b/c" has no
// extension.
std::string extensionOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : lower(last.substr(dot));
}

std::string_view mediaType(std::string_view part) {
  const std::string ext = extensionOf(part);
  for (const MediaType& m : kMediaTypes) {
    if (m.ext == ext) return m.type;
  }
  return {};
}

// Turns "a%20b" into "a b". An escape needs two hex digits after the percent sign, so "50%" and
// "%2" fail.
bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      return false;
    }
    out += static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return true;
}

bool relsBase(std::string_view name, std::string& base) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos || !name.ends_with(".rels")) return false;
  const std::string_view folder = name.substr(0, slash);
  if (folder != "_rels" && !folder.ends_with("/_rels")) return false;
  // Six characters cover "/_rels": "word/_rels" leaves "word". A bare "_rels" has only five and
  // gives the empty root base.
  base = folder.size() > 5 ? std::string(folder.substr(0, folder.size() - 6)) : std::string();
  return true;
}

std::string resolve(const pkg& p, std::string_view base, std::string_view target) {
  std::string t;
  // A malformed escape leaves t unspecified, so the raw target is put back.
  if (!percentDecode(target, t)) t = target;
  // Backslashes are converted before the test for a leading slash, so a target written with them
  // can also be absolute. An absolute target ignores base; with base "word", "media/a.png" becomes
  // "word/media/a.png".
  std::replace(t.begin(), t.end(), '\\', '/');
  const std::string joined =
      t.starts_with('/') ? t.substr(1) : (base.empty() ? t : std::string(base) + "/" + t);
  std::string clean = cleanPath(joined);
  auto it = p.byLower.find(lower(clean));
  return it == p.byLower.end() ? clean : it->second;
}

std::string partName(std::string_view value) {
  const std::string decoded = xlsx::xml::Decode(value);
  std::string out;
  if (!percentDecode(decoded, out)) out = decoded;
  if (out.starts_with('/')) out.erase(0, 1);
  return out;
}

pkg walk(zip::Reader& archive) {
  pkg p;
  // Names must all be indexed before any relationship is read, because resolve uses byLower and
  // readRelationships checks files. If two names differ only in case, the later entry wins in
  // byLower.
  for (const zip::Entry& e : archive.Entries()) {
    p.files.insert(e.name);
    p.byLower[lower(e.name)] = e.name;
  }
  for (const zip::Entry& e : archive.Entries()) {
    if (lower(e.name) == "[content_types].xml") {
      if (auto text = archive.Read(e.name)) readContentTypes(p, *text);
    }
  }
  for (const zip::Entry& e : archive.Entries()) {
    std::string base;
    if (relsBase(e.name, base)) readRelationships(p, archive, e.name, base);
  }
  // Companions are removed only after every relationships part is read, since a later part could
  // otherwise add one to media again.
  for (const auto& [pic, list] : p.companions) {
    for (const std::string& c : list) p.media.erase(c);
  }
  return p;
}

}  // namespace velisk::docx
