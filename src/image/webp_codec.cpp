// WebP through libwebp; animations give their first frame on the canvas.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "image/codec_internal.h"

namespace velisk::image::internal {
namespace {

constexpr std::string_view kName = "webp";

// Reads the header only. Size, alpha and animation flags from here steer both Probe and
// DecodeWebP.
base::Result<WebPBitstreamFeatures> Features(std::string_view bytes) {
  WebPBitstreamFeatures f;
  const VP8StatusCode status =
      WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &f);
  if (status != VP8_STATUS_OK) {
    return base::Fail(Fail(kName, fmt::format("bad header (status {})", static_cast<int>(status))));
  }
  return f;
}

base::Result<Size> Probe(std::string_view bytes) {
  auto f = Features(bytes);
  if (!f) return base::Fail(f.error());
  return Size{f->width, f->height};
}

// Gives 1, the EXIF value for an upright picture, whenever the container cannot be parsed or holds
// no EXIF chunk, so bad metadata does not fail the decode. The demuxer refers to bytes without
// copying them.
int Orientation(std::string_view bytes) {
  const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux || (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) == 0) return 1;
  WebPChunkIterator it;
  int orientation = 1;
  if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &it)) {
    // The chunk bytes are read before the iterator is released.
    orientation = ExifOrientation(
        std::string_view(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size));
    WebPDemuxReleaseChunkIterator(&it);
  }
  return orientation;
}

base::Result<Image> FirstFrame(std::string_view bytes, int w, int h) {
  const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions opts;
  WebPAnimDecoderOptionsInit(&opts);
  opts.color_mode = MODE_RGBA;
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> dec(WebPAnimDecoderNew(&data, &opts),
                                                                   WebPAnimDecoderDelete);
  // GetNext points this at a canvas owned by the decoder, so the pixels are copied out before dec
  // is destroyed.
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!dec || !WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp)) {
    return base::Fail(Fail(kName, "cannot decode the first frame"));
  }
  Image img = Image::New(w, h, Kind::kRGBA);
  // One copy for the whole canvas: the decoder's rows are w × 4 bytes without padding, and w and h
  // must be the canvas size from Features.
  std::memcpy(img.pix.data(), frame, img.pix.size());
  return img;
}

base::Result<Decoded> DecodeWebP(std::string_view bytes, const Limits& limits) {
  auto f = Features(bytes);
  if (!f) return base::Fail(f.error());
  if (auto ok = CheckSize(kName, f->width, f->height, bytes.size(), limits); !ok) {
    return base::Fail(ok.error());
  }
  Decoded out;
  out.orientation = Orientation(bytes);
  // libwebp's simple decoding calls do not accept animated files, hence the separate path, which
  // gives RGBA whatever has_alpha says.
  if (f->has_animation) {
    auto img = FirstFrame(bytes, f->width, f->height);
    if (!img) return base::Fail(img.error());
    out.image = std::move(*img);
    return out;
  }
  out.image = Image::New(f->width, f->height, f->has_alpha ? Kind::kRGBA : Kind::kRGB);
  Image& img = out.image;
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  // Both calls write straight into the image and return null when the data is bad or the buffer is
  // too small.
  const uint8_t* ok =
      f->has_alpha
          ? WebPDecodeRGBAInto(in, bytes.size(), img.pix.data(), img.pix.size(), img.stride)
          : WebPDecodeRGBInto(in, bytes.size(), img.pix.data(), img.pix.size(), img.stride);
  if (ok == nullptr) return base::Fail(Fail(kName, "cannot decode"));
  return out;
}

base::Result<std::string> EncodeWebP(const Image& src, const EncodeOptions& options) {
  // The encoder calls below take RGB or RGBA, so grey is widened first.
  const Image img = src.kind == Kind::kGray ? Convert(src, Kind::kRGB) : src;
  const bool alpha = img.kind == Kind::kRGBA;
  // Quality 100 and above switches to lossless, so q matters for 1..99 only; 0 or less is raised
  // to 1. Lossless here uses libwebp's defaults, which may change the colour of fully transparent
  // pixels.
  const bool lossless = options.quality >= 100;
  const float q = static_cast<float>(std::clamp(options.quality, 1, 100));
  uint8_t* out = nullptr;
  size_t n = 0;
  if (lossless) {
    n = alpha ? WebPEncodeLosslessRGBA(img.pix.data(), img.width, img.height, img.stride, &out)
              : WebPEncodeLosslessRGB(img.pix.data(), img.width, img.height, img.stride, &out);
  } else {
    n = alpha ? WebPEncodeRGBA(img.pix.data(), img.width, img.height, img.stride, q, &out)
              : WebPEncodeRGB(img.pix.data(), img.width, img.height, img.stride, q, &out);
  }
  if (n == 0) {
    // out is allocated by libwebp and has to go back through WebPFree on both paths; a null
    // pointer is accepted.
    WebPFree(out);
    return base::Fail(Fail(kName, "cannot encode"));
  }
  std::string bytes(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return bytes;
}

}  // namespace

const Codec kWebP{Probe, DecodeWebP, EncodeWebP};

}  // namespace velisk::image::internal
