/*
 * Turns the decisions for a package's pictures into the edits its copy needs: new bytes, new
 * names, content types to declare and parts to leave out. Planner walks the archive once, redacts
 * pictures and their companions, collects orphans, blanks the thumbnail and then rewrites the
 * relationship parts, which depend on the renames recorded by the earlier steps. All of this
 * gathers in one Changes value that run moves out, so a Planner serves a single run.
 * Changes::ContentTypes later applies the same maps to the content types text.
 */
#include "docx/plan.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/utf8.h"
#include "docx/package.h"
#include "image/codec.h"
#include "image/paint.h"
#include "xlsx/xml_scan.h"

namespace velisk::docx {
namespace {

constexpr int kThumbWidth = 256, kThumbHeight = 362;
constexpr int kCoverSide = 64;
constexpr double kMaxCoverSide = 1024;  // longest side of a cover for an undecoded picture

std::string_view view(re2::StringPiece s) { return {s.data(), s.size()}; }

// The extension counts with its dot, so "word/media/image1.gif" gives "word/media/image1".
std::string stem(std::string_view name) {
  const std::string ext = extensionOf(name);
  return std::string(name.substr(0, name.size() - ext.size()));
}

class Planner {
 public:
  Planner(zip::Reader& archive) : archive_(archive), pkg_(walk(archive)) {}

  base::Result<Changes> run(const Decisions& decisions) {
    for (const auto& [name, list] : decisions) {
      // A decision for a part that is not stored, not a used picture or of no known media type is
      // passed over without an error.
      if (!pkg_.files.contains(name) || !pkg_.media.contains(name) || mediaType(name).empty()) {
        continue;
      }
      auto bytes = archive_.Read(name);
      if (!bytes) return base::Fail(bytes.error());
      auto [picture, changed] = redact(*bytes, list);
      if (!changed) continue;
      if (auto st = write(name, picture); !st) return base::Fail(st.error());
      // Counted once per picture; its companions below add nothing.
      ++out_.Hits;
      auto it = pkg_.companions.find(name);
      if (it == pkg_.companions.end()) continue;
      for (const std::string& companion : it->second) {
        if (extensionOf(companion) == ".svg") {
          auto svg = svgOf(picture);
          if (!svg) return base::FailWrap("encode " + companion, svg.error());
          // The wrapper is still SVG, so the part keeps its name and type and needs no put.
          out_.Replace[companion] = std::move(*svg);
        } else if (auto st = write(companion, picture); !st) {
          return base::Fail(st.error());
        }
      }
    }
    // Orphans: media nothing targets. A part some other relationship still
    // targets (a video, say) stays, so no relationship is left dangling.
    for (const std::string& name : pkg_.files) {
      if (name.starts_with("word/media/") && !pkg_.media.contains(name) &&
          !pkg_.isCompanion(name) && !pkg_.targets.contains(name)) {
        out_.Drop[name] = true;
      }
    }
    if (!pkg_.thumbnail.empty() && pkg_.files.contains(pkg_.thumbnail)) {
      if (auto st = blankThumbnail(); !st) return base::Fail(st.error());
    }
    // Has to follow the picture and thumbnail steps, since either may add a rename that
    // relationships must follow.
    if (!out_.Rename.empty()) {
      if (auto st = retarget(); !st) return base::Fail(st.error());
    }
    // out_ is a member, so without the move every map, picture bytes included, would be copied.
    return std::move(out_);
  }

 private:
  // Returns the new picture and whether anything changed; with false the picture is not to be
  // used. A picture that decodes gets its decisions in list order on an RGBA copy, any other gets
  // a full cover.
  std::pair<image::Image, bool> redact(const std::string& bytes,
                                       const std::vector<pdf::ImageRedaction>& list) {
    if (list.empty()) return {{}, false};
    if (auto decoded = image::Decode(bytes)) {
      image::Image picture = image::Convert(decoded->image, image::Kind::kRGBA);
      bool changed = false;
      // ApplyDecision stands left of the ||, so it runs for each decision even after one has
      // already changed the picture.
      for (const pdf::ImageRedaction& d : list) changed = pdf::ApplyDecision(picture, d) || changed;
      return {std::move(picture), changed};
    }
    // Only "none" decisions: the undecodable part keeps its stored bytes instead of being covered.
    if (std::all_of(list.begin(), list.end(), [](const auto& d) { return d.Action == "none"; })) {
      return {{}, false};
    }
    double w = kCoverSide, h = kCoverSide;
    if (auto size = image::DecodeSize(bytes); size && size->width > 0 && size->height > 0) {
      w = size->width;
      h = size->height;
    }
    // The drawing shows the cover at its own size whatever its pixels, so a
    // header that claims a huge picture (a bomb, or one over the decoders'
    // limits) does not size the allocation: the longer side is held to 1024.
    const double scale = std::min(1.0, kMaxCoverSide / std::max(w, h));
    // Keeps a very thin picture at one pixel or more: 20000 × 3 scales by 0.0512, and 0.15 would
    // round to 0.
    image::Image cover = image::Image::New(std::max(1, static_cast<int>(std::lround(w * scale))),
                                           std::max(1, static_cast<int>(std::lround(h * scale))),
                                           image::Kind::kRGBA);
    pdf::CoverRegion(cover, cover.bounds());
    return {std::move(cover), true};
  }

