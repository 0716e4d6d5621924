#include "engine/value_notes.h"

#include <fmt/format.h>

#include "base/log.h"
#include "synthetic/snippet.h"

namespace velisk::engine {
namespace {

std::string Joined(const std::vector<std::string>& notes) {
  std::string out;
  for (const std::string& n : notes) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

}  // namespace

std::string Redacted(std::string_view value) { return fmt::format("<{} bytes>", value.size()); }

void ValueNotes::Add(std::string_view head, std::string_view value) {
  shown_.push_back(fmt::format("{} {}", head, Redacted(value)));
  full_.push_back(fmt::format("{} {}", head, synthetic::Quote(value)));
}

void ValueNotes::AddPlain(std::string note) {
  shown_.push_back(note);
  full_.push_back(std::move(note));
}

void ValueNotes::Log(std::string_view msg) const {
  if (shown_.empty()) return;
  base::log::Info(msg, {{"count", shown_.size()}, {"parts", Joined(shown_)}});
  base::log::Debug(std::string(msg) + ".values",
                   {{"count", full_.size()}, {"parts", Joined(full_)}});
}

}  // namespace velisk::engine
