#include "lite/core/label.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace velisk::lite {
namespace {

// The process's texts. Nodes never move, so their addresses are the labels.
struct Table {
  std::mutex mu;
  std::unordered_set<std::string> texts;
};

Table& table() {
  static Table* t = new Table();  // lives until exit, past every static label
  return *t;
}

const std::string* intern(std::string_view text) {
  // Each thread keeps the texts it has met, so the shared table is locked
  // once per thread and text.
  thread_local std::unordered_map<std::string_view, const std::string*> seen;
  if (auto it = seen.find(text); it != seen.end()) return it->second;
  Table& t = table();
  const std::string* stored;
  {
    std::lock_guard lock(t.mu);
    stored = &*t.texts.emplace(text).first;
  }
  seen.emplace(*stored, stored);
  return stored;
}

}  // namespace

Label::Label(std::string_view text) : s_(text.empty() ? nullptr : intern(text)) {}

const std::string& Label::blank() {
  static const std::string* e = new std::string();
  return *e;
}

std::ostream& operator<<(std::ostream& out, const Label& l) { return out << l.str(); }

}  // namespace velisk::lite
