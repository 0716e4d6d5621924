/*
 * Remembers what replaced the values of a table and finds those values again in free text. Learn
 * breaks a replaced cell into written forms and hands them to add, which stores a form's
 * replacement and files it under its first word in byWord_. Find walks a text word by word, tries
 * the forms filed under the word and prefers the replacement from the same row. It sees a row's
 * own forms only until a cell of another row is learned.
 */
#include "tabular/known_values.h"

#include <algorithm>
#include <functional>

#include "base/utf8.h"
#include "lite/expand.h"
#include "lite/text/runes.h"
#include "tabular/labels.h"
#include "tabular/text.h"

namespace velisk::tabular {
namespace {

bool wordAt(std::string_view text, size_t at) {
  return at < text.size() && lite::isWordRune(base::utf8::Decode(text, at).cp);
}

bool wordBefore(std::string_view text, size_t at) {
  return at > 0 && lite::isWordRune(base::utf8::DecodeLast(text, at).cp);
}

// The byte offset of the first word code point, or the size.
size_t firstWordStart(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && !wordAt(s, i)) i += base::utf8::Decode(s, i).len;
  return i;
}

size_t wordEnd(std::string_view s, size_t from) {
  size_t i = from;
  while (wordAt(s, i)) i += base::utf8::Decode(s, i).len;
  return i;
}

// A whole value worth searching: three characters or more, and when it has
// no letter (a number) five word characters or more.
bool searchableValue(std::string_view v) {
  if (lite::runes::Count(v) < 3) return false;
  if (HasLetter(v)) return true;
  size_t word = 0;
  for (size_t i = 0; i < v.size(); i += base::utf8::Decode(v, i).len) word += wordAt(v, i);
  // Separators do not count: "12-34" has four word characters and is skipped, "123-45" has five
  // and is searched.
  return word >= 5;
}

// A given name or surname worth searching on its own: three characters or
// more, a capital first, no stop word or title.
bool searchableUnit(const std::string& unit) {
  if (lite::runes::Count(unit) < 3 || !lite::runes::StartsUpper(unit)) return false;
  const std::string lower = LowerText(unit);
  return !lite::expandStopWords.contains(lower) && !lite::nameTitles.contains(lower);
}

// std::hash is only stable within one run of the program, so these hashes must not be stored
// outside it.
uint64_t hashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }

// Whether a hash map of fake to original holds fake for another original.
bool takenByOther(const std::unordered_map<uint64_t, uint64_t>& m, std::string_view fake,
                  std::string_view original) {
  auto it = m.find(hashOf(fake));
  return it != m.end() && it->second != hashOf(original);
}

// The part at i of the fake's units, or the whole fake.
std::string partOf(const std::vector<std::string>& parts, size_t i, std::string_view whole) {
  return i < parts.size() ? parts[i] : std::string(whole);
}

}  // namespace

void KnownValues::Learn(int64_t row, const ValuePair& cell) {
  const std::string o(TrimSpace(cell.Original)), f(TrimSpace(cell.Fake));
  if (o.empty() || o == f) return;
  if (cell.Sheet != rowSheet_ || row != rowIndex_) {
    row_.clear();
    rowSheet_ = cell.Sheet;
    rowIndex_ = row;
  }
  const std::string type = LabelType(cell.Label);
  // The first original keeps a fake; a later one with the same fake does not displace it. This
  // precedes the parts, as add refuses a part that is another original's whole fake.
  wholeFakes_.try_emplace(hashOf(f), hashOf(o));
  if (searchableValue(o)) add(cell, o, f, f, type);
  if (type != "NAME") return;
  auto addCased = [&](const std::string& form, const std::string& part) {
    add(cell, form, part, f, type);
    if (std::string upper = lite::runes::Upper(form); upper != form) {
      add(cell, upper, lite::runes::Upper(part), f, type);
    }
  };
  if (searchableValue(o)) {
    if (std::string upper = lite::runes::Upper(o); upper != o) {
      add(cell, upper, lite::runes::Upper(f), f, type);
    }
  }
  const lite::nameUnits names = lite::splitNameUnits(o, false);
  if (names.given.size() + names.surnames.size() < 2) return;
  const lite::nameUnits fakes = lite::splitNameUnits(f, false);
  // Units pair up by position: with "Laura Pérez" and "Sofia Martin", "Laura" gets "Sofia"; a
  // second given name without a partner gets the whole fake.
  for (size_t i = 0; i < names.given.size(); ++i) {
    if (searchableUnit(names.given[i])) addCased(names.given[i], partOf(fakes.given, i, f));
  }
  for (size_t j = 0; j < names.surnames.size(); ++j) {
    if (searchableUnit(names.surnames[j]))
      addCased(names.surnames[j], partOf(fakes.surnames, j, f));
  }
}

