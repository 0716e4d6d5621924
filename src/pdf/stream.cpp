/*
 * Fetches a page's content streams and resources through qpdf and decodes stream data into memory
 * under a size limit. Page and array lookups go through one decoding routine, which writes into a
 * capped sink. Failures come back as nullopt, a skipped stream or a null handle, not as exceptions
 * from decoding.
 */
#include "pdf/stream.h"

#include <stdexcept>

#include <qpdf/Pipeline.hh>

namespace velisk::pdf {
namespace {

// Collects what a stream decodes to, failing once it holds more than limit.
class cappedSink : public Pipeline {
 public:
  cappedSink(std::string& out, size_t limit)
      : Pipeline("capped sink", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    // out_ starts empty and never grows past limit_, so the subtraction cannot wrap, as adding len
    // to the size could. The exception ends the decoding and becomes nullopt in
    // decodeStreamContent.
    if (len > limit_ - out_.size()) throw std::length_error("decoded stream too large");
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string& out_;
  size_t limit_;
};

std::optional<contentStream> decodeContent(QPDFObjectHandle h) {
  if (!h.isStream()) return std::nullopt;
  auto data = decodeStreamContent(h);
  if (!data) return std::nullopt;
  return contentStream{h.isIndirect() ? h.getObjectID() : 0, std::move(*data), h};
}

}  // namespace

std::optional<std::string> decodeStreamContent(QPDFObjectHandle stream, size_t limit) {
  if (!stream.isStream()) return std::nullopt;
  std::string out;
  cappedSink sink(out, limit);
  bool filtered = false;
  try {
    // The zero asks for no re-encoding, and true suppresses warnings. filtered reports whether the
    // filters were really applied, which a successful return alone does not tell.
    bool ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true, false);
    if (!ok) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Unfiltered data of a stream that has filters is still encoded.
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  // An empty filter array counts as no filter, so its raw data is accepted as decoded.
  bool hasFilters = filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
  if (hasFilters && !filtered) return std::nullopt;
  return out;
}

std::vector<contentStream> streamsFromArray(QPDFObjectHandle array) {
  std::vector<contentStream> out;
  if (!array.isArray()) return out;
  for (QPDFObjectHandle item : array.aitems()) {
    // An element held directly has no object number that glyph records could refer to.
    if (!item.isIndirect()) continue;
    if (auto cs = decodeContent(item)) out.push_back(std::move(*cs));
  }
  return out;
}

std::vector<contentStream> pageContentStreams(QPDFObjectHandle page) {
  if (!page.isDictionary()) return {};
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isArray()) return streamsFromArray(contents);
  std::vector<contentStream> out;
  if (auto cs = decodeContent(contents)) out.push_back(std::move(*cs));
  return out;
}

QPDFObjectHandle pageResources(QPDFObjectHandle page) {
  if (!page.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle res = page.getKey("/Resources");
  return res.isDictionary() ? res : QPDFObjectHandle::newNull();
}

}  // namespace velisk::pdf
