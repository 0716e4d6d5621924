/*
 * Turns a PDF image stream into an RGBA picture. decodeImageStream hands stored JPEG bytes to the
 * codec and takes other streams through the raw path: resolveImageSpace reduces the colour space
 * to an imageSpace, decodedSamples undoes the filters, and imageSpace::rgb maps the component
 * values of a pixel to bytes. The byte count follows from width, height, bit depth and component
 * count, so these are settled and the limits checked before raw samples are inflated. Exceptions
 * from the PDF library on this path come back as error results.
 */
#include "pdf/image_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <qpdf/Pipeline.hh>

#include "pdf/font.h"

namespace velisk::pdf {
namespace {

// The filter names of a Filter entry that is a name or an array of names.
std::optional<std::vector<std::string>> filterChain(QPDFObjectHandle dict) {
  QPDFObjectHandle f = dict.getKey("/Filter");
  if (f.isName()) return std::vector<std::string>{f.getName().substr(1)};
  // A missing entry ends here too, so nullopt covers both no filter and an odd form; callers that
  // must tell them apart ask hasKey.
  if (!f.isArray()) return std::nullopt;
  std::vector<std::string> names;
  for (QPDFObjectHandle item : f.aitems()) {
    // One item that is not a name voids the whole chain, since a partial list would misstate how
    // the data is stored.
    if (!item.isName()) return std::nullopt;
    names.push_back(item.getName().substr(1));
  }
  return names;
}

// Every filter of the chain is one the library undoes at the level used here.
bool undoneByLibrary(QPDFObjectHandle dict) {
  static const std::set<std::string, std::less<>> kUndone = {
      "FlateDecode",   "Fl",  "LZWDecode",       "LZW", "ASCIIHexDecode", "AHx",
      "ASCII85Decode", "A85", "RunLengthDecode", "RL"};
  auto chain = filterChain(dict);
  // An empty array passes, as all_of is true over nothing.
  return chain && std::all_of(chain->begin(), chain->end(),
                              [](const std::string& f) { return kUndone.contains(f); });
}

int64_t intEntry(QPDFObjectHandle dict, const char* key, int64_t fallback) {
  QPDFObjectHandle v = dict.getKey(key);
  // The fallback serves for a missing key and for a value of another type, a real such as 8.0
  // included.
  return v.isInteger() ? v.getIntValue() : fallback;
}

imageSpace space(const char* kind, int comps) { return imageSpace{comps, kind, {}, {}}; }

// Keeps what a stream decodes to until it holds `need` bytes, then stops the
// decoder: the picture needs no more, and a bomb gets no further.
class enoughSink : public Pipeline {
 public:
  // A null next stage makes this the end of the pipeline. The sink holds a reference to out, which
  // must outlive it.
  enoughSink(std::string& out, size_t need)
      : Pipeline("image samples", nullptr), out_(out), need_(need) {}
  void write(unsigned char const* data, size_t len) override {
    // With need 10 and 8 bytes held, a block of 5 gives 2 and then stops. If the library swallows
    // the exception and writes again, take is 0 and the throw repeats, so out never grows past
    // need.
    size_t take = std::min(len, need_ - out_.size());
    out_.append(reinterpret_cast<const char*>(data), take);
    if (out_.size() >= need_) {
      // Set before the throw, because the exception itself may not reach decodedSamples.
      stopped_ = true;
      throw std::length_error("image samples complete");
    }
  }
  void finish() override {}
  bool stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
  std::string& out_;
  size_t need_;
};

// The first `need` bytes of the stream's decoded data (fewer when it is
// shorter), or an error when the filters cannot be undone.
base::Result<std::string> decodedSamples(QPDFObjectHandle stream, size_t need) {
  std::string out;
  if (need == 0) return out;
  enoughSink sink(out, need);
  bool filtered = false;
  bool ok = false;
  try {
    // Warnings are suppressed here, so the outcome is judged from ok, filtered, the sink's flag
    // and the number of bytes collected.
    ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true, false);
  } catch (const std::length_error&) {
    // The type alone does not prove that the sink threw it; the byte count decides.
    ok = out.size() >= need;
  } catch (const std::exception& e) {
    return base::Fail(std::string("decode image stream: ") + e.what());
  }
  // The library may swallow the sink's stop (it does under a PNG predictor)
  // and then not report that it filtered; it did when it undoes every filter.
  if (sink.stopped() && undoneByLibrary(stream.getDict())) filtered = true;
  // Filters the library cannot undo leave the data as stored: no samples.
  auto chain = filterChain(stream.getDict());
  // An empty filter array means the same as no Filter entry: the stored bytes are already the
  // samples.
  bool hasFilters = stream.getDict().hasKey("/Filter") && !(chain && chain->empty());
  if (hasFilters && !filtered) {
    return base::Failf("decode image stream: filter {} is not supported", filterName(stream));
  }
  // Having enough bytes outranks a failed decode, so damage after the last needed sample does not
  // cost the picture. A clean but shorter result is also returned, and decodeImageStream reports
  // the shortage.
  if (out.size() >= need) return out;
  if (!ok) return base::Fail("decode image stream: the data does not decode");
  return out;
}

}  // namespace

