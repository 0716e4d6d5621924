/*
 * Turns findings into entities that name a generator and carry the original texts with their
 * transforms. Names go first: they are grouped by cluster, given a region, and each distinct
 * mention is classified by its shape. The other findings follow in their own order, deduplicated
 * by type and text; they take a generator from a fixed table or, for date ranges, become direct
 * mappings. Name groups hold pointers into the caller's findings, which must outlive them.
 */
#include "lite/synthetic.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "lite/expand.h"
#include "lite/text/fold.h"
#include "lite/text/runes.h"

namespace velisk::lite {

namespace {

struct generatorRow {
  std::string_view type, generator, role;
};

const generatorRow kGenerators[] = {
    {"EMAIL", "internet.email", "email"},         {"PHONE", "phone.number", "phoneNumber"},
    {"ACCOUNT", "finance.account", "accountNumber"}, {"ADDRESS", "location.address", "fullAddress"},
    {"ORG", "company.name", "name"},               {"DOB", "date.birthdate", "birthdate"},
    {"IP", "internet.ip", "ip"},                   {"URL", "internet.url", "url"},
    {"CARD", "finance.creditCard", "creditCardNumber"}, {"ID", "id.value", "samePattern"},
};

// An ACCOUNT with a non-empty iban role gets that role instead of accountNumber, and a type
// without a row falls back to samePattern. The views returned point at string literals, so they
// outlive the call.
std::pair<std::string_view, std::string_view> generatorOf(const Finding& f) {
  for (const generatorRow& row : kGenerators) {
    if (row.type != f.Type) continue;
    if (row.type == "ACCOUNT") {
      auto it = f.Roles.find("iban");
      if (it != f.Roles.end() && !it->second.empty()) return {row.generator, "iban"};
    }
    return {row.generator, row.role};
  }
  return {"string.alphanumeric", "samePattern"};
}

// Length is in bytes, and the strict comparison keeps the earliest of equals. An empty list gives
// null, which callers must check.
const Finding* longest(const std::vector<const Finding*>& mentions) {
  const Finding* best = nullptr;
  for (const Finding* f : mentions) {
    if (best == nullptr || f->Text.size() > best->Text.size()) best = f;
  }
  return best;
}

// The possessive ending of a mention: "'s", "’s" or "'"; empty for none.
std::string_view possessiveEnding(std::string_view s) {
  for (std::string_view e : {"'s", "’s", "'"}) {
    if (s.ends_with(e)) return e;
  }
  return {};
}

// Splits on blanks only, so a tab stays inside a word. Runs of blanks yield no empty words, and
// the views point into s.
std::vector<std::string_view> blankWords(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = s.find(' ', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string shiftYears(std::string_view text, int delta) {
  static const RE2 year(R"(\b(19|20)\d{2}\b)");
  std::string out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece m;
  size_t pos = 0;
  // The search gets the whole text with a start position, so \b still sees the byte before pos.
  // The one submatch is the whole year, not the pattern's group. With delta 1, "2019-2021" becomes
  // "2020-2022".
  while (pos <= text.size() && year.Match(input, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    const size_t start = static_cast<size_t>(m.data() - text.data());
    out.append(text.substr(pos, start - pos));
    out += std::to_string(std::stoi(std::string(m.data(), m.size())) + delta);
    pos = start + m.size();
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

}  // namespace

std::vector<std::vector<const Finding*>> groupNameClusters(const std::vector<Finding>& findings) {
  std::vector<std::vector<const Finding*>> groups, singles;
  std::unordered_map<int64_t, size_t> byCluster;
  for (const Finding& f : findings) {
    if (f.Type != "NAME") continue;
    if (f.Cluster == 0) {
      singles.push_back({&f});
      continue;
    }
    // For a new cluster the stored index is groups.size(), so its group must be appended before
    // anything else is.
    auto [it, fresh] = byCluster.try_emplace(f.Cluster, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(&f);
  }
  std::move(singles.begin(), singles.end(), std::back_inserter(groups));
  return groups;
}

std::string personRegion(const std::vector<const Finding*>& mentions, std::string_view region,
                         const nameModelView* model) {
  const Finding* f = longest(mentions);
  if (model != nullptr && f != nullptr) {
    std::string r = model->nameRegion(f->Text, region);
    if (!r.empty()) return r;
  }
  return std::string(region);
}

std::pair<std::string, std::string> classifyNameForm(
    std::string_view mention, const std::unordered_set<std::string>& givenUnits,
    const std::unordered_set<std::string>&) {
  std::string_view ending = possessiveEnding(mention);
  const bool possessive = !ending.empty();
  mention.remove_suffix(ending.size());
  const auto words = blankWords(mention);
  // The ending is tested before titles, so "Dr. Smith's" is a possessiveFullName.
  if (possessive) {
    const char* role = words.size() > 1 ? "possessiveFullName" : "possessiveLastName";
    return {role, role};
  }
  if (words.size() > 1) {
    std::string_view first = words.front();
    while (!first.empty() && first.back() == '.') first.remove_suffix(1);
    // Only a two-word mention can be titled: "Dr. Smith" is looked up as "dr", while "Dr. Ann
    // Smith" is a fullName.
    if (words.size() == 2 && nameTitles.contains(runes::Lower(first))) {
      return {"titledLastName", "prefixLastName"};
    }
    return {"fullName", "fullName"};
  }
  // A single word not among the given units becomes a lastName, even when it is unknown.
  const char* role =
      !words.empty() && givenUnits.contains(foldLower(words.front())) ? "firstName" : "lastName";
  return {role, role};
}

EntityOut nameEntity(std::string id, const std::vector<const Finding*>& mentions,
                     std::string region) {
  EntityOut e;
  const Finding* f = longest(mentions);
  if (f == nullptr) return e;
  // The units come from the longest mention alone, and the shorter mentions are judged against
  // them.
  const nameUnits units = splitNameUnits(f->Text, region.starts_with("es") || region.starts_with("pt"));
  std::unordered_set<std::string> given, family;
  for (const auto& u : units.given) given.insert(foldLower(u));
  for (const auto& u : units.surnames) family.insert(foldLower(u));
  std::unordered_set<std::string_view> seen;
  for (const Finding* m : mentions) {
    if (!seen.insert(m->Text).second) continue;
    auto [role, transform] = classifyNameForm(m->Text, given, family);
    e.Parts.push_back({std::move(role), m->Text, std::move(transform)});
  }
  if (e.Parts.empty()) return e;
  // Longest original first; the stable sort keeps equal lengths in order of mention.
  std::stable_sort(e.Parts.begin(), e.Parts.end(), [](const PartOut& a, const PartOut& b) {
    return a.Original.size() > b.Original.size();
  });
  e.ID = std::move(id);
  e.Type = "NAME";
  e.Locale = std::move(region);
  e.Generator = "person.name";
  return e;
}

// The lowest bit of a 32-bit FNV-1a hash picks the shift, so all ranges of one text move alike and
// repeated runs agree. Start value and multiplier are odd, so an even number of odd bytes gives 2:
// "fr" gives 2, "en" gives 1.
int rangeYearDelta(std::string_view region) {
  uint32_t h = 2166136261u;
  for (unsigned char c : region) {
    h ^= c;
    h *= 16777619u;
  }
  return (h & 1u) != 0 ? 2 : 1;
}

Result assembleSyntheticWith(std::string_view text, const std::vector<Finding>& findings,
                             std::string_view locale, const nameModelView* model) {
  Result r;
  const std::string region = namedeps::documentRegion(text, findings, locale);
  std::map<std::string, int, std::less<>> counters;
  // Each type counts from 1, as in NAME_1, NAME_2, EMAIL_1.
  auto nextID = [&](const std::string& type) { return fmt::format("{}_{}", type, ++counters[type]); };

  for (const auto& group : groupNameClusters(findings)) {
    std::string id = nextID("NAME");
    EntityOut e = nameEntity(std::move(id), group, personRegion(group, region, model));
    if (!e.Parts.empty()) r.Entities.push_back(std::move(e));
  }

  std::unordered_set<std::string> seen;
  for (const Finding& f : findings) {
    if (f.Type == "NAME" || f.Text.empty()) continue;
    // The zero byte keeps pairs apart that would otherwise join to one key, such as AB with C and
    // A with BC.
    if (!seen.insert(f.Type + '\0' + f.Text).second) continue;
    if (f.Source == "date:range") {
      std::string shifted = shiftYears(f.Text, rangeYearDelta(region));
      // A text the shift leaves unchanged adds no mapping. Ranges never become entities, so they
      // use up no ID.
      if (shifted != f.Text) r.Mappings.push_back({"OTHER", f.Text, std::move(shifted), ""});
      continue;
    }
    auto [generator, role] = generatorOf(f);
    EntityOut e;
    e.ID = nextID(f.Type);
    e.Type = f.Type;
    e.Locale = region;
    e.Generator = std::string(generator);
    e.Parts.push_back({std::string(role), f.Text, std::string(role)});
    r.Entities.push_back(std::move(e));
  }
  return r;
}

Result assembleSynthetic(std::string_view text, const std::vector<Finding>& findings,
                         std::string_view locale) {
  return assembleSyntheticWith(text, findings, locale, nameModel());
}

}  // namespace velisk::lite
