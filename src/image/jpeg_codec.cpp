// JPEG through libjpeg-turbo. Errors come back by longjmp from error_exit;
// the functions that call libjpeg hold no objects with destructors between
// setjmp and those calls.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/codec_internal.h"

namespace velisk::image::internal {
namespace {

constexpr std::string_view kName = "jpeg";
// Progressive files may hold any number of scans; each costs a pass over the
// whole picture, so a tiny file with thousands of scans would take hours.
constexpr int kMaxScans = 1000;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are ignored, except a file that ends before its picture does:
// libjpeg would fill the rest with grey and call it a success.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kMaxScans) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
    std::longjmp(err->jump, 1);
  }
}

struct Job {
  std::string_view bytes;
  const Limits* limits = nullptr;
  bool header_only = false;
  Decoded out;
  base::Status refused;
  ErrorManager err;
  // One CMYK scan line. It lives here, not in Run: a local set after setjmp
  // is lost by the longjmp back, and its memory with it.
  std::vector<uint8_t> line;
};

// Turns one CMYK scan line into RGB in place (the buffer holds 4 bytes per
// pixel; RGB takes the first 3 of each group of the output row).
void CMYKToRGB(const uint8_t* cmyk, uint8_t* rgb, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    rgb[0] = static_cast<uint8_t>((c * k + 127) / 255);
    rgb[1] = static_cast<uint8_t>((m * k + 127) / 255);
    rgb[2] = static_cast<uint8_t>((y * k + 127) / 255);
  }
}

bool Run(Job& job) {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress;
  cinfo.err = jpeg_std_error(&job.err.pub);
  job.err.pub.error_exit = OnError;
  job.err.pub.emit_message = OnMessage;
  if (setjmp(job.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = OnProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(job.bytes.data()),
               static_cast<unsigned long>(job.bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&cinfo, TRUE);
  job.out.image.width = static_cast<int>(cinfo.image_width);
  job.out.image.height = static_cast<int>(cinfo.image_height);
  if (job.header_only) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  job.refused =
      CheckSize(kName, cinfo.image_width, cinfo.image_height, job.bytes.size(), *job.limits);
  if (!job.refused) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    const std::string_view data(reinterpret_cast<const char*>(m->data), m->data_length);
    if (m->marker == JPEG_APP0 + 1 && data.starts_with(std::string_view("Exif\0\0", 6))) {
      job.out.orientation = ExifOrientation(data);
      break;
    }
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Image& img = job.out.image;
  img = Image::New(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                   gray ? Kind::kGray : Kind::kRGB);
  if (cmyk) job.line.resize(static_cast<size_t>(cinfo.output_width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = cmyk ? job.line.data() : img.Row(y);
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) CMYKToRGB(job.line.data(), img.Row(y), img.width, cinfo.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

base::Result<Size> Probe(std::string_view bytes) {
  Job job;
  job.bytes = bytes;
  job.header_only = true;
  if (!Run(job)) return base::Fail(Fail(kName, job.err.message));
  return Size{job.out.image.width, job.out.image.height};
}

base::Result<Decoded> DecodeJPEG(std::string_view bytes, const Limits& limits) {
  Job job;
  job.bytes = bytes;
  job.limits = &limits;
  if (!Run(job)) return base::Fail(Fail(kName, job.err.message));
  if (!job.refused) return base::Fail(job.refused.error());
  return std::move(job.out);
}

struct Encoder {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

bool Compress(Encoder& e, const Image& img, int quality) {
  uint8_t* line = nullptr;
  e.cinfo.err = jpeg_std_error(&e.err.pub);
  e.err.pub.error_exit = OnError;
  e.err.pub.emit_message = OnMessage;
  if (setjmp(e.err.jump)) {
    delete[] line;
    jpeg_destroy_compress(&e.cinfo);
    return false;
  }
  jpeg_create_compress(&e.cinfo);
  jpeg_mem_dest(&e.cinfo, &e.buffer, &e.size);
  e.cinfo.image_width = static_cast<JDIMENSION>(img.width);
  e.cinfo.image_height = static_cast<JDIMENSION>(img.height);
  const bool gray = img.kind == Kind::kGray;
  e.cinfo.input_components = gray ? 1 : 3;
  e.cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&e.cinfo);
  jpeg_set_quality(&e.cinfo, quality, TRUE);
  jpeg_start_compress(&e.cinfo, TRUE);
  if (img.kind == Kind::kRGBA) line = new uint8_t[static_cast<size_t>(img.width) * 3];
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    const int y = static_cast<int>(e.cinfo.next_scanline);
    JSAMPROW row = const_cast<uint8_t*>(img.Row(y));
    if (line != nullptr) {
      const uint8_t* s = img.Row(y);
      for (int x = 0; x < img.width; ++x, s += 4) std::memcpy(line + x * 3, s, 3);
      row = line;
    }
    jpeg_write_scanlines(&e.cinfo, &row, 1);
  }
  jpeg_finish_compress(&e.cinfo);
  delete[] line;
  jpeg_destroy_compress(&e.cinfo);
  return true;
}

base::Result<std::string> EncodeJPEG(const Image& img, const EncodeOptions& options) {
  Encoder e;
  const bool ok = Compress(e, img, std::clamp(options.quality, 1, 100));
  std::string out;
  if (ok) out.assign(reinterpret_cast<char*>(e.buffer), e.size);
  std::free(e.buffer);
  if (!ok) return base::Fail(Fail(kName, e.err.message));
  return out;
}

}  // namespace

const Codec kJPEG{Probe, DecodeJPEG, EncodeJPEG};

}  // namespace velisk::image::internal
