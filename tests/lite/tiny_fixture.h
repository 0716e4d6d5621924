// Small hand-built lexicon tables for the tests of the readers.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "lite/vlb_table.h"
#include "vlbgen/vlb_writer.h"

namespace velisk::lite::testing {

// Byte code of a count: the smallest v with count(v) >= c.
inline uint8_t countByte(double c) {
  for (int v = 0; v < 256; ++v)
    if (vlbCount(static_cast<uint8_t>(v)) >= c - 1e-9) return static_cast<uint8_t>(v);
  return 255;
}

inline std::string bytes(std::initializer_list<int> v) {
  std::string out;
  for (int b : v) out.push_back(static_cast<char>(b));
  return out;
}

// A set of table images by file name, served as a TableSource. It must
// outlive every table parsed from it.
class TableSet {
 public:
  void Add(const std::string& name, std::vector<tools::VlbEntry> entries, int vw,
           base::OrderedJson meta = base::OrderedJson::object()) {
    tools::VlbOptions opt;
    opt.vw = vw;
    opt.meta = std::move(meta);
    auto image = tools::writeVLB(std::move(entries), opt);
    ASSERT_TRUE(image.has_value()) << image.error().message();
    images_[name] = std::move(*image);
  }
  void AddRaw(const std::string& name, std::string image) { images_[name] = std::move(image); }
  void Remove(const std::string& name) { images_.erase(name); }

  TableSource Source() const {
    return [this](std::string_view name) -> std::optional<std::string_view> {
      auto it = images_.find(std::string(name));
      if (it == images_.end()) return std::nullopt;
      return std::string_view(it->second);
    };
  }

 private:
  std::map<std::string, std::string> images_;
};

}  // namespace velisk::lite::testing
