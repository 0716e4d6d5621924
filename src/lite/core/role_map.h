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
// Empty, it holds no memory; most findings have no roles, so the map is one
// pointer wide. Copies are deep.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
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
  RoleMap(const std::map<std::string, std::string>& m) {
    if (!m.empty()) items_ = std::make_unique<Items>(m.begin(), m.end());
  }
  RoleMap(std::initializer_list<value_type> items) {
    for (const value_type& kv : items) (*this)[kv.first] = kv.second;
  }
  RoleMap(const RoleMap& o) : items_(o.items_ ? std::make_unique<Items>(*o.items_) : nullptr) {}
  RoleMap(RoleMap&&) noexcept = default;
  RoleMap& operator=(const RoleMap& o) {
    if (this != &o) items_ = o.items_ ? std::make_unique<Items>(*o.items_) : nullptr;
    return *this;
  }
  RoleMap& operator=(RoleMap&&) noexcept = default;

  bool empty() const { return items_ == nullptr; }
  size_t size() const { return items_ ? items_->size() : 0; }
  // An empty map's iterators are value-initialized, so begin() == end().
  iterator begin() { return items_ ? items_->begin() : iterator(); }
  iterator end() { return items_ ? items_->end() : iterator(); }
  const_iterator begin() const { return items_ ? items_->cbegin() : const_iterator(); }
  const_iterator end() const { return items_ ? items_->cend() : const_iterator(); }
  void clear() { items_.reset(); }

  iterator find(std::string_view key) {
    auto it = lower(key);
    return it != end() && it->first == key ? it : end();
  }
  const_iterator find(std::string_view key) const { return const_cast<RoleMap*>(this)->find(key); }
  size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
  bool contains(std::string_view key) const { return find(key) != end(); }

  // The value of key, added empty when missing.
  std::string& operator[](std::string_view key) {
    if (!items_) items_ = std::make_unique<Items>();
    auto it = lower(key);
    if (it == end() || it->first != key) it = items_->emplace(it, std::string(key), "");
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
    items_->erase(it);
    if (items_->empty()) items_.reset();
    return 1;
  }

  friend bool operator==(const RoleMap& a, const RoleMap& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const RoleMap& a, const std::map<std::string, std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const value_type& x, const auto& y) {
                        return x.first == y.first && x.second == y.second;
                      });
  }

 private:
  using Items = std::vector<value_type>;

  iterator lower(std::string_view key) {
    return std::lower_bound(begin(), end(), key,
                            [](const value_type& kv, std::string_view k) { return kv.first < k; });
  }

  std::unique_ptr<Items> items_;  // nullptr when empty
};

}  // namespace velisk::lite
