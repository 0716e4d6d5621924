/*
 * Builds the table image in memory: entries are checked and brought to their stored form, sorted,
 * then packed into blocks. While the data grows, the index records where each block starts. The
 * header, meta, index and data are joined at the end, when the sizes are known.
 */
#include "vlbgen/vlb_writer.h"

#include <algorithm>

#include "base/utf8.h"
#include "lite/lexicon/tiny_text.h"

namespace velisk::tools {
namespace {

void appendLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

// The high bit marks that more bytes follow: 300 becomes 0xAC 0x02.
void appendVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

base::Result<std::string> writeVLB(std::vector<VlbEntry> entries, const VlbOptions& opt) {
  if (opt.vw < 1 || opt.vw > 255) return base::Failf("vlb: value width {} out of range", opt.vw);
  if (opt.bs < 1 || opt.bs > 255) return base::Failf("vlb: block size {} out of range", opt.bs);
  for (auto& e : entries) {
    if (e.key.empty()) return base::Fail("vlb: empty key");
    if (!base::utf8::Valid(e.key)) return base::Failf("vlb: key {:?} is not valid UTF-8", e.key);
    if (e.value.size() != static_cast<size_t>(opt.vw))
      return base::Failf("vlb: key {:?}: value has {} bytes, want {}", e.key, e.value.size(), opt.vw);
    // Has to precede sorting and the duplicate check, so that Ab and ab are found to be the same
    // key.
    e.key = lite::nfcLower(e.key);
  }
  std::sort(entries.begin(), entries.end(), [](const VlbEntry& a, const VlbEntry& b) { return a.key < b.key; });
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].key == entries[i - 1].key) return base::Failf("vlb: duplicate key {:?}", entries[i].key);
  }

  std::string data;
  std::string index;
  uint32_t blocks = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // The first key of a block is stored whole, so a block can be decoded without the one before
    // it. Offsets count from the start of the data, not of the file.
    if (i % static_cast<size_t>(opt.bs) == 0) {
      appendLE32(index, static_cast<uint32_t>(data.size()));
      ++blocks;
      appendVarint(data, e.key.size());
      data += e.key;
    } else {
      const std::string& prev = entries[i - 1].key;
      // Length of the prefix shared with the previous key: car after cat stores 2, 1 and "r".
      size_t p = 0;
      while (p < prev.size() && p < e.key.size() && prev[p] == e.key[p]) ++p;
      appendVarint(data, p);
      appendVarint(data, e.key.size() - p);
      data.append(e.key, p);
    }
    data += e.value;
  }

  std::string meta = opt.meta.empty() ? std::string() : base::DumpJson(opt.meta);
  std::string out = "VLB1";
  out.push_back(static_cast<char>(opt.vw));
  out.push_back(static_cast<char>(opt.bs));
  // Two zero bytes bring the header to 8 bytes before the three 32-bit counts, 20 in all.
  out.append(2, '\0');
  appendLE32(out, static_cast<uint32_t>(entries.size()));
  appendLE32(out, blocks);
  appendLE32(out, static_cast<uint32_t>(meta.size()));
  out += meta;
  out += index;
  out += data;
  return out;
}

}  // namespace velisk::tools
