/*
 * Merges person entities whose names are contained in a fuller name, then labels the mentions of
 * the survivors with the transform that fits their form. normalizePersonEntities copies the person
 * entities into Person records, sorts an index list from the fullest name to the shortest, and
 * lets Normalizer::Absorb move mentions from later records into earlier ones. Comparison runs on
 * the folded tokens of nameTokensIn, where a one-letter token stands for a token it begins.
 * Absorption comes before the transforms, because a moved mention is measured against the longest
 * mention of its new owner.
 */
#include "synthetic/normalize.h"

#include <algorithm>
#include <numeric>

#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/generators.h"
#include "synthetic/honorifics.h"
#include "synthetic/name_form.h"
#include "synthetic/text.h"

namespace velisk::synthetic {

namespace {

using Tokens = std::vector<std::string>;

// The test runs in one direction: "j" fits "juan", but "juan" does not fit "j".
bool oneWay(const std::string& a, const std::string& b) {
  return a == b || (a.size() == 1 && !b.empty() && b[0] == a[0]);
}
bool tokenMatches(const std::string& a, const std::string& b) {
  return oneWay(a, b) || oneWay(b, a);
}

// Each token of a needs a oneWay partner in b, so {j, perez} lies within {juan, perez, garcia} but
// not the reverse. An empty a passes, which is why Absorb rejects candidates without tokens first.
bool tokensSubset(const Tokens& a, const Tokens& b) {
  return std::all_of(a.begin(), a.end(), [&](const std::string& x) {
    return std::any_of(b.begin(), b.end(), [&](const std::string& y) { return oneWay(x, y); });
  });
}

// 0xA0 is the no-break space, which would otherwise glue two name words into one token.
bool NameFieldSeparator(char32_t c) {
  return c == '\t' || c == '\n' || c == ' ' || c == ',' || c == 0xA0;
}

struct Person {
  Entity entity;
  Tokens tokens;   // distinct tokens of all mentions, in order
  Tokens longest;  // tokens of the first mention with the most tokens
  // Full given names without initials; they settle whose initial a "j" can be.
  std::vector<std::string> givenKeys;
  std::string locale;
  bool absorbed = false;
};

void entityNameTokens(Person& p) {
  p.tokens.clear();
  p.longest.clear();
  for (const Part& part : p.entity.Parts) {
    Tokens t = nameTokensIn(part.Original, p.locale);
    // The strict comparison keeps the earliest mention when several have the same number of
    // tokens.
    if (t.size() > p.longest.size()) p.longest = t;
    for (auto& k : t) {
      if (std::find(p.tokens.begin(), p.tokens.end(), k) == p.tokens.end()) p.tokens.push_back(k);
    }
  }
}

// Takes at most one given name per mention, judged by its layout: the word after the comma, the
// first word not in capitals behind a leading surname in capitals, or the first of several words.
// A lone word without such signs adds nothing, since it could as well be a surname.
std::vector<std::string> givenKeys(const Entity& e, std::string_view locale) {
  std::vector<std::string> out;
  for (const Part& part : e.Parts) {
    form f = parseForm(part.Original, locale);
    std::string key;
    if (f.comma >= 1) {
      key = f.words[static_cast<size_t>(f.comma)].key;
    } else if (mixedCase(f.words) && f.words[0].upper()) {
      for (const formWord& w : f.words) {
        if (!w.upper()) {
          key = w.key;
          break;
        }
      }
    } else if (f.words.size() >= 2) {
      key = f.words[0].key;
    }
    if (key.empty() || isInitialKey(key)) continue;
    if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
  }
  return out;
}

bool anyInitial(const Tokens& t) {
  return std::any_of(t.begin(), t.end(), [](const std::string& k) { return isInitialKey(k); });
}

// Holds the persons while they are merged. Absorbed records stay in place with their flag set, so
// the caller's indexes remain valid.
class Normalizer {
 public:
  explicit Normalizer(std::vector<Person> persons) : p_(std::move(persons)) {}

