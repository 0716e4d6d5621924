// The process-wide OCR service: install a back-end factory, ask whether OCR
// can be used, read the text lines of a picture, close the models.
//
//   ocr::Configure([] { return ocr::NewORT(lib, models, ocr::Threads()); });
//   if (ocr::Available()) {
//     auto lines = ocr::Read(picture);   // shared, read-only list
//     if (!lines) log(lines.error());    // "ocr: not available", ...
//   }
//   ocr::Close();                        // at shutdown; the next read reloads
//
// The models load lazily on the first read that misses the cache, through
// the factory; a failed load is kept (Available turns false, reads fail with
// "ocr: not available") until the next Configure. One pipeline runs at a
// time; results are cached by picture content, the 256 most recently stored
// pictures first in first out. Pictures under 16 × 16 pixels give no lines
// in every state.
//
// Locks, always taken in this order: the run lock (one pipeline at a time,
// taken first by Configure and Close), the state lock (factory, engine, load
// error, cache), the runtime library lock inside NewORT. The factory runs
// under the first two, so it must not call back into this facade.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"
#include "image/image.h"
#include "ocr/ocr.h"

namespace velisk::ocr {

extern const base::Error ErrNotAvailable;  // "ocr: not available"

// Returns a usable back end or an error, never neither.
using Factory = std::function<base::Result<std::unique_ptr<Backend>>()>;
using Lines = std::shared_ptr<const std::vector<Result>>;

// Installs factory (an empty one switches OCR off), closing a loaded engine,
// clearing a kept load error and emptying the cache.
void Configure(Factory factory);

// A factory is installed and no load error is kept; loads nothing.
bool Available();

// Closes the loaded models; factory, load error and cache stay.
void Close();

// OCR of one decoded picture (any kind). The list is shared with the cache.
base::Result<Lines> Read(const image::Image& img);

// The cache key: SHA-256 of the bounds (minimum x, minimum y, width, height
// as 4-byte little-endian) followed by the pixel buffer as stored.
std::array<unsigned char, 32> pixelKey(const image::Image& img);

}  // namespace velisk::ocr
