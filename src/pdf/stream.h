// Stream decoding and the content streams and resources of a page, through
// the PDF object library (qpdf).
//
//   for (const contentStream& cs : pageContentStreams(page)) tokenize(cs.data);
//   std::optional<std::string> bytes = decodeStreamContent(stream);
//
// The reader and the PDF rewriter decode content streams with
// decodeStreamContent so that both see the same bytes at the same offsets.
// Decoded data is capped at kMaxDecodedBytes: a stream that decodes to more
// (a decompression bomb) counts as undecodable.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace velisk::pdf {

inline constexpr size_t kMaxDecodedBytes = size_t{256} << 20;

// A content stream of a page: its object number (0 when held directly), its
// decoded bytes and the stream object itself.
struct contentStream {
  int obj = 0;
  std::string data;
  QPDFObjectHandle stream;
};

// The stream's data decoded through all its filters (every general-purpose
// and lossless filter the library knows; not DCT or JPX), or nullopt when it
// is not a stream, a filter is unknown, decoding fails or the result would
// exceed limit bytes.
std::optional<std::string> decodeStreamContent(QPDFObjectHandle stream,
                                               size_t limit = kMaxDecodedBytes);

// The page's "Contents": one stream, or the streams of an array, in order;
// elements that are not streams held by reference are skipped, and so are
// streams that fail to decode.
std::vector<contentStream> pageContentStreams(QPDFObjectHandle page);
std::vector<contentStream> streamsFromArray(QPDFObjectHandle array);

// The page dictionary's own "Resources" when it is a dictionary, else a null
// handle (isNull()).
QPDFObjectHandle pageResources(QPDFObjectHandle page);

}  // namespace velisk::pdf
