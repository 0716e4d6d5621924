// Lexicon tables: read-only sorted maps from a lower-cased UTF-8 word to a
// fixed-width value, stored as front-coded blocks behind a block index
// ("VLB1" files). A table is a view over bytes that outlive it (the data
// compiled into the executable, or a test's own buffer); nothing is copied.
//
//   auto t = parseVLB(bytes);            // checks the header, decodes the meta
//   if (auto v = t->Get("anna")) ...     // one binary search + one block
//
// Lookups never read outside the image: a corrupt body (a varint that runs
// on, lengths past the block end, a prefix longer than the previous key)
// makes the lookup answer "not found".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velisk::lite {

// Supplies the image of a table by file name ("names.vlb"); none when the
// table does not exist. The bytes must stay valid for as long as any table
// parsed from them is in use.
using TableSource = std::function<std::optional<std::string_view>(std::string_view name)>;

struct vlbTable {
  int vw = 0;                                            // value width in bytes
  int bs = 0;                                            // entries per block
  uint32_t n = 0;                                        // entries
  uint32_t nb = 0;                                       // blocks
  std::string_view offsets;                              // block index, 4 bytes per block
  std::string_view data;                                 // data area
  std::map<std::string, std::string, std::less<>> meta;  // member -> raw JSON text
  std::vector<std::string_view> firstKeys;               // firstKey of every block, for Get
  std::vector<uint64_t> firstPrefixes;  // their first eight bytes, big-endian, zero-padded
  // By lead (0 for an empty key, else 1 + its first byte): the first block
  // whose first key has that lead or a later one; kLeads + 1 entries.
  static constexpr size_t kLeads = 257;
  std::vector<uint32_t> leadStarts;
  // The same by second lead inside each lead of more than kPairLeadBlocks
  // blocks: kLeads + 1 entries from pairAt[lead] on (kNoPairs: none).
  static constexpr uint32_t kPairLeadBlocks = 16, kNoPairs = UINT32_MAX;
  std::vector<uint32_t> pairAt;
  std::vector<uint32_t> pairStarts;

  // Exact-match lookup; the value is a view of vw bytes inside the table.
  std::optional<std::string_view> Get(std::string_view key) const;

  // Visits every entry in ascending key order. Stops at the first entry of a
  // block that fails to decode and goes on with the next block.
  void each(const std::function<void(std::string_view key, std::string_view value)>& visit) const;

  // First key of block b (empty when it cannot be decoded).
  std::string_view firstKey(uint32_t b) const;
  // Offset of block b in the data area (clamped to the data size).
  size_t blockStart(uint32_t b) const;

  // Meta member as a number; 0 when absent or not a number.
  double metaFloat(std::string_view member) const;
  // Meta member as a list of strings; empty when absent or not such a list.
  std::vector<std::string> metaStrings(std::string_view member) const;
  // Whether the meta holds the member as a JSON number.
  bool metaHasNumber(std::string_view member) const;
};

// Checks and indexes one table image without copying it. Errors:
// "lite: bad tiny table", or the JSON error of a malformed meta.
base::Result<vlbTable> parseVLB(std::string_view bytes);

// Reads "tinydata/" + name through the source and parses it; none on any
// failure.
std::optional<vlbTable> loadTinyTable(const TableSource& source, std::string_view name);
// The same over the tables compiled into the executable.
std::optional<vlbTable> loadTinyTable(std::string_view name);

// The tables compiled into the executable.
const TableSource& embeddedTables();

// Value codes: v on a scale of eighths of a bit.
double vlbCount(uint8_t v);    // 0 for 0, else 2^(v/8) - 1
double vlbLogprob(uint8_t v);  // -(v/8) ln 2

}  // namespace velisk::lite
