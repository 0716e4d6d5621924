/*
 * Reduces company names to comparable keys and joins entities whose keys agree. companyKeyOf folds
 * a name, splits it into words and strips legal forms from the end, and sameCompany compares two
 * such keys. MergeCompanySpellings goes through the entities once and checks each mention against
 * the companies met so far. A merged mention adds its key to its company, so the order of the
 * entities affects what later ones can match.
 */
#include "synthetic/company.h"

#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "synthetic/chars.h"
#include "synthetic/generators.h"
#include "synthetic/text.h"

namespace velisk::synthetic {

namespace {

const std::set<std::string, std::less<>>& LegalForms() {
  static const auto* forms = [] {
    auto* s = new std::set<std::string, std::less<>>();
    // Keep exactly one space between entries. A double space would add an empty form, and the
    // empty string oneByte returns for "no match" would then count as legal.
    std::string_view list =
        "sa sau sl slu sll slne sc scp scoop sad sal sat sca srl spa sapa snc sas sasu sarl eurl "
        "ltd limited llc "
        "llp lp inc incorporated corp corporation co plc pllc gmbh ag kg ohg ug ev se mbh bv nv "
        "vof cv oy oyj ab "
        "asa aps sro kft lda ltda eireli cia pty npc soc rf cc edms bpk bk";
    for (std::string_view w : SplitAll(list, " ")) s->emplace(w);
    return s;
  }();
  return *forms;
}

bool IsLegal(std::string_view w) { return LegalForms().contains(w); }

struct company {
  // An index and not a pointer, because the result vector may reallocate as it grows.
  size_t at = 0;  // index of its entity in the result
  std::vector<companyKey> keys;
};

}  // namespace

bool isCompanyEntity(const Entity& e) { return effectiveGenerator(e) == "company.name"; }

companyKey companyKeyOf(std::string_view name) {
  // Removing dots before the split makes "S.A." the single word "sa"; "S. A." still gives "s" and
  // "a", which oneByte joins below.
  std::string folded = ReplaceAll(foldNameToken(name), ".", "");
  std::vector<std::string> words;
  std::string cur;
  for (size_t i = 0; i < folded.size();) {
    base::utf8::Rune r = base::utf8::Decode(folded, i);
    if (IsLetter(r.cp) || IsDigit(r.cp)) {
      cur.append(folded, i, r.len);
    } else if (!cur.empty()) {
      words.push_back(std::move(cur));
      cur.clear();
    }
    i += r.len;
  }
  if (!cur.empty()) words.push_back(std::move(cur));

  companyKey k;
  for (const std::string& w : words) k.plain += (k.plain.empty() ? "" : " ") + w;
  size_t end = words.size();
  bool stepped = false;
  auto oneByte = [&](size_t from, size_t n) {
    std::string joined;
    for (size_t i = from; i < from + n; ++i) {
      if (words[i].size() != 1) return std::string();
      joined += words[i];
    }
    return joined;
  };
  // Strips from the end but never takes the first word. For "Acme Widgets S.A. de C.V." it drops
  // "cv", then "de" because a form was removed after it and "sa" stands before it, then "sa". That
  // leaves the core "acmewidgets" with a word count of 2.
  while (end > 1) {
    if (IsLegal(words[end - 1])) {
      end -= 1;
    } else if (end > 2 && IsLegal(oneByte(end - 2, 2))) {
      end -= 2;
    } else if (end > 3 && IsLegal(oneByte(end - 3, 3))) {
      end -= 3;
    } else if (stepped && words[end - 1] == "de" && end > 2 && IsLegal(words[end - 2])) {
      end -= 1;
    } else {
      break;
    }
    stepped = true;
  }
  for (size_t i = 0; i < end; ++i) k.core += words[i];
  k.words = end;
  bool spaced = AnyRune(name, IsSpace);
  // A name without spaces may have its legal form stuck to it, and more than one form can fit:
  // "AcmeToolsGmbH" yields "acmetools" and, through "mbh", "acmetoolsg". The remainder needs five
  // code points, so "AcmeSA" yields nothing.
  if (end == 1 && !spaced) {
    for (const std::string& form : LegalForms()) {
      if (form.size() < 2 || !k.core.ends_with(form)) continue;
      std::string cut = k.core.substr(0, k.core.size() - form.size());
      if (RuneCount(cut) >= 5) k.glued.push_back(std::move(cut));
    }
  }
  return k;
}

bool sameCompany(const companyKey& a, const companyKey& b) {
  if (a.core.empty() || b.core.empty()) return false;
  // A core under three code points is too short to decide alone: "AB Ltd" and "AB GmbH" share "ab"
  // but differ in plain, so they stay apart.
  if (a.core == b.core) return RuneCount(a.core) >= 3 || a.plain == b.plain;
  auto in = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  // A cut core counts only against a name whose core has several words: "AcmeWidgetsSA" matches
  // "Acme Widgets" but not "Acmewidgets".
  return (b.words > 1 && in(a.glued, b.core)) || (a.words > 1 && in(b.glued, a.core));
}

std::vector<Entity> MergeCompanySpellings(const std::vector<Entity>& entities) {
  std::vector<Entity> out;
  std::vector<company> known;
  auto add = [&](company& c, const Entity& from, const Part& p, const companyKey& key) {
    Entity& target = out[c.at];
    target.Keep = target.Keep && from.Keep;
    c.keys.push_back(key);
    bool present = std::any_of(target.Parts.begin(), target.Parts.end(),
                               [&](const Part& q) { return q.Original == p.Original; });
    if (!present) target.Parts.push_back(p);
  };
  for (const Entity& e : entities) {
    if (!isCompanyEntity(e) || e.Parts.empty()) {
      out.push_back(e);
      continue;
    }
    std::vector<companyKey> keys;
    std::vector<int> match;  // index into known, or -1
    std::vector<int> found;
    for (const Part& p : e.Parts) {
      keys.push_back(companyKeyOf(p.Original));
      int hit = -1;
      for (size_t c = 0; c < known.size() && hit < 0; ++c) {
        for (const companyKey& k : known[c].keys) {
          if (sameCompany(keys.back(), k)) {
            hit = static_cast<int>(c);
            break;
          }
        }
      }
      match.push_back(hit);
      if (hit >= 0 && std::find(found.begin(), found.end(), hit) == found.end())
        found.push_back(hit);
    }
    // When the matches point at a single company, the whole entity joins it, unmatched mentions
    // included, and their keys can then match later entities.
    if (found.size() == 1) {
      for (size_t i = 0; i < e.Parts.size(); ++i)
        add(known[static_cast<size_t>(found[0])], e, e.Parts[i], keys[i]);
      continue;
    }
    // With no match or several, matched mentions go to their own companies and the remainder
    // becomes a new one. If nothing remains, the entity is not added to the result.
    Entity rest = e;
    rest.Parts.clear();
    std::vector<companyKey> restKeys;
    for (size_t i = 0; i < e.Parts.size(); ++i) {
      if (match[i] >= 0) {
        add(known[static_cast<size_t>(match[i])], e, e.Parts[i], keys[i]);
      } else {
        rest.Parts.push_back(e.Parts[i]);
        restKeys.push_back(keys[i]);
      }
    }
    if (!rest.Parts.empty()) {
      out.push_back(std::move(rest));
      known.push_back({out.size() - 1, std::move(restKeys)});
    }
  }
  return out;
}

}  // namespace velisk::synthetic
