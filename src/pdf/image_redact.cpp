/*
 * Applies blur, cover and replace decisions to the images of a PDF and writes the results back
 * into the document. ApplyImageRedactionsToContext groups decisions by image id and placements by
 * image object, because placements of one object share its stream and change together. For an
 * object it merges the decisions, edits the picture with ApplyDecision, encodes it with
 * encodeReplacementImage and swaps the stream in place. Placements to be kept are pointed at their
 * own copies first; after the swap the original picture would be gone.
 */
#include "pdf/image_redact.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include "image/codec.h"
#include "image/paint.h"
#include "image/resize.h"
#include "pdf/images.h"
#include "pdf/page_text.h"

namespace velisk::pdf {
namespace {

std::vector<ImageRegion> regionsFromJson(const base::Json& j) {
  std::vector<ImageRegion> out;
  // A value that is not an array gives an empty list, which ApplyDecision takes as the whole
  // picture for regions and as nothing to preserve for keep.
  if (!j.is_array()) return out;
  for (const base::Json& r : j) {
    out.push_back({base::GetDouble(r, "x"), base::GetDouble(r, "y"), base::GetDouble(r, "w"),
                   base::GetDouble(r, "h")});
  }
  return out;
}

base::OrderedJson regionsToJson(const std::vector<ImageRegion>& regions) {
  base::OrderedJson out = base::OrderedJson::array();
  for (const ImageRegion& r : regions)
    out.push_back({{"x", r.X}, {"y", r.Y}, {"w", r.W}, {"h", r.H}});
  return out;
}

// Fits the replacement to the picture's own size and pixel kind, so the placement on the page need
// not change. On false the picture is untouched and the caller must hide it another way.
bool replaceImage(image::Image& picture, std::string_view bytes) {
  auto d = image::Decode(bytes);
  if (!d || d->image.empty()) return false;
  image::Image scaled =
      image::Resize(image::Convert(d->image, picture.kind), picture.width, picture.height);
  image::Paste(picture, scaled, 0, 0);
  return true;
}

std::string flate(std::string_view data) {
  Pl_Buffer buffer("flate out");
  Pl_Flate deflate("flate", &buffer, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // finish must come before the buffer is fetched: it flushes the end of the compressed data and
  // completes the buffer.
  deflate.finish();
  std::shared_ptr<Buffer> b = buffer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// Built from nothing, so entries of the old image such as Decode, Mask or SMask do not carry over
// to pixels they no longer fit. The caller adds the Filter that matches its data.
QPDFObjectHandle imageDict(int w, int h, const char* colorSpace) {
  QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
  d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  d.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
  d.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
  d.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
  d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  return d;
}

// A grey picture standing in for an image that cannot be decoded: the image
// object's own size when it has a usable one, its longer side held to 1024
// (the placement scales it to its rectangle anyway), else 16 × 16.
image::Image coverCanvas(QPDFObjectHandle stream) {
  QPDFObjectHandle dict = stream.getDict();
  QPDFObjectHandle wo = dict.getKey("/Width"), ho = dict.getKey("/Height");
  double w = wo.isInteger() ? static_cast<double>(wo.getIntValue()) : 0;
  double h = ho.isInteger() ? static_cast<double>(ho.getIntValue()) : 0;
  // One unusable side discards both, as a single side says nothing about the shape.
  if (!(w >= 1 && h >= 1)) w = h = 16;
  // A 4096 by 1024 image gets scale 0.25 and a canvas of 1024 by 256. The scale stays at or below
  // 1, so small sizes are not enlarged, and a side that rounds to 0 is held at 1 pixel.
  double scale = std::min(1.0, 1024 / std::max(w, h));
  image::Image canvas =
      image::Image::New(std::max(1, static_cast<int>(std::lround(w * scale))),
                        std::max(1, static_cast<int>(std::lround(h * scale))), image::Kind::kRGBA);
  image::Fill(canvas, canvas.bounds(), image::kCoverColor);
  return canvas;
}

// The picture of an image object to apply decisions to: the decoded one,
// or, when it cannot be decoded, a grey cover of its size (sourceKind
// rawColour, so it is written as an RGB JPEG).
decodedImage pictureOrCover(QPDFObjectHandle stream) {
  auto decoded = decodeImageStream(stream);
  if (decoded) return std::move(*decoded);
  return {coverCanvas(stream), sourceKind::rawColour};
}

// One drawing of an image object on a page. An empty decision list alone does not mean kept: a
// placement nobody decided on has one too, and it follows whatever happens to the shared object.
struct placement {
  ImageOccurrence occ;
  std::vector<ImageRedaction> decisions;  // empty when kept
  bool kept = false;
};

}  // namespace

// Empty optional fields are left out. Always and Data are neither written here nor read by
// ParseImageRedactions, so they do not survive a round trip through JSON.
base::OrderedJson ToJson(const ImageRedaction& d) {
  base::OrderedJson j;
  j["image_id"] = d.ImageID;
  j["action"] = d.Action;
  if (!d.Regions.empty()) j["regions"] = regionsToJson(d.Regions);
  if (!d.Keep.empty()) j["keep"] = regionsToJson(d.Keep);
  if (!d.Reason.empty()) j["reason"] = d.Reason;
  return j;
}

base::Result<std::vector<ImageRedaction>> ParseImageRedactions(std::string_view json) {
  auto j = base::ParseJson(json);
  if (!j) return base::FailWrap("image decisions", j.error());
  if (!j->is_array()) return base::Fail("image decisions: want a JSON array of decisions");
  std::vector<ImageRedaction> out;
  for (const base::Json& d : *j) {
    // One malformed item refuses the whole list, so decisions are not half applied. The action's
    // text is not checked here; ApplyDecision ignores one it does not know.
    if (!d.is_object()) return base::Fail("image decisions: every decision must be a JSON object");
    ImageRedaction r;
    r.ImageID = base::GetString(d, "image_id");
    r.Action = base::GetString(d, "action");
    if (d.contains("regions")) r.Regions = regionsFromJson(d["regions"]);
    if (d.contains("keep")) r.Keep = regionsFromJson(d["keep"]);
    r.Reason = base::GetString(d, "reason");
    out.push_back(std::move(r));
  }
  return out;
}

image::Rect normalizedRegionToRect(image::Rect bounds, const ImageRegion& region) {
  const double w = bounds.Width(), h = bounds.Height();
  auto limit = [](double v, double max) {
    // The NaN test comes first because casting NaN to int is undefined. Clamping before the cast
    // keeps huge values in range, and a region wholly outside the picture collapses to an empty
    // rectangle.
    return static_cast<int>(std::isnan(v) ? 0 : std::clamp(v, 0.0, max));
  };
  // Low edges round down and high edges up, so a partly touched pixel is included: on a width of
  // 10, X 0.25 with W 0.5 runs from 2.5 to 7.5 and gives 2 to 8.
  int x0 = limit(std::floor(region.X * w), w), y0 = limit(std::floor(region.Y * h), h);
  int x1 = limit(std::ceil((region.X + region.W) * w), w),
      y1 = limit(std::ceil((region.Y + region.H) * h), h);
  // A negative width or height puts the edges in reverse order; min and max turn them round.
  return {bounds.x0 + std::min(x0, x1), bounds.y0 + std::min(y0, y1), bounds.x0 + std::max(x0, x1),
          bounds.y0 + std::max(y0, y1)};
}

// Compares what a decision does and leaves out ImageID and Reason, so the same blur asked for
// under two ids of a shared object is applied once.
bool containsDecision(const std::vector<ImageRedaction>& list, const ImageRedaction& d) {
  return std::any_of(list.begin(), list.end(), [&](const ImageRedaction& e) {
    return e.Action == d.Action && e.Regions == d.Regions && e.Keep == d.Keep &&
           e.Always == d.Always && e.Data == d.Data;
  });
}

void CoverRegion(image::Image& picture, image::Rect rect) {
  image::Fill(picture, rect, image::kCoverColor);
}

void BlurRegion(image::Image& picture, image::Rect rect) { image::Blur(picture, rect); }

// Edits the picture in place and tells whether the decision was acted on. False leaves the picture
// unchanged, for an empty picture or an unknown action.
bool ApplyDecision(image::Image& picture, const ImageRedaction& d) {
  if (picture.empty()) return false;
  if (d.Action == "replace") {
    // Replacement data that does not decode must not leave the original visible, so the whole
    // picture is blurred and the decision still counts.
    if (!replaceImage(picture, d.Data)) BlurRegion(picture, picture.bounds());
    return true;
  }
  if (d.Action != "blur" && d.Action != "cover") return false;
  const std::vector<ImageRegion> whole = {{0, 0, 1, 1}};
  // The reference may bind to whole, which therefore has to live as long as the loop below.
  const std::vector<ImageRegion>& regions = d.Regions.empty() ? whole : d.Regions;
  std::vector<std::pair<image::Rect, image::Image>> kept;
  if (d.Action == "blur") {
    // Snapshots are taken before any blurring and pasted back after all of it, so overlapping
    // regions cannot spoil them. Keep has no effect on a cover.
    for (const ImageRegion& k : d.Keep) {
      image::Rect r = normalizedRegionToRect(picture.bounds(), k);
      if (!r.Empty()) kept.emplace_back(r, image::Crop(picture, r));
    }
  }
  bool any = false;
  for (const ImageRegion& region : regions) {
    image::Rect r = normalizedRegionToRect(picture.bounds(), region);
    if (r.Empty()) continue;
    any = true;
    if (d.Action == "blur") {
      BlurRegion(picture, r);
    } else {
      CoverRegion(picture, r);
    }
  }
  // Regions that all came out empty do not mean nothing to hide: the whole picture is blurred, for
  // a cover decision as well.
  if (!any) BlurRegion(picture, picture.bounds());
  for (const auto& [r, snapshot] : kept) image::Paste(picture, snapshot, r.x0, r.y0);
  return true;
}

base::Result<imageStreamData> encodeReplacementImage(const image::Image& picture, sourceKind kind) {
  // Colour pictures become RGB JPEGs, including those stored as raw samples. Grey ones stay grey:
  // a JPEG is encoded as JPEG again, while raw grey is deflated without loss.
  if (kind != sourceKind::jpegGray && kind != sourceKind::rawGray) {
    auto jpeg = image::Encode(image::Convert(picture, image::Kind::kRGB), image::Format::kJPEG,
                              {.quality = 78});
    if (!jpeg) return base::Fail(jpeg.error());
    QPDFObjectHandle d = imageDict(picture.width, picture.height, "/DeviceRGB");
    d.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
    return imageStreamData{d, std::move(*jpeg)};
  }
  image::Image gray = image::Convert(picture, image::Kind::kGray);
  QPDFObjectHandle d = imageDict(gray.width, gray.height, "/DeviceGray");
  if (kind == sourceKind::jpegGray) {
    auto jpeg = image::Encode(gray, image::Format::kJPEG, {.quality = 78});
    if (!jpeg) return base::Fail(jpeg.error());
    d.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
    return imageStreamData{d, std::move(*jpeg)};
  }
  std::string samples;
  samples.reserve(static_cast<size_t>(gray.width) * gray.height);
  // One byte per pixel and exactly width bytes per row, which is the layout an 8-bit grey image
  // needs, with no padding between rows.
  for (int y = 0; y < gray.height; ++y) {
    samples.append(reinterpret_cast<const char*>(gray.Row(y)), static_cast<size_t>(gray.width));
  }
  d.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  return imageStreamData{d, flate(samples)};
}

void replaceImageStream(QPDFObjectHandle stream, const imageStreamData& s) {
  QPDFObjectHandle dict = s.dict;
  // The dictionary goes in before the data, because replaceStreamData records Filter and Length in
  // the dictionary the stream then has. The shallow copy keeps those entries out of the caller's
  // s.dict.
  stream.replaceDict(dict.shallowCopy());
  stream.replaceStreamData(s.data, dict.getKey("/Filter"), QPDFObjectHandle::newNull());
}

QPDFObjectHandle newImageStream(QPDF& doc, const imageStreamData& s) {
  QPDFObjectHandle stream = doc.newStream();
  replaceImageStream(stream, s);
  return stream;
}

base::Status repointPageImage(QPDF& doc, int page, const std::string& name,
                              QPDFObjectHandle image) {
  auto found = pageDictionary(doc, page);
  if (!found) return base::Fail(found.error());
  QPDFObjectHandle xobjects = ownSubDictionary(ownPageResources(*found), "/XObject");
  // The name is given without its slash. Drawings on this page that use the same name change
  // together, while the object it named before is left as it was.
  xobjects.replaceKey("/" + name, image);
  return base::Ok();
}

// Returns how many merged decisions were acted on, not how many placements changed; edits made to
// kept copies are not counted. On an error, objects handled earlier keep their changes, so the
// document may be partly edited.
base::Result<int> ApplyImageRedactionsToContext(QPDF& doc,
                                                const std::vector<ImageRedaction>& decisions) {
  if (decisions.empty()) return 0;
  std::map<std::string, std::vector<ImageRedaction>> byID, alwaysByID;
  std::set<std::string> keptIDs;
  for (const ImageRedaction& d : decisions) {
    if (d.ImageID.empty()) continue;
    // "none" marks the id as kept and wins over its other decisions wherever they stand in the
    // list, apart from those flagged Always, which are applied to the kept copy.
    if (d.Action == "none") {
      keptIDs.insert(d.ImageID);
      continue;
    }
    byID[d.ImageID].push_back(d);
    if (d.Always) alwaysByID[d.ImageID].push_back(d);
  }
  if (byID.empty()) return 0;

  auto occs = ExtractImageOccurrencesFromContext(doc);
  if (!occs) return base::Fail(occs.error());
  std::vector<int> order;  // objects in the order of their first placement
  std::map<int, QPDFObjGen> refs;
  std::map<int, std::vector<placement>> byObject;
  for (const ImageOccurrence& occ : *occs) {
    // Object number 0 and a missing reference both leave no object whose stream could be swapped.
    if (occ.ObjectNumber == 0) continue;
    auto res = imageResourceForOccurrence(doc, occ);
    if (!res) return base::Fail(res.error());
    if (!*res || !(*res)->ref) continue;
    if (!refs.contains(occ.ObjectNumber)) order.push_back(occ.ObjectNumber);
    refs[occ.ObjectNumber] = *(*res)->ref;
    bool kept = keptIDs.contains(occ.ID);
    auto it = byID.find(occ.ID);
    // A kept placement contributes no decisions, so its wishes do not reach the other placements
    // of the object.
    byObject[occ.ObjectNumber].push_back(
        {occ, kept || it == byID.end() ? std::vector<ImageRedaction>{} : it->second, kept});
  }

  int count = 0;
  try {
    for (int objNum : order) {
      const std::vector<placement>& placements = byObject[objNum];
      std::vector<ImageRedaction> merged;
      bool keptAlways = false;
      for (const placement& p : placements) {
        for (const ImageRedaction& d : p.decisions) {
          // The union over all placements: if one asks for a blur and another for a cover, the
          // shared stream gets both, in order of first appearance.
          if (!containsDecision(merged, d)) merged.push_back(d);
        }
        // Kept placements with Always decisions need their copy edited even when nothing is merged
        // for the object itself.
        keptAlways = keptAlways || (p.kept && alwaysByID.contains(p.occ.ID));
      }
      if (merged.empty() && !keptAlways) continue;
      QPDFObjectHandle object = doc.getObject(refs[objNum]);
      if (!object.isStream()) continue;

      // Kept placements get their own copy of the picture as it was.
      for (const placement& p : placements) {
        if (!p.kept) continue;
        QPDFObjectHandle copy;
        if (auto always = alwaysByID.find(p.occ.ID); always != alwaysByID.end()) {
          // Decoded afresh for the copy, so edits made for one kept placement do not show in
          // another or in the shared picture.
          decodedImage pic = pictureOrCover(object);
          for (const ImageRedaction& d : always->second) ApplyDecision(pic.picture, d);
          auto encoded = encodeReplacementImage(pic.picture, pic.kind);
          if (!encoded) return base::Fail(encoded.error());
          copy = newImageStream(doc, *encoded);
        } else {
          copy = object.copyStream();
        }
        if (auto st = repointPageImage(doc, p.occ.Page, p.occ.ResourceName, copy); !st)
          return base::Fail(st.error());
      }

      if (merged.empty()) continue;
      decodedImage pic = pictureOrCover(object);
      int acted = 0;
      bool replaced = false;
      for (const ImageRedaction& d : merged) {
        if (ApplyDecision(pic.picture, d)) ++acted;
        replaced = replaced || d.Action == "replace";
      }
      count += acted;
      // Nothing was acted on, for instance when the actions are unknown, so the stream keeps its
      // original encoding.
      if (acted == 0) continue;
      auto encoded =
          encodeReplacementImage(pic.picture, replaced ? sourceKind::rawColour : pic.kind);
      if (!encoded) return base::Fail(encoded.error());
      replaceImageStream(object, *encoded);
    }
  } catch (const std::exception& e) {
    return base::Fail(std::string("apply image decisions: ") + e.what());
  }
  return count;
}

}  // namespace velisk::pdf