  // The order must run from fullest to shortest, because a person takes in only those listed after
  // it.
  void Absorb(const std::vector<size_t>& order) {
    for (size_t oi = 0; oi < order.size(); ++oi) {
      Person& target = p_[order[oi]];
      if (target.absorbed) continue;
      const Tokens targetTokens = target.tokens;
      for (size_t oj = oi + 1; oj < order.size(); ++oj) {
        size_t ci = order[oj];
        Person& cand = p_[ci];
        if (cand.absorbed || cand.tokens.empty() || !tokensSubset(cand.tokens, targetTokens))
          continue;
        if (fitsAnother(order[oi], ci, targetTokens) || initialFitsBetter(order[oi], ci)) continue;
        for (const Part& part : cand.entity.Parts) {
          bool present = std::any_of(target.entity.Parts.begin(), target.entity.Parts.end(),
                                     [&](const Part& q) { return q.Original == part.Original; });
          if (!present) target.entity.Parts.push_back(part);
        }
        cand.absorbed = true;
      }
    }
  }

  std::vector<Person>& persons() { return p_; }

 private:
  // Blocks the merge of a person known only by titled mentions without initials when another live
  // person fits too. "Sr. Perez" stays separate beside "Juan Perez" and "Ana Perez". A rival whose
  // own tokens lie within the target does not count, as it may be the same person.
  bool fitsAnother(size_t target, size_t cand, const Tokens& targetTokens) const {
    const Person& c = p_[cand];
    if (anyInitial(c.tokens)) return false;
    for (const Part& part : c.entity.Parts) {
      if (honorificPrefix(lite::runes::TrimSpace(part.Original), c.locale).empty()) return false;
    }
    for (size_t o = 0; o < p_.size(); ++o) {
      if (o == target || o == cand || p_[o].absorbed) continue;
      if (tokensSubset(c.tokens, p_[o].tokens) && !tokensSubset(p_[o].tokens, targetTokens))
        return true;
    }
    return false;
  }

  // Keeps an initial for the person whose given name it matches. "J. Perez" lies within "Ana Perez
  // Jimenez" through "jimenez", but if "Juan Perez" is also present, the given name "juan" wins
  // and the mention is left for him.
  bool initialFitsBetter(size_t target, size_t cand) const {
    const Person& c = p_[cand];
    if (c.longest.size() < 2 || !isInitialKey(c.longest[0])) return false;
    const std::string& ini = c.longest[0];
    auto matches = [&](const std::vector<std::string>& keys) {
      return std::any_of(keys.begin(), keys.end(),
                         [&](const std::string& k) { return tokenMatches(ini, k); });
    };
    if (matches(p_[target].givenKeys)) return false;
    for (size_t o = 0; o < p_.size(); ++o) {
      if (o == target || o == cand || p_[o].absorbed) continue;
      if (tokensSubset(c.tokens, p_[o].tokens) && matches(p_[o].givenKeys)) return true;
    }
    return false;
  }

  std::vector<Person> p_;
};

}  // namespace

std::vector<std::string> nameTokensIn(std::string_view mention, std::string_view locale) {
  std::string name = splitNameSuffix(stripLeadingHonorificIn(mention, locale)).first;
  std::vector<span> fields = splitSpans(name, NameFieldSeparator);
  std::vector<std::string> out;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string_view f = fields[i].text;
    if (i + 1 == fields.size()) {
      // The longer endings come first, so "'s" is taken whole before a bare apostrophe is tried.
      for (std::string_view end : {"'s", "’s", "'", "’"}) {
        if (!f.ends_with(end)) continue;
        // At least two bytes must remain, so "Ana's" becomes "Ana" while "J's" stays as it is.
        if (f.size() > end.size() + 1) f.remove_suffix(end.size());
        break;
      }
    }
    f = lite::runes::TrimSpace(f);
    if (f.ends_with('.')) f.remove_suffix(1);
    if (f.empty()) continue;
    out.push_back(foldNameToken(f));
  }
  return out;
}