std::string filterName(QPDFObjectHandle stream) {
  if (!stream.isStream()) return "";
  QPDFObjectHandle dict = stream.getDict();
  if (auto chain = filterChain(dict)) {
    std::string out;
    for (size_t i = 0; i < chain->size(); ++i) out += (i ? "," : "") + (*chain)[i];
    return out;
  }
  if (!dict.hasKey("/Filter")) return "";
  std::string text = dict.getKey("/Filter").unparse();
  return text.starts_with('/') ? text.substr(1) : text;
}

bool hasFilter(QPDFObjectHandle stream, std::string_view name) {
  if (!stream.isStream()) return false;
  QPDFObjectHandle dict = stream.getDict();
  if (auto chain = filterChain(dict)) {
    return std::find(chain->begin(), chain->end(), name) != chain->end();
  }
  if (!dict.hasKey("/Filter")) return false;
  // This is a substring test on the entry's text, looser than the exact match made on a proper
  // chain.
  return dict.getKey("/Filter").unparse().find(name) != std::string::npos;
}

std::string storedBytes(QPDFObjectHandle stream) {
  std::shared_ptr<Buffer> raw = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
}

void imageSpace::rgb(const double* v, uint8_t out[3]) const {
  auto clamp = [](double x) { return std::clamp(x, 0.0, 1.0); };
  // Adding 0.5 before the cast rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. Clamping first
  // keeps the result within 0 to 255 even when a Decode array reaches outside 0 to 1.
  auto byte = [&](double x) { return static_cast<uint8_t>(clamp(x) * 255 + 0.5); };
  if (kind == "gray") {
    out[0] = out[1] = out[2] = byte(v[0]);
  } else if (kind == "rgb") {
    for (int i = 0; i < 3; ++i) out[i] = byte(v[i]);
  } else if (kind == "cmyk") {
    double k = clamp(v[3]);
    // Ink is subtracted from white and then dimmed by black: cyan 0.2 with black 0.5 gives red 0.8
    // * 0.5 = 0.4, byte 102.
    for (int i = 0; i < 3; ++i) out[i] = byte((1 - clamp(v[i])) * (1 - k));
  } else if (kind == "indexed" && !base.empty()) {
    const imageSpace& b = base[0];
    double index = std::floor(v[0] + 0.5);
    // need is the end of the entry in the palette. Index 2 over an RGB base gives 9, so bytes 6, 7
    // and 8 are read; a palette shorter than that yields black for the pixel instead of failing
    // the picture.
    size_t need = (static_cast<size_t>(index) + 1) * static_cast<size_t>(b.comps);
    if (index >= 0 && index < 1e9 && lookup.size() >= need) {
      double entry[4] = {0, 0, 0, 0};
      for (int i = 0; i < b.comps; ++i) {
        entry[i] = static_cast<unsigned char>(lookup[need - b.comps + i]) / 255.0;
      }
      // The recursion is one level deep, because resolveImageSpace refuses an indexed base. Four
      // slots in entry cover the widest base, cmyk.
      b.rgb(entry, out);
    } else {
      out[0] = out[1] = out[2] = 0;
    }
  } else {
    out[0] = out[1] = out[2] = 0;
  }
}

base::Result<std::string> indexedLookup(QPDFObjectHandle object) {
  if (object.isString()) return object.getStringValue();
  if (object.isStream()) {
    try {
      std::shared_ptr<Buffer> data = object.getStreamData(qpdf_dl_specialized);
      return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception& e) {
      return base::Fail(std::string("decode Indexed palette: ") + e.what());
    }
  }
  return base::Failf("unsupported Indexed palette {}", object.getTypeName());
}

