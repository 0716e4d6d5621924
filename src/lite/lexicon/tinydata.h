// The lexicon tables compiled into the executable (data/tinydata/*.vlb).
#pragma once

namespace velisk::lite {

struct TinyBlob {
  const char* name;  // file name, e.g. "names.vlb"; nullptr ends the list
  const char* begin;
  const char* end;
};

// Every embedded table, ended by a row whose name is nullptr.
extern const TinyBlob kTinyBlobs[];

}  // namespace velisk::lite
