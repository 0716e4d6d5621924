// TIFF through libtiff, on memory buffers. Messages are collected per file
// through libtiff's per-open handlers, so concurrent decodes do not mix them.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image/codec_internal.h"

namespace velisk::image::internal {
namespace {

constexpr std::string_view kName = "tiff";

// The file that libtiff sees through the callbacks below. A set out means writing and a null one
// reading; pos is the file position shared by Read, Write and Seek. It must outlive the TIFF
// handle, which keeps a pointer to it and still uses it while closing.
struct Memory {
  std::string_view in;         // reading
  std::string* out = nullptr;  // writing
  toff_t pos = 0;
  std::string error;
};

toff_t Length(const Memory& m) { return m.out != nullptr ? m.out->size() : m.in.size(); }

// Returns fewer bytes near the end and 0 at or past it: with 10 bytes and pos 8, a request for 4
// gives 2. The first test also keeps the subtraction below from wrapping, as Seek may leave pos
// beyond the end.
tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (m->out != nullptr || m->pos >= m->in.size()) return 0;
  const size_t take = std::min<size_t>(static_cast<size_t>(n), m->in.size() - m->pos);
  std::memcpy(buf, m->in.data() + m->pos, take);
  m->pos += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (m->out == nullptr) return 0;
  // Grows the string only when the write passes its end, since libtiff also seeks back to patch
  // offsets in data already written. With 100 bytes and pos 96, writing 8 gives 104. A gap left by
  // a seek past the end is filled with zeros.
  if (m->out->size() < m->pos + n) m->out->resize(m->pos + n);
  std::memcpy(m->out->data() + m->pos, buf, static_cast<size_t>(n));
  m->pos += n;
  return n;
}

toff_t Seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? Length(*m) : 0;
  m->pos = base + off;
  return m->pos;
}

// The buffers belong to the caller, so there is nothing to close.
int Close(thandle_t) { return 0; }
toff_t SizeOf(thandle_t h) { return Length(*static_cast<Memory*>(h)); }
// Returning 0 says that the file cannot be mapped, so libtiff goes through Read.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char* fmt, va_list args) {
  auto* m = static_cast<Memory*>(user);
  // Keeps the first message only, so later errors that follow from it do not hide the cause.
  if (m->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    m->error = buf;
  }
  // A nonzero result tells libtiff that the message is handled, so its global handler is not
  // called.
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTIFF {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using File = std::unique_ptr<TIFF, CloseTIFF>;

// A 256 MiB cap on any single allocation libtiff makes for its own
// structures (strip tables, tags), beside our own pixel limits.
constexpr tmsize_t kMaxAlloc = 256 << 20;

// Binds m to the new handle, both as file and as the place for messages. In mode "rm" the m turns
// memory mapping off. The options can be freed at once because libtiff copies them while opening.
// The result is null on failure, with the reason usually in m.error.
File Open(Memory& m, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &m);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &m);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxAlloc);
  TIFF* t =
      TIFFClientOpenExt("memory", mode, &m, Read, Write, Seek, Close, SizeOf, Map, Unmap, opts);
  TIFFOpenOptionsFree(opts);
  return File(t);
}

base::Error Failed(const Memory& m, std::string_view what) {
  return Fail(kName, m.error.empty() ? what : std::string_view(m.error));
}

// Opening already reads the first directory, so no pixels are decoded here. A missing tag leaves
// its variable at 0 and is caught by the size test, which also keeps the casts to int in range.
base::Result<Size> Probe(std::string_view bytes) {
  Memory m;
  m.in = bytes;
  File t = Open(m, "rm");
  if (!t) return base::Fail(Failed(m, "cannot open"));
  uint32_t w = 0, h = 0;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) {
    return base::Fail(Fail(kName, "bad size"));
  }
  return Size{static_cast<int>(w), static_cast<int>(h)};
}

