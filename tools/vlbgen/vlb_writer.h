// Writes lexicon tables ("VLB1"): keys in the readers' form (NFC, lower
// case), sorted bytewise, front-coded in blocks behind a block index.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace velisk::tools {

struct VlbEntry {
  std::string key;    // any case and normalisation; stored as NFC lower case
  std::string value;  // exactly vw bytes
};

struct VlbOptions {
  int vw = 1;   // value width, 1..255
  int bs = 16;  // entries per block, 1..255
  base::OrderedJson meta = base::OrderedJson::object();  // written as given; empty object: no meta
};

// The table image. Fails on an empty or invalid UTF-8 key, a value of the
// wrong width, or two keys that are equal in the stored form.
base::Result<std::string> writeVLB(std::vector<VlbEntry> entries, const VlbOptions& opt);

// Unsigned varint: 7 bits per byte, lowest group first.
void appendVarint(std::string& out, uint64_t v);

}  // namespace velisk::tools
