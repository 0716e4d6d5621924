// Data files compiled into the executable: the lexicon tables
// (data/tinydata/*.vlb) and the default gazetteer pack (data/gazetteer/*.gz).
#pragma once

namespace velisk::lite {

struct TinyBlob {
  const char* name;  // file name, e.g. "names.vlb"; nullptr ends the list
  const char* begin;
  const char* end;
};

// Every embedded table, ended by a row whose name is nullptr.
extern const TinyBlob kTinyBlobs[];
// Every file of the default gazetteer pack, ended the same way.
extern const TinyBlob kGazetteerBlobs[];

}  // namespace velisk::lite
