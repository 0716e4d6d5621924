// Notes about personal values for the engine's logs. Info and warning lines
// show a value only by its length; the values themselves go to a debug line
// (written in development logging only).
//
//   ValueNotes notes;
//   notes.Add("PHONE", original);                 // info: PHONE <11 bytes>; debug: PHONE "…"
//   notes.Log("anonymize.labels_dropped");        // nothing when no note was added
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velisk::engine {

// "<N bytes>": how info and warning logs show a personal value.
std::string Redacted(std::string_view value);

class ValueNotes {
 public:
  // A note of head, a blank and the value.
  void Add(std::string_view head, std::string_view value);
  // A note without a personal value.
  void AddPlain(std::string note);
  size_t size() const { return shown_.size(); }
  // Info: msg with "count" and "parts" (values redacted); debug: msg +
  // ".values" with the values double-quoted.
  void Log(std::string_view msg) const;

 private:
  std::vector<std::string> shown_, full_;
};

}  // namespace velisk::engine