  // The part's own type picks the encoder, so one picture can go out as JPEG for one part and as
  // PNG for its companion.
  base::Status write(const std::string& part, const image::Image& picture) {
    const bool jpeg = mediaType(part) == "image/jpeg";
    auto bytes = jpeg ? image::Encode(picture, image::Format::kJPEG, {.quality = 85})
                      : image::Encode(picture, image::Format::kPNG);
    if (!bytes) return base::FailWrap("encode " + part, bytes.error());
    put(part, ".png", std::move(*bytes), jpeg ? "image/jpeg" : "image/png");
    return base::Ok();
  }

  // Compares without letter case, against the stored parts and also the names already handed out
  // in this plan.
  bool taken(std::string_view name) const {
    const std::string low = lower(name);
    if (pkg_.byLower.contains(low)) return true;
    for (const auto& [from, to] : out_.Rename) {
      if (lower(to) == low) return true;
    }
    return false;
  }

  // Records bytes under the stored name, and a new name and type where needed. A GIF
  // "word/media/image1.gif" becomes "word/media/image1.png", or "image1_1.png" if that is taken.
  void put(const std::string& part, std::string_view ext, std::string bytes,
           std::string_view type) {
    out_.Replace[part] = std::move(bytes);
    std::string final = part;
    // A part written twice, such as a companion shared by two pictures, keeps the name from the
    // first time.
    if (auto it = out_.Rename.find(part); it != out_.Rename.end()) {
      final = it->second;
    } else if (mediaType(part) != type) {
      const std::string base = stem(part);
      final = base + std::string(ext);
      for (int n = 1; taken(final); ++n) final = fmt::format("{}_{}{}", base, n, ext);
      out_.Rename[part] = final;
    }
    const std::string low = lower(final);
    // An Override decides the type of its part, and the extension's Default counts only without
    // one. A Types entry is added just when the declaration in force differs.
    if (auto o = pkg_.overrides.find(low); o != pkg_.overrides.end()) {
      if (o->second == type) return;
    } else if (auto d = pkg_.defaults.find(extensionOf(final));
               d != pkg_.defaults.end() && d->second == type) {
      return;
    }
    out_.Types[final] = std::string(type);
  }

  base::Status blankThumbnail() {
    int w = kThumbWidth, h = kThumbHeight;
    // A thumbnail that cannot be read is no error, since only its size is wanted; the default size
    // stands in.
    if (auto bytes = archive_.Read(pkg_.thumbnail)) {
      if (auto size = image::DecodeSize(*bytes); size && size->width > 0 && size->height > 0) {
        w = size->width;
        h = size->height;
      }
    }
    image::Image white = image::Image::New(w, h, image::Kind::kRGB);
    image::Fill(white, white.bounds(), image::Color{255, 255, 255});
    auto jpeg = image::Encode(white, image::Format::kJPEG, {.quality = 85});
    if (!jpeg) return base::Fail(jpeg.error());
    put(pkg_.thumbnail, ".jpeg", std::move(*jpeg), "image/jpeg");
    return base::Ok();
  }

