#include "lite/lexicon/vlb_table.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/json.h"
#include "lite/text/short_bytes.h"

namespace velisk::lite {
namespace {

constexpr size_t kHeader = 20;

uint32_t le32(std::string_view s, size_t pos) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[pos + i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

// Reads an unsigned varint at p, never past stop; false when it runs past
// stop or over ten bytes. The one-byte case, nearly every length and shared
// prefix of a block, is in line.
inline bool readLength(const unsigned char*& p, const unsigned char* stop, uint64_t& out) {
  if (p < stop && *p < 0x80) [[likely]] {
    out = *p++;
    return true;
  }
  out = 0;
  for (int i = 0; i < 10; ++i) {
    if (p >= stop) return false;
    const unsigned char b = *p++;
    out |= static_cast<uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// readLength at pos of d, never past end.
bool readVarint(std::string_view d, size_t& pos, size_t end, uint64_t& out) {
  const auto* const base = reinterpret_cast<const unsigned char*>(d.data());
  const unsigned char* p = base + pos;
  const bool ok = readLength(p, base + end, out);
  pos = static_cast<size_t>(p - base);
  return ok;
}

// Walks the entries of one block. The key is rebuilt in a buffer owned by
// the cursor, so a lookup allocates only that.
class BlockCursor {
 public:
  BlockCursor(const vlbTable& t, uint32_t b) : t_(t) {
    pos_ = t.blockStart(b);
    end_ = b + 1 < t.nb ? t.blockStart(b + 1) : t.data.size();
    if (end_ < pos_) end_ = pos_;
  }

  // Decodes the next entry; false at the block end or on a corrupt entry.
  bool Next() {
    if (pos_ >= end_) return false;
    const std::string_view d = t_.data;
    uint64_t prefix = 0;
    uint64_t len = 0;
    if (first_) {
      if (!readVarint(d, pos_, end_, len)) return false;
    } else {
      if (!readVarint(d, pos_, end_, prefix) || prefix > key_.size()) return false;
      if (!readVarint(d, pos_, end_, len)) return false;
    }
    const size_t vw = static_cast<size_t>(t_.vw);
    if (len > end_ - pos_ || end_ - pos_ - len < vw) return false;
    key_.resize(prefix);
    key_.append(d.data() + pos_, len);
    pos_ += len;
    value_ = d.substr(pos_, vw);
    pos_ += vw;
    first_ = false;
    return true;
  }

  std::string_view key() const { return key_; }
  std::string_view value() const { return value_; }

 private:
  const vlbTable& t_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool first_ = true;
  std::string key_;
  std::string_view value_;
};

// The first eight bytes of s as a big-endian number, zero-padded: when two
// keys' prefixes differ, they order the keys as a byte-wise comparison does.
uint64_t keyPrefix(std::string_view s) {
  const size_t n = s.size();
  if (n >= 8) return std::byteswap(loadBytes64(s.data()));
  if (n >= 4) {
    // The first four bytes and the last four, which overlap below eight.
    const uint64_t head = uint64_t{std::byteswap(static_cast<uint32_t>(loadBytes32(s.data())))};
    const uint64_t tail =
        uint64_t{std::byteswap(static_cast<uint32_t>(loadBytes32(s.data() + n - 4)))};
    return head << 32 | tail << (64 - 8 * n);
  }
  uint64_t p = 0;
  for (size_t i = 0; i < n; ++i) p |= uint64_t{static_cast<uint8_t>(s[i])} << (56 - 8 * i);
  return p;
}

size_t leadOf(std::string_view s) { return s.empty() ? 0 : 1 + static_cast<uint8_t>(s[0]); }
size_t secondLeadOf(std::string_view s) { return leadOf(s.substr(std::min<size_t>(1, s.size()))); }

// Appends to starts, for each lead of blocks [from, to) as leadOfKey reads
// it from their first keys, the first block with that lead or a later one
// (kLeads + 1 entries).
template <typename LeadOf>
void appendStarts(const vlbTable& t, uint32_t from, uint32_t to, LeadOf leadOfKey,
                  std::vector<uint32_t>& starts) {
  const size_t at = starts.size();
  starts.resize(at + vlbTable::kLeads + 1, to);
  uint32_t* const s = starts.data() + at;
  for (uint32_t b = to; b-- > from;) s[leadOfKey(t.firstKeys[b])] = b;
  for (size_t lead = vlbTable::kLeads; lead-- > 0;) s[lead] = std::min(s[lead], s[lead + 1]);
}

// vlbTable::blockStart, in line for Get.
inline size_t blockOffset(const vlbTable& t, uint32_t b) {
  if (b >= t.nb || static_cast<size_t>(b) * 4 + 4 > t.offsets.size()) return t.data.size();
  uint32_t off = static_cast<uint32_t>(loadBytes32(t.offsets.data() + static_cast<size_t>(b) * 4));
  if constexpr (std::endian::native == std::endian::big) off = std::byteswap(off);
  return std::min<size_t>(off, t.data.size());
}

}  // namespace

double vlbCount(uint8_t v) { return v == 0 ? 0.0 : std::exp2(v / 8.0) - 1.0; }

double vlbLogprob(uint8_t v) { return -(v / 8.0) * std::log(2.0); }

size_t vlbTable::blockStart(uint32_t b) const { return blockOffset(*this, b); }

std::string_view vlbTable::firstKey(uint32_t b) const {
  size_t pos = blockStart(b);
  const size_t end = data.size();
  uint64_t len = 0;
  if (!readVarint(data, pos, end, len) || len > end - pos) return {};
  return data.substr(pos, len);
}

std::optional<std::string_view> vlbTable::Get(std::string_view key) const {
  if (nb == 0 || firstKeys.size() != nb || firstPrefixes.size() != nb) return std::nullopt;
  // The prefixes sit in one small array; the keys themselves are read only
  // where a prefix ties.
  const uint64_t prefix = keyPrefix(key);
  const uint64_t* firsts = firstPrefixes.data();
  // The number of blocks whose first key is key or before it: the search
  // halves a range that starts at base, without a branch on the prefixes.
  const auto atOrBefore = [&](uint32_t b) {
    const uint64_t first = firsts[b];
    return first < prefix || (first == prefix && firstKeys[b] <= key);
  };
  // Blocks of an earlier lead are all before key, those of a later one all
  // after it: the search needs only the blocks of key's lead, and in a long
  // lead only those of its second lead too.
  uint32_t base = 0, stop = nb;
  if (leadStarts.size() == kLeads + 1) {
    const size_t lead = leadOf(key);
    base = leadStarts[lead];
    stop = leadStarts[lead + 1];
    if (pairAt.size() == kLeads && pairAt[lead] != kNoPairs) {
      const uint32_t* const pairs = pairStarts.data() + pairAt[lead];
      const size_t second = secondLeadOf(key);
      base = pairs[second];
      stop = pairs[second + 1];
    }
  }
  for (uint32_t len = stop - base; len > 1;) {
    const uint32_t half = len / 2;
    base = atOrBefore(base + half) ? base + half : base;
    len -= half;
  }
  const uint32_t low = base < stop && atOrBefore(base) ? base + 1 : base;
  if (low == 0) return std::nullopt;
  // The block's keys are compared without being rebuilt: `same` is how many
  // leading bytes the last key shares with key. An entry that keeps more
  // than that of the last key still differs from key where the last key
  // did, below it; one that keeps no more is compared from there on.
  const uint32_t b = low - 1;
  const size_t from = blockOffset(*this, b);
  const size_t to = std::max(from, b + 1 < nb ? blockOffset(*this, b + 1) : data.size());
  const auto* const bytes = reinterpret_cast<const unsigned char*>(data.data());
  const auto* p = bytes + from;
  const auto* const blockEnd = bytes + to;
  const auto* const want = reinterpret_cast<const unsigned char*>(key.data());
  const size_t width = static_cast<size_t>(vw);
  uint64_t kept = 0;  // bytes of the last key this one starts with
  uint64_t len = 0;
  if (p >= blockEnd || !readLength(p, blockEnd, len)) return std::nullopt;
  for (size_t same = 0;;) {
    const auto room = static_cast<size_t>(blockEnd - p);
    if (len > room || room - len < width) return std::nullopt;
    const unsigned char* const suffix = p;
    p += len + width;
    if (kept <= same) {
      const size_t rest = key.size() - kept;
      const size_t common = std::min<size_t>(len, rest);
      const unsigned char* const tail = want + kept;
      size_t i = 0;
      while (i < common && suffix[i] == tail[i]) ++i;
      if (i == common) {
        if (len == rest) return data.substr(static_cast<size_t>(p - width - bytes), width);
        if (i == rest) return std::nullopt;  // key is a prefix of this entry
      } else if (suffix[i] > tail[i]) {
        return std::nullopt;  // past key
      }
      same = kept + i;
    }
    const uint64_t last = kept + len;  // length of this key
    const ptrdiff_t left = blockEnd - p;
    // Both lengths of the next entry, one byte each nearly always.
    const unsigned two = left >= 2 ? p[0] | unsigned{p[1]} << 8 : 0x80;
    if ((two & 0x8080) == 0) [[likely]] {
      kept = two & 0x7f;
      len = two >> 8;
      p += 2;
    } else if (left <= 0 || !readLength(p, blockEnd, kept) || kept > last ||
               !readLength(p, blockEnd, len)) {
      return std::nullopt;
    }
    if (kept > last) return std::nullopt;
    // An entry that keeps more of the last key than that shares with key
    // is passed over: with one test of its bytes and the next lengths'
    // against the block end, and both lengths one byte each, as nearly
    // always; the loop above reads any other.
    while (kept > same) {
      const auto room = static_cast<size_t>(blockEnd - p);
      if (len >= room || room - len < width + 2) break;
      const unsigned char* const next = p + len + width;
      uint16_t lengths;
      std::memcpy(&lengths, next, 2);
      if constexpr (std::endian::native == std::endian::big) lengths = std::byteswap(lengths);
      if (lengths & 0x8080) break;
      const uint64_t passed = kept + len;
      kept = lengths & 0x7f;
      len = lengths >> 8;
      p = next + 2;
      if (kept > passed) return std::nullopt;
    }
  }
}

void vlbTable::each(const std::function<void(std::string_view, std::string_view)>& visit) const {
  for (uint32_t b = 0; b < nb; ++b) {
    BlockCursor c(*this, b);
    while (c.Next()) visit(c.key(), c.value());
  }
}

double vlbTable::metaFloat(std::string_view member) const {
  auto it = meta.find(member);
  if (it == meta.end()) return 0;
  // Plain numbers without the JSON parser: readers ask for them per word.
  const std::string& raw = it->second;
  double v = 0;
  if (!raw.empty() && (raw[0] == '-' || (raw[0] >= '0' && raw[0] <= '9'))) {
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
    if (ec == std::errc() && end == raw.data() + raw.size()) return v;
  }
  auto j = base::ParseJson(raw);
  if (!j || !j->is_number()) return 0;
  return j->get<double>();
}

bool vlbTable::metaHasNumber(std::string_view member) const {
  auto it = meta.find(member);
  if (it == meta.end()) return false;
  auto j = base::ParseJson(it->second);
  return j && j->is_number();
}

std::vector<std::string> vlbTable::metaStrings(std::string_view member) const {
  std::vector<std::string> out;
  auto it = meta.find(member);
  if (it == meta.end()) return out;
  auto j = base::ParseJson(it->second);
  if (!j || !j->is_array()) return out;
  for (const auto& e : *j) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

base::Result<vlbTable> parseVLB(std::string_view bytes) {
  static const base::Error kBad = base::Error::Fixed("lite: bad tiny table");
  if (bytes.size() < kHeader || bytes.substr(0, 4) != "VLB1") return base::Fail(kBad);
  vlbTable t;
  t.vw = static_cast<uint8_t>(bytes[4]);
  t.bs = static_cast<uint8_t>(bytes[5]);
  t.n = le32(bytes, 8);
  t.nb = le32(bytes, 12);
  const uint64_t metaLen = le32(bytes, 16);
  if (t.bs == 0) return base::Fail(kBad);
  const uint64_t need = kHeader + 4 * static_cast<uint64_t>(t.nb) + metaLen;
  if (bytes.size() < need) return base::Fail(kBad);
  if (metaLen != 0) {
    auto j = base::ParseJson(bytes.substr(kHeader, metaLen));
    if (!j) return base::Fail(j.error());
    if (!j->is_object()) return base::Fail(kBad);
    for (const auto& [k, v] : j->items()) t.meta.emplace(k, base::DumpJson(v));
  }
  t.offsets = bytes.substr(kHeader + metaLen, 4 * static_cast<size_t>(t.nb));
  t.data = bytes.substr(need);
  t.firstKeys.reserve(t.nb);
  t.firstPrefixes.reserve(t.nb);
  for (uint32_t b = 0; b < t.nb; ++b) {
    t.firstKeys.push_back(t.firstKey(b));
    t.firstPrefixes.push_back(keyPrefix(t.firstKeys.back()));
  }
  appendStarts(t, 0, t.nb, leadOf, t.leadStarts);
  t.pairAt.assign(vlbTable::kLeads, vlbTable::kNoPairs);
  for (size_t lead = 0; lead < vlbTable::kLeads; ++lead) {
    const uint32_t from = t.leadStarts[lead], to = t.leadStarts[lead + 1];
    if (to - from <= vlbTable::kPairLeadBlocks) continue;
    t.pairAt[lead] = static_cast<uint32_t>(t.pairStarts.size());
    appendStarts(t, from, to, secondLeadOf, t.pairStarts);
  }
  return t;
}

std::optional<vlbTable> loadTinyTable(const TableSource& source, std::string_view name) {
  if (!source) return std::nullopt;
  auto bytes = source(name);
  if (!bytes) return std::nullopt;
  auto t = parseVLB(*bytes);
  if (!t) return std::nullopt;
  return std::move(*t);
}

std::optional<vlbTable> loadTinyTable(std::string_view name) {
  return loadTinyTable(embeddedTables(), name);
}

}  // namespace velisk::lite
