// PNG through libpng. libpng reports errors with longjmp, so the functions
// that call it hold no objects with destructors between setjmp and the calls.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/codec_internal.h"

namespace velisk::image::internal {
namespace {

constexpr std::string_view kName = "png";

// Shared state of the decode callbacks: libpng gets its address both as the I/O pointer and as the
// error pointer, so ReadData and OnError see the same object. The message is a fixed array, so
// storing it allocates nothing before the jump.
struct Reader {
  ByteSource src;
  char message[256] = "";
};

// libpng expects all n bytes or an error. A short read goes to png_error, which does not return:
// it calls OnError, which jumps back into ReadPNG.
void ReadData(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->src.Read(out, n) != n) png_error(png, "truncated file");
}

// libpng requires that an error handler does not return, so the text is saved, cut to 255
// characters, and control jumps to the setjmp in ReadPNG.
void OnError(png_structp png, png_const_charp msg) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", msg);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The caller must make sure that at + 4 bytes exist. Bytes 00 00 02 80 give 640.
uint32_t BigEndian32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + at;
  return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

base::Result<Size> Probe(std::string_view bytes) {
  // An 8-byte signature and a 4-byte chunk length put the type at offset 12, the width at 16 and
  // the height at 20, so 24 bytes are enough.
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") {
    return base::Fail(Fail(kName, "missing IHDR"));
  }
  const uint32_t w = BigEndian32(bytes, 16), h = BigEndian32(bytes, 20);
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) {
    return base::Fail(Fail(kName, "bad size in IHDR"));
  }
  return Size{static_cast<int>(w), static_cast<int>(h)};
}

// Reads the header, sets up the transformations and, when the size passes
// check, the pixels into out. Returns false with r.message set on a libpng
// error; a size refusal comes back in refused. The row pointers live in the
// caller's rows: a local changed after setjmp is lost by the longjmp back.
bool ReadPNG(Reader& r, const Limits& limits, Decoded& out, base::Status& refused,
             std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(r.message, sizeof r.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Errors raised below land here a second time. png and info got their values before this call,
  // so they are still valid for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &r, ReadData);
  // Lifts libpng's default limit of a million pixels a side, which leaves the decision to
  // CheckSize.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // Must come before any pixel memory is allocated. A refusal still returns true, because no
  // libpng error happened; DecodePNG looks at refused next.
  refused = CheckSize(kName, w, h, r.src.data.size(), limits);
  if (!refused) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // These calls bring every input to 8 bits a channel: 16-bit samples lose their low byte, palette
  // indices become RGB, and 1, 2 and 4-bit grey is spread over 0..255.
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (trns) png_set_tRNS_to_alpha(png);
  // The palette type has the colour bit set, so palette pictures count as RGB here, not grey.
  const bool gray = (color & PNG_COLOR_MASK_COLOR) == 0;
  const bool alpha = (color & PNG_COLOR_MASK_ALPHA) != 0 || trns;
  // Grey with alpha has no kind of its own in the choice below, so it is widened to RGBA.
  if (gray && alpha) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  out.image = Image::New(static_cast<int>(w), static_cast<int>(h),
                         alpha  ? Kind::kRGBA
                         : gray ? Kind::kGray
                                : Kind::kRGB);
  // libpng writes whole rows through bare pointers, so a row longer than the stride would run past
  // its place in the image.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(out.image.stride)) {
    png_error(png, "unexpected row size");
  }
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.image.Row(static_cast<int>(y));
  png_read_image(png, rows.data());
  // An eXIf chunk may follow the pixel data, so the file is read to its end before asking for it.
  png_read_end(png, info);
  png_bytep exif = nullptr;
  png_uint_32 exif_len = 0;
  if (png_get_eXIf_1(png, info, &exif_len, &exif) != 0 && exif != nullptr) {
    // exif points into memory owned by info, so it has to be used before the destroy call below.
    out.orientation =
        ExifOrientation(std::string_view(reinterpret_cast<const char*>(exif), exif_len));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

base::Result<Decoded> DecodePNG(std::string_view bytes, const Limits& limits) {
  Reader r;
  r.src.data = bytes;
  Decoded out;
  base::Status refused;
  std::vector<png_bytep> rows;
  if (!ReadPNG(r, limits, out, refused, rows)) return base::Fail(Fail(kName, r.message));
  if (!refused) return base::Fail(refused.error());
  return out;
}

// Counterpart of Reader for encoding. It lives in EncodePNG, outside the function that setjmp
// returns to, so out is still destroyed normally after an error.
struct Writer {
  std::string out;
  char message[256] = "";
};

void WriteData(png_structp png, png_bytep data, png_size_t n) {
  static_cast<Writer*>(png_get_io_ptr(png))->out.append(reinterpret_cast<char*>(data), n);
}

void OnWriteError(png_structp png, png_const_charp msg) {
  auto* w = static_cast<Writer*>(png_get_error_ptr(png));
  std::snprintf(w->message, sizeof w->message, "%s", msg);
  png_longjmp(png, 1);
}

// Nothing is buffered outside the string. The function must still be given: with a null one libpng
// falls back to flushing the I/O pointer as a FILE.
void Flush(png_structp) {}

bool WritePNG(const Image& img, Writer& w) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, OnWriteError, OnWarning);
  if (png == nullptr) {
    std::snprintf(w.message, sizeof w.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &w, WriteData, Flush);
  const int color = img.kind == Kind::kGray  ? PNG_COLOR_TYPE_GRAY
                    : img.kind == Kind::kRGB ? PNG_COLOR_TYPE_RGB
                                             : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, img.width, img.height, 8, color, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < img.height; ++y) png_write_row(png, img.Row(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// PNG is lossless, so the options are not used. out is a member and would be copied without the
// explicit move.
base::Result<std::string> EncodePNG(const Image& img, const EncodeOptions&) {
  Writer w;
  if (!WritePNG(img, w)) return base::Fail(Fail(kName, w.message));
  return std::move(w.out);
}

}  // namespace

const Codec kPNG{Probe, DecodePNG, EncodePNG};

}  // namespace velisk::image::internal
