// Gazetteers: the downloaded lists of given names, family names, cities and
// institutions in the detector folder, each compiled into one automaton.
//
//   auto gaz = loadGazetteers(dir);   // "lite: gazetteer pack not present"
//   if (gaz) findings = (*gaz)->Recognize(text);
//   auto shipped = defaultGazetteers();   // the pack compiled in, or nullptr
//
// Pack files are named "names_given_*", "names_surname_*", "cities_*" and
// "institutions_*", optionally gzip-compressed (".gz"); each line holds a
// term, a rank and flags separated by tabs.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "lite/core/finding.h"
#include "lite/lexicon/tinydata.h"
#include "lite/text/string_hash.h"
#include "lite/text/trie.h"

namespace velisk::lite {

extern const base::Error ErrGazetteerPackNotPresent;  // "lite: gazetteer pack not present"

// Lower-case particles that join name parts ("de", "van", "mc", "o'", ...).
const std::unordered_set<std::string>& nameParticles();

struct GazEntry {
  int64_t Rank = 0;
  std::string Flags;
};

struct gazMatch {
  size_t start, end;
  const GazEntry* entry;
};

class gazGroup {
 public:
  gazGroup() = default;
  gazGroup(gazGroup&&) = default;
  gazGroup& operator=(gazGroup&&) = default;
  gazGroup(const gazGroup&) = delete;  // entries_ points into meta_
  gazGroup& operator=(const gazGroup&) = delete;

  // Adds a term (normalised to NFC) unless already present.
  void add(std::string_view term, std::string flags, int64_t rank);
  // Builds the matcher once, when the group has terms.
  void build();
  bool built() const { return built_; }
  bool contains(std::string_view nfc_term) const { return meta_.find(nfc_term) != meta_.end(); }
  size_t size() const { return entries_.size(); }
  // Matches that stand alone as words, in order of their starts; with
  // startTest, only those that start where it holds.
  using StartTest = bool (*)(std::string_view text, size_t start);
  std::vector<gazMatch> match(std::string_view text, StartTest startTest = nullptr) const;

 private:
  Trie trie_;
  std::vector<std::string> terms_;
  std::unordered_map<std::string, GazEntry, StringHash, std::equal_to<>> meta_;
  std::vector<const GazEntry*> entries_;  // of terms_[i], in meta_
  bool built_ = false;
};

struct Gazetteers {
  gazGroup given, surname, cities, institutions;

  // Names, then institutions, then cities.
  std::vector<Finding> Recognize(std::string_view text) const;
};

base::Result<std::unique_ptr<Gazetteers>> loadGazetteers(const std::string& dir);
// The pack compiled into the executable (data/gazetteer/), loaded once per
// process and shared by every engine; nullptr when none is compiled in.
// defaultGazetteersLoading starts the load in the background (the first
// call) and returns at once; defaultGazetteers waits for it.
std::shared_future<std::shared_ptr<const Gazetteers>> defaultGazetteersLoading();
std::shared_ptr<const Gazetteers> defaultGazetteers();
// A pack from embedded files (kGazetteerBlobs), loaded anew.
base::Result<std::unique_ptr<Gazetteers>> loadGazetteerBlobs(const TinyBlob* blobs);
// Loads one pack file into a group; terms read before an error stay.
base::Status loadGazFile(const std::string& path, gazGroup& group);
// The same for a file's bytes: gzip data when the name ends in ".gz".
base::Status loadGazBytes(std::string_view name, std::string_view bytes, gazGroup& group);

}  // namespace velisk::lite
