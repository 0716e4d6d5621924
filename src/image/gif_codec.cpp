// GIF through giflib: the first frame on decode; one frame on encode.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "image/codec_internal.h"

namespace velisk::image::internal {
namespace {

constexpr std::string_view kName = "gif";

using Source = ByteSource;

// The read callback that giflib calls; at the end of the data it returns fewer bytes than asked,
// which giflib reports as a read error.
int ReadData(GifFileType* gif, GifByteType* out, int n) {
  return static_cast<int>(static_cast<Source*>(gif->UserData)->Read(out, static_cast<size_t>(n)));
}

struct CloseReader {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using Reader = std::unique_ptr<GifFileType, CloseReader>;

// GifErrorString gives null for codes it doesn't know, so that case gets a text of its own.
base::Error GifError(int code) {
  const char* text = GifErrorString(code);
  return Fail(kName, text != nullptr ? text : "unknown error");
}

// The reader keeps a pointer to src in UserData, so src must outlive it. Callers declare src
// first, which destroys it last.
base::Result<Reader> Open(Source& src) {
  int err = 0;
  GifFileType* gif = DGifOpen(&src, ReadData, &err);
  if (gif == nullptr) return base::Fail(GifError(err));
  return Reader(gif);
}

// DGifOpen already reads the screen descriptor, so no record has to be walked to learn the size.
base::Result<Size> Probe(std::string_view bytes) {
  Source src;
  src.data = bytes;
  auto gif = Open(src);
  if (!gif) return base::Fail(gif.error());
  return Size{(*gif)->SWidth, (*gif)->SHeight};
}

// Rows of a frame in the order they are stored: interlaced frames hold every
// eighth row from 0, every eighth from 4, every fourth from 2, then the odd ones.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(height);
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  // For height 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

// Walks the records until the first image descriptor, remembering the transparent index of a
// graphics control extension on the way. It returns from inside the loop once that frame is drawn,
// so later frames are not read.
base::Result<Decoded> DecodeGIF(std::string_view bytes, const Limits& limits) {
  Source src;
  src.data = bytes;
  auto opened = Open(src);
  if (!opened) return base::Fail(opened.error());
  GifFileType* gif = opened->get();
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return base::Fail(GifError(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return base::Fail(Fail(kName, "no image in file"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return base::Fail(GifError(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr) {
        GraphicsControlBlock gcb;
        // ext[0] is the block's length and its data starts at ext + 1. A later control block
        // replaces the index of an earlier one, and a malformed block leaves it as it was.
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // An extension's remaining sub-blocks must be read up to the null that ends them, or the
      // next record type would be taken from the middle of its data.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return base::Fail(GifError(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return base::Fail(GifError(gif->Error));
    const GifImageDesc& desc = gif->Image;
    // A screen side of zero falls back to the far edge of the frame: Left 5 and Width 20 give a
    // width of 25.
    const int sw = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
    const int sh = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
    if (auto ok = CheckSize(kName, sw, sh, bytes.size(), limits); !ok)
      return base::Fail(ok.error());
    // The frame is checked apart from the screen because it may be larger, and its own sides set
    // the size of the line buffer and the number of rows to decompress.
    if (auto ok = CheckSize(kName, desc.Width, desc.Height, bytes.size(), limits); !ok) {
      return base::Fail(ok.error());
    }
    // The frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return base::Fail(Fail(kName, "no colour map"));
    const Rect frame = Rect{desc.Left, desc.Top, desc.Left + desc.Width, desc.Top + desc.Height};
    // Covering means that clipping the frame to the screen gives back the whole screen. On a
    // 100x80 screen, a 100x80 frame at Left 10 leaves columns 0 to 9 bare, so the image needs
    // alpha.
    const bool covers = frame.Intersect({0, 0, sw, sh}) == Rect{0, 0, sw, sh};
    const bool alpha = transparent != NO_TRANSPARENT_COLOR || !covers;
    Decoded out;
    out.image = Image::New(sw, sh, alpha ? Kind::kRGBA : Kind::kRGB);
    const int c = out.image.channels();
    std::vector<GifPixelType> line(desc.Width);
    for (int row : RowOrder(desc.Height, desc.Interlace)) {
      // Each stored row is read even when it falls outside the screen, since the compressed data
      // can only be decoded in sequence.
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
        return base::Fail(GifError(gif->Error));
      }
      const int y = desc.Top + row;
      if (y < 0 || y >= sh) continue;
      for (int i = 0; i < desc.Width; ++i) {
        const int x = desc.Left + i;
        if (x < 0 || x >= sw) continue;
        const int index = line[i];
        if (index == transparent) continue;  // stays transparent black
        uint8_t* p = out.image.Pixel(x, y);
        // An index beyond the colour table leaves the zero-filled pixel black instead of reading
        // past the table; in an RGBA image it still becomes opaque below.
        if (index < map->ColorCount) {
          const GifColorType& col = map->Colors[index];
          p[0] = col.Red, p[1] = col.Green, p[2] = col.Blue;
        }
        if (c == 4) p[3] = 255;
      }
    }
    return out;
  }
}

// Appends to the string passed to EGifOpen as user data; giflib takes any count other than n as a
// failed write.
int WriteData(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
  return n;
}

// A picture as palette indices, packed row by row without stride padding, so pixel (x, y) sits at
// y * width + x.
struct Indexed {
  std::vector<GifColorType> palette;
  std::vector<GifPixelType> pixels;
  int transparent = NO_TRANSPARENT_COLOR;
};

// An exact palette when the picture has few enough colours, else giflib's
// median cut; pixels with alpha below 128 take a palette entry of their own.
base::Result<Indexed> ToIndexed(const Image& img) {
  Indexed ix;
  const size_t n = static_cast<size_t>(img.width) * img.height;
  ix.pixels.resize(n);
  // Grey needs no search: entry v of the palette is grey v, so the samples serve as indices
  // unchanged. Rows are copied one by one because the image's stride may exceed its width.
  if (img.kind == Kind::kGray) {
    for (int v = 0; v < 256; ++v) {
      ix.palette.push_back(GifColorType{uint8_t(v), uint8_t(v), uint8_t(v)});
    }
    for (int y = 0; y < img.height; ++y) {
      std::memcpy(&ix.pixels[static_cast<size_t>(y) * img.width], img.Row(y), img.width);
    }
    return ix;
  }
  const int c = img.channels();
  auto transparent_at = [&](const uint8_t* p) { return c == 4 && p[3] < 128; };
  bool any_transparent = false;
  std::unordered_map<uint32_t, int> index;
  bool exact = true;
  for (int y = 0; y < img.height && exact; ++y) {
    const uint8_t* p = img.Row(y);
    for (int x = 0; x < img.width; ++x, p += c) {
      if (transparent_at(p)) {
        any_transparent = true;
        continue;
      }
      // The colour packed into 24 bits: red 0x12, green 0x34, blue 0x56 give 0x123456, which is
      // unpacked again when the palette is filled.
      const uint32_t key = uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
      if (index.contains(key)) continue;
      // An index is one byte, so 255 colours plus one transparent entry fill the palette. The
      // 256th distinct colour ends the exact attempt.
      if (index.size() >= 255) {
        exact = false;
        break;
      }
      // Colours are numbered from 0 in order of first appearance, so the numbers have no gaps and
      // can index the palette directly.
      index.emplace(key, static_cast<int>(index.size()));
    }
  }
  if (exact) {
    ix.palette.resize(index.size());
    for (auto [key, i] : index) {
      ix.palette[i] = GifColorType{uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
    }
  } else {
    // The quantizer takes separate red, green and blue planes without padding, so the interleaved
    // rows are split first.
    std::vector<GifByteType> r(n), g(n), b(n);
    for (int y = 0; y < img.height; ++y) {
      const uint8_t* p = img.Row(y);
      for (int x = 0; x < img.width; ++x, p += c) {
        const size_t i = static_cast<size_t>(y) * img.width + x;
        r[i] = p[0], g[i] = p[1], b[i] = p[2];
      }
    }
    // On entry this is the most colours wanted, one short of 256 to leave room for the transparent
    // entry; on return it is the number produced, to which the palette is then cut.
    int size = 255;
    ix.palette.resize(256);
    if (GifQuantizeBuffer(img.width, img.height, &size, r.data(), g.data(), b.data(),
                          ix.pixels.data(), ix.palette.data()) == GIF_ERROR) {
      return base::Fail(Fail(kName, "colour quantization failed"));
    }
    ix.palette.resize(size);
  }
  // The transparent index is the first one after the colours, so it must be taken before the entry
  // itself is appended below: with 10 colours it is 10.
  if (any_transparent) ix.transparent = static_cast<int>(ix.palette.size());
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* p = img.Row(y);
    for (int x = 0; x < img.width; ++x, p += c) {
      GifPixelType& out = ix.pixels[static_cast<size_t>(y) * img.width + x];
      if (transparent_at(p)) {
        out = static_cast<GifPixelType>(ix.transparent);
      } else if (exact) {
        // Only the exact palette needs a lookup here; the quantizer has already written its
        // indices into ix.pixels.
        out = static_cast<GifPixelType>(index.at(uint32_t(p[0]) << 16 | p[1] << 8 | p[2]));
      }
    }
  }
  if (any_transparent) ix.palette.push_back(GifColorType{0, 0, 0});
  return ix;
}

base::Result<std::string> EncodeGIF(const Image& img, const EncodeOptions&) {
  auto ix = ToIndexed(img);
  if (!ix) return base::Fail(ix.error());
  // giflib wants a palette whose size is a power of two.
  const int count = 1 << GifBitSize(std::max<int>(2, static_cast<int>(ix->palette.size())));
  // Five colours need 3 bits, so three black entries pad the palette to 8. Padding goes at the
  // end, which keeps existing indices valid. The minimum of 2 covers a palette with a single
  // entry.
  ix->palette.resize(count, GifColorType{0, 0, 0});
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(
      GifMakeMapObject(count, ix->palette.data()), GifFreeMapObject);
  if (map == nullptr) return base::Fail(Fail(kName, "colour map"));

  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteData, &err);
  if (gif == nullptr) return base::Fail(GifError(err));
  // The error code is read before closing, because EGifCloseFile frees gif.
  auto fail = [&]() {
    const int code = gif->Error;
    EGifCloseFile(gif, nullptr);
    return base::Fail(GifError(code));
  };
  // Graphics control extensions belong to GIF89a, so transparency selects that version. It has to
  // be set before the screen descriptor, which is written together with the version header.
  EGifSetGifVersion(gif, ix->transparent != NO_TRANSPARENT_COLOR);
  if (EGifPutScreenDesc(gif, img.width, img.height, 8, 0, map.get()) == GIF_ERROR) return fail();
  // The control block applies to the image that follows it, so it is written ahead of the image
  // descriptor.
  if (ix->transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, ix->transparent};
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_ERROR) {
      return fail();
    }
  }
  // The null colour map makes the frame use the global palette written with the screen descriptor.
  if (EGifPutImageDesc(gif, 0, 0, img.width, img.height, false, nullptr) == GIF_ERROR) {
    return fail();
  }
  for (int y = 0; y < img.height; ++y) {
    if (EGifPutLine(gif, &ix->pixels[static_cast<size_t>(y) * img.width], img.width) == GIF_ERROR) {
      return fail();
    }
  }
  // Closing writes the trailer, so out is complete only once this succeeds. The code comes back
  // through err because gif can no longer be used.
  if (EGifCloseFile(gif, &err) == GIF_ERROR) return base::Fail(GifError(err));
  return out;
}

}  // namespace

const Codec kGIF{Probe, DecodeGIF, EncodeGIF};

}  // namespace velisk::image::internal