std::string deriveNameTransform(std::string_view mention, const std::vector<std::string>& longest,
                                std::string_view locale) {
  std::string_view m = lite::runes::TrimSpace(mention);
  std::string prefix = honorificPrefix(m, locale);
  bool titled = !prefix.empty();
  std::string name = splitNameSuffix(lite::runes::TrimSpace(m.substr(prefix.size()))).first;
  std::vector<std::string> tokens = nameTokensIn(mention, locale);
  if (name.find(',') != std::string::npos && tokens.size() >= 2) return "commaName";
  std::vector<std::string_view> fields = lite::runes::Fields(name);
  if (fields.size() == 2 && RuneCount(fields[0]) == 2 && fields[0].ends_with('.'))
    return "initialLast";
  // Matches the tokens after the first in the longest mention. The offset stays 0 for an empty
  // list, which keeps the start iterator within range.
  auto later = [&](const std::string& t) {
    return std::any_of(longest.begin() + (longest.empty() ? 0 : 1), longest.end(),
                       [&](const std::string& l) { return tokenMatches(t, l); });
  };
  const char* surname = titled ? "prefixLastName" : "lastName";
  if (tokens.size() == 1) {
    if (longest.empty()) return "";
    if (tokenMatches(tokens[0], longest[0])) return titled ? "prefixLastName" : "firstName";
    if (later(tokens[0])) return surname;
    return "";
  }
  if (tokens.empty()) return "";
  // Several words that all match later tokens are a compound surname: "Perez Garcia" against
  // {juan, perez, garcia} gives "lastName".
  bool compound = longest.size() > 1 && std::all_of(tokens.begin(), tokens.end(), later);
  if (compound) return surname;
  return titled ? "prefixLastName" : "fullName";
}

std::vector<Entity> normalizePersonEntities(const std::vector<Entity>& entities) {
  std::vector<Person> persons;
  std::vector<size_t> where;  // index of each person in entities
  for (size_t i = 0; i < entities.size(); ++i) {
    if (!isPersonEntity(entities[i])) continue;
    Person p;
    p.entity = entities[i];
    p.locale = normalizeLocaleGo(p.entity.Locale);
    entityNameTokens(p);
    p.givenKeys = givenKeys(p.entity, p.locale);
    persons.push_back(std::move(p));
    where.push_back(i);
  }
  if (persons.empty()) return entities;

  std::vector<size_t> order(persons.size());
  std::iota(order.begin(), order.end(), 0);
  auto longTokens = [&](size_t i) {
    return static_cast<size_t>(std::count_if(persons[i].tokens.begin(), persons[i].tokens.end(),
                                             [](const std::string& t) { return t.size() > 1; }));
  };
  // Ties in length go to the name with more spelled-out tokens, so "Juan Perez" precedes "J.
  // Perez" and can absorb it.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (persons[a].longest.size() != persons[b].longest.size()) {
      return persons[a].longest.size() > persons[b].longest.size();
    }
    return longTokens(a) > longTokens(b);
  });

  Normalizer n(std::move(persons));
  n.Absorb(order);
  std::vector<Person>& done = n.persons();

  for (Person& p : done) {
    if (p.absorbed) continue;
    entityNameTokens(p);
    std::stable_sort(p.entity.Parts.begin(), p.entity.Parts.end(),
                     [&](const Part& a, const Part& b) {
                       return nameTokensIn(a.Original, p.locale).size() >
                              nameTokensIn(b.Original, p.locale).size();
                     });
    for (Part& part : p.entity.Parts) {
      std::string t = deriveNameTransform(part.Original, p.longest, p.locale);
      // An empty result leaves the transform that the part already had.
      if (!t.empty()) part.Transform = t;
    }
  }

  std::vector<Entity> out;
  size_t next = 0;
  for (size_t i = 0; i < entities.size(); ++i) {
    // Indexes in where ascend and match the positions in done, so one cursor is enough. A merged
    // entity keeps its own place in the list, and absorbed ones are dropped.
    if (next < where.size() && where[next] == i) {
      if (!done[next].absorbed) out.push_back(std::move(done[next].entity));
      ++next;
    } else {
      out.push_back(entities[i]);
    }
  }
  return out;
}

}  // namespace velisk::synthetic
