// The roles of a finding ("iban" -> "1", "street" -> "Calle Mayor 5"): a
// few key/value pairs kept sorted by key in one vector, read and written like
// a std::map.
//
//   RoleMap r;
//   r["iban"] = "1";
//   r = std::map<std::string, std::string>{{"plate", "1"}};
//   if (auto it = r.find("plate"); it != r.end()) use(it->second);
//   for (const auto& [key, value] : r) ...;  // in order of key
//
// Empty, it holds no memory; most findings have no roles.
#pragma once

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velisk::lite {

class RoleMap {
 public:
  using value_type = std::pair<std::string, std::string>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  RoleMap() = default;
  RoleMap(const std::map<std::string, std::string>& m) : items_(m.begin(), m.end()) {}
  RoleMap(std::initializer_list<value_type> items) {
    for (const value_type& kv : items) (*this)[kv.first] = kv.second;
  }

  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  void clear() { items_.clear(); }

  iterator find(std::string_view key) {
    auto it = lower(key);
    return it != items_.end() && it->first == key ? it : items_.end();
  }
  const_iterator find(std::string_view key) const { return const_cast<RoleMap*>(this)->find(key); }
  size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
  bool contains(std::string_view key) const { return find(key) != end(); }

  // The value of key, added empty when missing.
  std::string& operator[](std::string_view key) {
    auto it = lower(key);
    if (it == items_.end() || it->first != key) it = items_.emplace(it, std::string(key), "");
    return it->second;
  }
  const std::string& at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("role " + std::string(key));
    return it->second;
  }
  size_t erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return 0;
    items_.erase(it);
    return 1;
  }

  friend bool operator==(const RoleMap& a, const RoleMap& b) = default;
  friend bool operator==(const RoleMap& a, const std::map<std::string, std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const value_type& x, const auto& y) {
                        return x.first == y.first && x.second == y.second;
                      });
  }

 private:
  iterator lower(std::string_view key) {
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const value_type& kv, std::string_view k) { return kv.first < k; });
  }

  std::vector<value_type> items_;
};

}  // namespace velisk::lite