base::Result<imageSpace> resolveImageSpace(QPDFObjectHandle object, int depth) {
  // The base of an Indexed space is resolved before its kind is checked, so nested or
  // self-referring arrays keep recursing until this bound stops them at depth 5.
  if (depth > 4) return base::Fail("color space nested too deep");
  if (object.isName()) {
    std::string name = object.getName().substr(1);
    if (name == "G" || name == "DeviceGray" || name == "CalGray") return space("gray", 1);
    if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB") return space("rgb", 3);
    if (name == "CMYK" || name == "DeviceCMYK") return space("cmyk", 4);
    return base::Failf("unsupported image color space {}", name);
  }
  if (!object.isArray()) return base::Failf("unsupported image color space {}", object.unparse());
  std::vector<QPDFObjectHandle> items = object.getArrayAsVector();
  if (items.empty()) return base::Fail("empty color space");
  // An array that does not begin with a name gets an empty family, matches no case and is refused
  // at the end.
  std::string family = items[0].isName() ? items[0].getName().substr(1) : "";
  if (family == "CalRGB") return space("rgb", 3);
  if (family == "CalGray") return space("gray", 1);
  if (family == "ICCBased") {
    if (items.size() < 2) return base::Fail("ICCBased without its profile");
    if (!items[1].isStream())
      return base::Failf("ICCBased profile: {} is not a stream", items[1].unparse());
    // The profile's data is not read: its component count picks the matching device space, so
    // colours are approximate. A missing N reads as 0 and is refused.
    int64_t n = intEntry(items[1].getDict(), "/N", 0);
    if (n == 1) return space("gray", 1);
    if (n == 3) return space("rgb", 3);
    if (n == 4) return space("cmyk", 4);
    return base::Failf("ICCBased with {} components", n);
  }
  if (family == "Indexed" || family == "I") {
    // The items are the family, the base space, the highest index and the palette. The highest
    // index is not read; imageSpace::rgb checks indices against the palette's length instead.
    if (items.size() < 4) return base::Fail("short Indexed color space");
    auto base = resolveImageSpace(items[1], depth + 1);
    if (!base) return base::Fail(base.error());
    if (base->kind == "indexed") return base::Fail("Indexed over Indexed");
    auto lookup = indexedLookup(items[3]);
    if (!lookup) return base::Fail(lookup.error());
    imageSpace s = space("indexed", 1);
    s.base.push_back(std::move(*base));
    s.lookup = std::move(*lookup);
    return s;
  }
  return base::Failf("unsupported image color space {}", family);
}