  // Copies each relationship part unchanged except for the Target attributes of renamed parts. The
  // matches are views into text, so their pointers give the offsets to copy from.
  base::Status retarget() {
    static const RE2 kRelationship(R"re((<Relationship\b[^>]*>))re");
    static const RE2 kTarget(R"re(\bTarget\s*=\s*("[^"]*"|'[^']*'))re");
    static const RE2 kExternal(R"re(\bTargetMode\s*=\s*["']External["'])re");
    for (const std::string& name : pkg_.files) {
      std::string base;
      if (!relsBase(name, base)) continue;
      auto text = archive_.Read(name);
      if (!text) return base::Fail(text.error());
      std::string out;
      bool changed = false;
      re2::StringPiece in(*text), element;
      size_t copied = 0;
      while (RE2::FindAndConsume(&in, kRelationship, &element)) {
        re2::StringPiece quoted;
        // An external target is an address outside the package and cannot name a renamed part.
        if (RE2::PartialMatch(element, kExternal) ||
            !RE2::PartialMatch(element, kTarget, &quoted)) {
          continue;
        }
        const std::string value = xlsx::xml::Decode(view(quoted).substr(1, quoted.size() - 2));
        const std::string resolved = resolve(pkg_, base, value);
        auto it = out_.Rename.find(resolved);
        if (it == out_.Rename.end()) continue;
        // The new name always starts with the old stem, so only the tail is swapped. For
        // "media/image1.gif", resolved to "word/media/image1.gif" and renamed to
        // "word/media/image1_1.png", the tail after 17 characters is "_1.png", giving
        // "media/image1_1.png".
        const std::string target = stem(value) + it->second.substr(stem(resolved).size());
        // The attribute's own span: from "Target" to its closing quote.
        const size_t valueAt = static_cast<size_t>(quoted.data() - text->data());
        const size_t attrAt = text->rfind("Target", valueAt);
        out.append(*text, copied, attrAt - copied);
        out += "Target=\"" + xmlEscape(target) + "\"";
        copied = valueAt + quoted.size();
        changed = true;
      }
      if (!changed) continue;
      out.append(*text, copied);
      out_.Replace[name] = std::move(out);
    }
    return base::Ok();
  }

  zip::Reader& archive_;
  // Stays as walked: new names live in out_.Rename alone, which is why taken looks in both.
  const pkg pkg_;
  Changes out_;
};

// The character range of XML 1.0; surrogates, U+FFFE, U+FFFF and most control characters fall
// outside it.
bool xmlAllowed(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

base::Result<Changes> Plan(zip::Reader& archive, const Decisions& decisions) {
  return Planner(archive).run(decisions);
}

std::string xmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const base::utf8::Rune r = base::utf8::Decode(s, i);
    switch (r.cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      // A literal tab or line break in an attribute would be read back as a space, so these three
      // go out as references.
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        base::utf8::Append(out, xmlAllowed(r.cp) ? r.cp : U'\uFFFD');
    }
    i += r.len;
  }
  return out;
}

// The viewBox equals the pixel size, so the picture fills the drawing at whatever size it is
// shown.
base::Result<std::string> svgOf(const image::Image& picture) {
  auto png = image::Encode(picture, image::Format::kPNG);
  if (!png) return base::Fail(png.error());
  const int w = picture.width, h = picture.height;
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
      R"(width="{0}" height="{1}" viewBox="0 0 {0} {1}"><image width="{0}" height="{1}" )"
      R"(xlink:href="data:image/png;base64,{2}"/></svg>)",
      w, h, base::EncodeBase64(*png));
}

std::string Changes::ContentTypes(std::string_view xml) const {
  if (Types.empty() && Drop.empty() && Rename.empty()) return std::string(xml);
  std::set<std::string, std::less<>> gathered;
  // Drop and Rename give old names, Types final ones. Gathering all three removes stale entries
  // and also keeps a retyped part from ending up with two Overrides.
  for (const auto& [k, v] : Drop) gathered.insert(lower(k));
  for (const auto& [k, v] : Rename) gathered.insert(lower(k));
  for (const auto& [k, v] : Types) gathered.insert(lower(k));
  static const RE2 kOverride(R"re((<Override\b[^>]*/>))re");
  static const RE2 kPartName(R"re(PartName="([^"]*)")re");
  std::string out;
  re2::StringPiece in(xml.data(), xml.size()), entry;
  size_t copied = 0;
  while (RE2::FindAndConsume(&in, kOverride, &entry)) {
    re2::StringPiece name;
    if (!RE2::PartialMatch(entry, kPartName, &name) ||
        !gathered.contains(lower(partName(view(name))))) {
      continue;
    }
    const size_t at = static_cast<size_t>(entry.data() - xml.data());
    out.append(xml.substr(copied, at - copied));
    copied = at + entry.size();
  }
  out.append(xml.substr(copied));
  std::string added;
  for (const auto& [name, type] : Types) {
    added += fmt::format(R"(<Override PartName="/{}" ContentType="{}"/>)", xmlEscape(name), type);
  }
  if (const size_t end = out.rfind("</Types>"); end != std::string::npos) out.insert(end, added);
  return out;
}

}  // namespace velisk::docx