base::Result<Decoded> DecodeTIFF(std::string_view bytes, const Limits& limits) {
  auto size = Probe(bytes);
  if (!size) return base::Fail(size.error());
  // Comes before Image::New and the raster, so a refused size costs no pixel memory.
  if (auto ok = CheckSize(kName, size->width, size->height, bytes.size(), limits); !ok) {
    return base::Fail(ok.error());
  }
  Memory m;
  m.in = bytes;
  File t = Open(m, "rm");
  if (!t) return base::Fail(Failed(m, "cannot open"));
  uint16_t spp = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
  uint16_t extra = 0;
  uint16_t* extra_types = nullptr;  // set by libtiff, unused
  // The defaulted getters supply the standard's value when a tag is absent. The photometric tag
  // has no such default, so a missing one keeps the initial min-is-black.
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  const bool gray =
      spp == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
  // Palette pictures have one sample but are not grey, so they become RGB. Any extra sample
  // selects RGBA.
  const Kind kind = gray ? Kind::kGray : extra > 0 ? Kind::kRGBA : Kind::kRGB;
  const int w = size->width, h = size->height;
  Decoded out;
  out.image = Image::New(w, h, kind);
  // Plain 8-bit grey, RGB and RGBA strips are copied as stored; everything
  // else goes through libtiff's RGBA reader.
  const bool plain = !TIFFIsTiled(t.get()) && bits == 8 && planar == PLANARCONFIG_CONTIG &&
                     ((photometric == PHOTOMETRIC_MINISBLACK && spp == 1) ||
                      (photometric == PHOTOMETRIC_RGB && (spp == 3 || (spp == 4 && extra == 1))));
  if (plain) {
    // TIFFReadScanline writes a full scan line into each row, so a size other than the stride
    // could overrun it.
    if (TIFFScanlineSize(t.get()) != out.image.stride) {
      return base::Fail(Fail(kName, "unexpected scan line size"));
    }
    for (int y = 0; y < h; ++y) {
      if (TIFFReadScanline(t.get(), out.image.Row(y), static_cast<uint32_t>(y), 0) < 0) {
        return base::Fail(Failed(m, "cannot read pixels"));
      }
    }
    return out;
  }
  // libtiff asks for a message buffer of 1024 bytes here.
  char why[1024] = "";
  if (!TIFFRGBAImageOK(t.get(), why)) return base::Fail(Fail(kName, why));
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // libtiff's default raster starts at the bottom left; asking for top left makes row 0 the top
  // row, as the copy below expects.
  if (!TIFFReadRGBAImageOriented(t.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    return base::Fail(Failed(m, "cannot read pixels"));
  }
  const int c = out.image.channels();
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = &raster[static_cast<size_t>(y) * w];
    uint8_t* d = out.image.Row(y);
    for (int x = 0; x < w; ++x, d += c) {
      const uint32_t px = s[x];
      const uint8_t r = TIFFGetR(px), g = TIFFGetG(px), b = TIFFGetB(px), a = TIFFGetA(px);
      if (gray) {
        // The reader expands grey to equal red, green and blue, so red alone is enough.
        // Min-is-white files come this way too and arrive already inverted.
        d[0] = r;
        continue;
      }
      d[0] = r, d[1] = g, d[2] = b;
      if (c == 4) {
        // libtiff's RGBA raster is premultiplied; give straight colour back.
        if (a != 0 && a != 255) {
          // With alpha 128 a stored 64 becomes 64 × 255 / 128 = 127. The cap handles a colour
          // above its alpha: 200 at alpha 100 would give 510. Alpha 0 is left out to avoid
          // dividing by zero, and 255 needs no change.
          for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(std::min(255, d[i] * 255 / a));
        }
        d[3] = a;
      }
    }
  }
  return out;
}

// Declaration order matters: t is destroyed first and may still write through m into out.
base::Result<std::string> EncodeTIFF(const Image& img, const EncodeOptions&) {
  std::string out;
  Memory m;
  m.out = &out;
  File t = Open(m, "w");
  if (!t) return base::Fail(Failed(m, "cannot create"));
  const int c = img.channels();
  // TIFFSetField is variadic, so each cast must give exactly the type libtiff reads for that tag.
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(c));
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
  TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC,
               img.kind == Kind::kGray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // The predictor tag belongs to the compression codec, so it can be set only after the
  // compression.
  TIFFSetField(t.get(), TIFFTAG_PREDICTOR, PREDICTOR_NONE);
  if (img.kind == Kind::kRGBA) {
    // Marks alpha as not multiplied into the colours, matching the straight colour that DecodeTIFF
    // produces from the raster.
    const uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), &unassociated);
  }
  // The default strip size is worked out from the scan line size, so width, samples and bits must
  // be set before this.
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.get(), 0));
  std::vector<uint8_t> row(static_cast<size_t>(img.width) * c);
  for (int y = 0; y < img.height; ++y) {
    // TIFFWriteScanline takes a writable buffer and may change it, so it gets a copy and img stays
    // untouched.
    std::memcpy(row.data(), img.Row(y), row.size());
    if (TIFFWriteScanline(t.get(), row.data(), static_cast<uint32_t>(y), 0) < 0) {
      return base::Fail(Failed(m, "cannot write pixels"));
    }
  }
  // TIFFClose returns nothing, so flushing first is what lets a failed write be reported.
  if (!TIFFFlush(t.get())) return base::Fail(Failed(m, "cannot write directory"));
  // Closes the file before out is moved into the result; otherwise the close would run after the
  // move.
  t.reset();
  return out;
}

}  // namespace

const Codec kTIFF{Probe, DecodeTIFF, EncodeTIFF};

}  // namespace velisk::image::internal