base::Result<decodedImage> decodeImageStream(QPDFObjectHandle stream, const image::Limits& limits) {
  try {
    if (!stream.isStream()) return base::Fail("nil image stream");
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle mask = dict.getKey("/ImageMask");
    if (mask.isBool() && mask.getBoolValue())
      return base::Fail("image mask (a stencil, not a picture)");

    // The picture takes its size from the JPEG data, and the dictionary's Width, Height and
    // ColorSpace are not consulted. Empty data falls through to the raw path, which refuses it for
    // want of samples.
    if (hasFilter(stream, "DCTDecode")) {
      std::string jpeg = storedBytes(stream);
      if (!jpeg.empty()) {
        auto d = image::Decode(jpeg, limits);
        if (!d) return base::Fail(d.error());
        // The kind is read from the decoded image before the conversion to RGBA, which would hide
        // whether it was grey.
        sourceKind kind =
            d->image.kind == image::Kind::kGray ? sourceKind::jpegGray : sourceKind::jpegColour;
        return decodedImage{image::Convert(d->image, image::Kind::kRGBA), kind};
      }
    }
    if (hasFilter(stream, "JPXDecode")) return base::Fail("JPEG 2000 images are not decoded");

    // The sizes come first, so that only what the picture needs is decoded.
    const int64_t w = intEntry(dict, "/Width", 0), h = intEntry(dict, "/Height", 0);
    if (w < 1 || h < 1) return base::Fail("image stream missing dimensions");
    const int64_t bpc = intEntry(dict, "/BitsPerComponent", 8);
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
      return base::Failf("unsupported image bit depth {}", bpc);
    }
    QPDFObjectHandle csObj = dict.getKey("/ColorSpace");
    // Without a ColorSpace entry, 1-bit data is taken as grey and deeper data as RGB.
    if (csObj.isNull()) csObj = QPDFObjectHandle::newName(bpc == 1 ? "/DeviceGray" : "/DeviceRGB");
    auto cs = resolveImageSpace(csObj, 0);
    if (!cs) return base::Fail(cs.error());
    // The stored size is passed along so that the limit on pixels per stored byte can be applied.
    // This must precede decoding and the allocation of the picture.
    if (auto st = image::CheckPixels("pdf image", w, h, storedBytes(stream).size(), limits); !st) {
      return base::Fail(st.error());
    }

    const int comps = cs->comps;
    const int64_t maxSample = (int64_t{1} << bpc) - 1;
    // Default ranges: an indexed sample maps to itself, so that it arrives in rgb as a palette
    // index, while samples of other spaces map to 0 to 1.
    std::vector<double> lo(comps, 0),
        hi(comps, cs->kind == "indexed" ? static_cast<double>(maxSample) : 1);
    QPDFObjectHandle decode = dict.getKey("/Decode");
    // A Decode array that is too short is ignored as a whole, and an item that is not a number
    // counts as 0. With [1 0] on 8-bit grey the scale is -1/255, so sample 0 becomes 1.0, white,
    // and the picture is inverted.
    if (decode.isArray() && decode.getArrayNItems() >= 2 * comps) {
      for (int i = 0; i < comps; ++i) {
        lo[i] = numberValue(decode.getArrayItem(2 * i)).value_or(0);
        hi[i] = numberValue(decode.getArrayItem(2 * i + 1)).value_or(0);
      }
    }

    // The pixel limit bounds both products; checked all the same, since the
    // limit is the caller's.
    int64_t rowBits = 0, need = 0;
    // Rows start on a byte boundary: 10 pixels of 1-bit grey make 10 bits, rounded up to 2 bytes.
    // The test against INT64_MAX - 7 keeps that rounding from overflowing.
    if (__builtin_mul_overflow(w, comps * bpc, &rowBits) || rowBits > INT64_MAX - 7 ||
        __builtin_mul_overflow(h, (rowBits + 7) / 8, &need)) {
      return base::Failf("image size {}x{} overflows", w, h);
    }
    const int64_t rowSize = (rowBits + 7) / 8;
    auto samples = decodedSamples(stream, static_cast<size_t>(need));
    if (!samples) return base::Fail(samples.error());
    // Missing rows are not padded. The loops below read h full rows, so this check is what keeps
    // them within the buffer.
    if (static_cast<int64_t>(samples->size()) < need) {
      return base::Failf("short image stream: {} bytes for {}x{}", samples->size(), w, h);
    }

    decodedImage out;
    out.picture = image::Image::New(static_cast<int>(w), static_cast<int>(h), image::Kind::kRGBA);
    // An indexed space counts as colour even when its palette is grey.
    out.kind = cs->kind == "gray" ? sourceKind::rawGray : sourceKind::rawColour;
    const auto* data = reinterpret_cast<const unsigned char*>(samples->data());
    std::vector<double> scale(comps);
    for (int c = 0; c < comps; ++c) scale[c] = (hi[c] - lo[c]) / static_cast<double>(maxSample);
    double values[4] = {0, 0, 0, 0};
    for (int64_t y = 0; y < h; ++y) {
      const unsigned char* row = data + y * rowSize;
      uint8_t* px = out.picture.Row(static_cast<int>(y));
      for (int64_t x = 0; x < w; ++x, px += 4) {
        for (int c = 0; c < comps; ++c) {
          const int64_t s = x * comps + c;
          uint32_t sample;
          if (bpc == 8) {
            sample = row[s];
          } else if (bpc == 16) {
            // 16-bit samples are stored high byte first: 0x12, 0x34 is 0x1234.
            sample = static_cast<uint32_t>(row[2 * s]) << 8 | row[2 * s + 1];
          } else {
            const int64_t bit = bpc * s;
            // Samples are packed from the high bit down. At 2 bits, sample 5 starts at bit 10:
            // byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3. Depths 1, 2 and 4 divide
            // 8, so a sample does not straddle two bytes.
            sample = (row[bit / 8] >> (8 - bpc - bit % 8)) & maxSample;
          }
          values[c] = lo[c] + sample * scale[c];
        }
        cs->rgb(values, px);
        px[3] = 255;
      }
    }
    return out;
  } catch (const std::exception& e) {
    return base::Fail(std::string("decode image stream: ") + e.what());
  }
}

}  // namespace velisk::pdf