void KnownValues::add(const ValuePair& cell, const std::string& original, std::string fake,
                      std::string_view whole_fake, const std::string& type) {
  if (fake != whole_fake) {
    // A part of the fake: it must stand for this original alone.
    if (takenByOther(claims_, fake, original) || takenByOther(wholeFakes_, fake, original)) {
      fake = std::string(whole_fake);
    } else {
      claims_.try_emplace(hashOf(fake), hashOf(original));
    }
  }
  // "Laura" replaced by the token "[NAME_2]" is not exact, since the cell's pair turns that token
  // back into "Laura Pérez".
  const bool exact =
      fake == original || (fake == whole_fake && original == TrimSpace(cell.Original));
  // A later row with another "Laura" still enters its own form here, though first_ keeps the
  // earlier one.
  row_.try_emplace(original, Form{fake, type, exact});
  auto [it, fresh] = first_.try_emplace(original, Form{std::move(fake), type, exact});
  if (!fresh) return;
  const std::string& key = it->first;  // stays where it is as the map grows
  const size_t start = firstWordStart(key);
  if (start == key.size()) return;
  std::vector<const std::string*>& forms = byWord_[key.substr(start, wordEnd(key, start) - start)];
  // Equal lengths stay in the order learned. Find stops at the first match, so "Laura Pérez" must
  // precede "Laura".
  auto at = std::find_if(forms.begin(), forms.end(),
                         [&](const std::string* f) { return f->size() < key.size(); });
  forms.insert(at, &key);
}

const KnownValues::Form* KnownValues::formFor(const std::string& original, bool own_row) const {
  if (own_row) {
    if (auto it = row_.find(original); it != row_.end()) return &it->second;
  }
  auto it = first_.find(original);
  return it == first_.end() ? nullptr : &it->second;
}

std::vector<Mention> KnownValues::Find(std::string_view sheet, int64_t row,
                                       std::string_view text) const {
  std::vector<Mention> out;
  if (byWord_.empty()) return out;
  const bool own = row >= 0 && row == rowIndex_ && sheet == rowSheet_;
  size_t done = 0;  // the end of the last mention
  std::string word;
  for (size_t i = 0; i < text.size();) {
    if (!wordAt(text, i)) {
      i += base::utf8::Decode(text, i).len;
      continue;
    }
    const size_t end = wordEnd(text, i);
    word.assign(text.substr(i, end - i));
    size_t next = end;
    if (auto it = byWord_.find(word); it != byWord_.end()) {
      for (const std::string* form : it->second) {
        const std::string& o = *form;
        const size_t lead = firstWordStart(o);
        // The first test keeps i - lead from wrapping below zero when the form opens with a sign,
        // as "+34 555" does with lead 1; the second keeps the match from reaching into the
        // previous mention.
        if (i < lead || i - lead < done) continue;
        const size_t s = i - lead, e = s + o.size();
        // Bytes are compared, so capitals match only through forms learned in capitals. The word
        // tests keep "Ana Ruiz" from being found in "Ana Ruizal".
        if (text.compare(s, o.size(), o) != 0 || wordBefore(text, s) || wordAt(text, e)) continue;
        // Not null, because the forms in byWord_ are keys of first_.
        const Form* f = formFor(o, own);
        out.push_back({s, e, f->fake, f->type, f->exact});
        done = next = e;
        break;
      }
    }
    i = next;
  }
  return out;
}

}  // namespace velisk::tabular
