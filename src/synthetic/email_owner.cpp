/*
 * Matches the local part of an e-mail address to the person whose name it is built from, and
 * collects names, segments and domains as JSON lists. emailTokens turns a person's shape into
 * keys, emailSegments cuts the address into keys of the same emailKey form, and ownerScore
 * compares the two, falling back on splitScore where names run together. emailOwner takes the best
 * shape, while emailOwnerBorrowing covers a given name joined to another person's surname. The
 * list builders at the end read entities instead of shapes and drop duplicates through Once. The
 * functions keep no state, but the owners they return point into the caller's shapes.
 */
#include "synthetic/email_owner.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "lite/lexicon/publicbody.h"
#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/generators.h"
#include "synthetic/text.h"

namespace velisk::synthetic {

namespace {

// A particle or an unknown role scores 0, yet a segment equal to such a key still counts as
// matched.
int Weight(std::string_view role) {
  if (role == "given" || role == "surname" || role == "surname2") return 3;
  return role == "middle" ? 2 : 0;
}

// First letters of the non-particle token keys.
std::set<char> FirstLetters(const std::vector<emailToken>& tokens) {
  std::set<char> out;
  for (const emailToken& t : tokens) {
    // Particles stay out, so the "d" of "de" does not by itself make d a valid initial.
    if (t.role != "particle" && !t.key.empty()) out.insert(t.key[0]);
  }
  return out;
}

// Returns the first equal key. The pointer leads into tokens, so it must not be used after that
// vector changes.
const emailToken* Find(const std::vector<emailToken>& tokens, std::string_view key) {
  for (const emailToken& t : tokens) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

base::OrderedJson TokenJson(const emailToken& t) {
  base::OrderedJson j = {{"key", t.key}, {"role", t.role}, {"i", t.i}, {"piece", t.piece}};
  // emailTokens leaves s empty, so the member appears just for borrowed surnames.
  if (!t.s.empty()) j["s"] = t.s;
  return j;
}

// Appends text once to the list when it is not empty.
void Once(base::Json& list, std::set<std::string>& seen, const std::string& text) {
  if (!text.empty() && seen.insert(text).second) list.push_back(text);
}

// Strips digits at the two ends but not inside: "12ab3c4" becomes "ab3c", and digits alone become
// "".
std::string TrimDigits(std::string s) {
  size_t b = s.find_first_not_of("0123456789");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of("0123456789");
  return s.substr(b, e - b + 1);
}

}  // namespace

// A generator outranks the type: type EMAIL with generator "person.name" gives false.
bool isEmailEntity(const Entity& e) {
  std::string_view g = lite::runes::TrimSpace(e.Generator);
  if (g == "internet.email") return true;
  return g.empty() && lite::runes::Upper(e.Type) == "EMAIL";
}

std::string emailLocalOf(std::string_view address) {
  std::string_view a = lite::runes::TrimSpace(address);
  size_t at = a.rfind('@');
  if (at == std::string_view::npos || at == 0) return "";
  return std::string(a.substr(0, at));
}

std::vector<std::string> emailSegments(std::string_view local) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    std::string k = emailKey(cur);
    if (!k.empty()) out.push_back(std::move(k));
    cur.clear();
  };
  // Going byte by byte is enough here: the separators are ASCII, and no byte of a multibyte UTF-8
  // character falls in that range.
  for (char c : local) {
    if (c == '+' || c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9')) {
      flush();
    } else {
      cur += c;
    }
  }
  // The last piece has no separator after it and would be lost without this call.
  flush();
  return out;
}

std::vector<emailToken> emailTokens(const personShape& shape) {
  std::vector<emailToken> out;
  std::set<std::string> seen;
  auto add = [&](std::string key, size_t k, int piece) {
    // The first token to claim a key keeps it, so a word that is both given name and surname has
    // the role of the earlier token, and keys are unique in the result.
    if (key.empty() || !seen.insert(key).second) return;
    out.push_back({std::move(key), shape.roles[k], static_cast<int>(k), piece, ""});
  };
  for (size_t k = 0; k < shape.tokens.size(); ++k) {
    bool tokInitial = isInitialKey(shape.tokens[k]);
    // A token whose full form is also just an initial gives no key; when the full form is longer,
    // that form is used below.
    if (tokInitial && isInitialKey(shape.full[k])) continue;
    add(emailKey(shape.full[k]), k, -1);
    std::string spelt = umlautSpell(shape.raws[k]);
    if (!tokInitial) add(emailKey(spelt), k, -1);
    std::vector<std::string_view> parts = SplitAll(shape.full[k], "-");
    if (parts.size() < 2) continue;
    for (size_t p = 0; p < parts.size(); ++p) add(emailKey(parts[p]), k, static_cast<int>(p));
    std::vector<std::string_view> raw = SplitAll(spelt, "-");
    // Spelt parts are paired with the plain ones by index, so with unequal counts piece would name
    // the wrong part.
    if (tokInitial || raw.size() != parts.size()) continue;
    for (size_t p = 0; p < raw.size(); ++p) add(emailKey(raw[p]), k, static_cast<int>(p));
  }
  return out;
}

std::string emailTokensJSON(const std::vector<emailToken>& tokens) {
  base::OrderedJson list = base::OrderedJson::array();
  for (const emailToken& t : tokens) list.push_back(TokenJson(t));
  return base::DumpJson(list);
}

// Works forward over byte positions: from each reachable one it steps over one byte as an initial
// for 1 point, or over a whole key for that key's weight, and keeps the best total per state. With
// given name "jean" and surname "dupont", "jdupont" takes j for 1 and dupont for 3, which makes 4.
Score splitScore(std::string_view segment, const std::vector<emailToken>& tokens) {
  const size_t n = segment.size();
  std::set<char> firsts = FirstLetters(tokens);
  constexpr int kNone = -1;
  // best[pos][state]: state 0 initials only so far, 1 a whole key used.
  std::vector<std::array<int, 2>> best(n + 1, {kNone, kNone});
  best[0][0] = 0;
  // Each step leads to a later position, so the totals at pos are final when the loop gets there.
  // An initial keeps the state it started from.
  for (size_t pos = 0; pos < n; ++pos) {
    for (int st = 0; st < 2; ++st) {
      int here = best[pos][static_cast<size_t>(st)];
      if (here == kNone) continue;
      if (firsts.contains(segment[pos])) {
        int& to = best[pos + 1][static_cast<size_t>(st)];
        to = std::max(to, here + 1);
      }
      for (const emailToken& t : tokens) {
        // One-letter keys are skipped, or a mere initial would reach state 1. Near the end substr
        // returns less than the key's length, the comparison fails and the index below stays in
        // range.
        if (t.key.size() < 2 || segment.substr(pos, t.key.size()) != t.key) continue;
        int& to = best[pos + t.key.size()][1];
        to = std::max(to, here + Weight(t.role));
      }
    }
  }
  if (best[n][1] == kNone) return {};
  return {best[n][1], true};
}

Score ownerScore(std::string_view local, const personShape& shape) {
  std::vector<emailToken> tokens = emailTokens(shape);
  std::vector<std::string> segs = emailSegments(local);
  if (segs.empty()) return {};
  std::set<char> firsts = FirstLetters(tokens);
  int sum = 0;
  bool abbreviation = false, initialsUsed = false, matched = false;
  for (const std::string& seg : segs) {
    if (const emailToken* t = Find(tokens, seg)) {
      sum += Weight(t->role);
      matched = true;
      continue;
    }
    // Reached by segments that equal no key. "j" and "jdupont" both abbreviate "jean", while
    // "jeandupont" starts with the whole key and does not.
    for (const emailToken& t : tokens) {
      if (t.role == "given" && !t.key.empty() && t.key[0] == seg[0] && !seg.starts_with(t.key))
        abbreviation = true;
    }
    // Must come before splitScore, which refuses a segment without a whole key and so would refuse
    // a single letter.
    if (seg.size() == 1 && firsts.contains(seg[0])) {
      sum += 1;
      continue;
    }
    if (Score s = splitScore(seg, tokens); s.ok) {
      sum += s.score;
      matched = true;
      continue;
    }
    bool initials = (seg.size() == 2 || seg.size() == 3) &&
                    std::all_of(seg.begin(), seg.end(), [&](char c) { return firsts.contains(c); });
    // One segment that nothing explains rules the whole shape out, however well the others fit.
    if (!initials) return {};
    sum += static_cast<int>(seg.size());
    initialsUsed = true;
  }
  // Doubling makes the extra point a mere tie-breaker, as a larger sum still wins by at least 1.
  // "j.dupont" for Jean Dupont gives 2 * (1 + 3) + 1 = 9. A group such as "jd" is accepted only if
  // another segment used a whole key.
  return {2 * sum + (abbreviation ? 1 : 0), !(initialsUsed && !matched)};
}

const personShape* emailOwner(std::string_view local,
                              const std::vector<const personShape*>& shapes) {
  const personShape* best = nullptr;
  // A sum of 2 with an abbreviation stops at 5, so the sum must be at least 3; one whole surname
  // reaches 6.
  int bestScore = 5;
  for (const personShape* s : shapes) {
    Score sc = ownerScore(local, *s);
    if (sc.ok && sc.score > bestScore) {
      best = s;
      bestScore = sc.score;
    }
  }
  return best;
}

std::optional<Borrowing> emailOwnerBorrowing(std::string_view local,
                                             const std::vector<const personShape*>& shapes) {
  std::vector<std::string> segs = emailSegments(local);
  // A given name and a borrowed surname take two segments, so a single one cannot qualify.
  if (segs.size() < 2) return std::nullopt;
  std::map<std::string, std::vector<emailToken>> borrowable;
  std::set<std::string> particleWords;
  // The first offer for a key stays, so the order of shapes decides whose surname a shared key
  // stands for. One-byte keys are refused, which keeps a lone initial from counting as a surname.
  auto offer = [&](const std::string& key, std::vector<emailToken> tokens) {
    if (key.size() > 1 && !borrowable.contains(key)) borrowable.emplace(key, std::move(tokens));
  };
  for (const personShape* s : shapes) {
    for (size_t k = 0; k < s->tokens.size(); ++k) {
      if (s->roles[k] == "particle") particleWords.insert(emailKey(s->full[k]));
      if ((s->roles[k] != "surname" && s->roles[k] != "surname2") || isInitialKey(s->full[k]))
        continue;
      std::string S = emailKey(s->full[k]);
      std::string spelt = umlautSpell(s->raws[k]);
      std::vector<emailToken> run;  // the particle tokens right before the surname
      // Walks back from the surname until a token is no particle; inserting at the front keeps the
      // written order.
      for (size_t p = k; p-- > 0 && s->roles[p] == "particle";) {
        run.insert(run.begin(), {emailKey(s->full[p]), "particle", -1, -1, ""});
      }
      for (const std::string& entry : {S, emailKey(spelt)}) {
        emailToken surname{entry, "surname", -1, -1, S};
        offer(entry, {surname});
        // Offers the surname with ever more of its particles run together: for "van der Berg"
        // first "derberg", then "vanderberg", each with its particles as separate tokens before
        // the surname.
        for (size_t from = run.size(); from-- > 0;) {
          std::string joined;
          std::vector<emailToken> tokens(run.begin() + static_cast<std::ptrdiff_t>(from),
                                         run.end());
          for (const emailToken& t : tokens) joined += t.key;
          tokens.push_back(surname);
          offer(joined + entry, std::move(tokens));
        }
      }
      std::vector<std::string_view> parts = SplitAll(s->full[k], "-");
      if (parts.size() < 2) continue;
      std::vector<std::string_view> rawParts = SplitAll(spelt, "-");
      for (size_t p = 0; p < parts.size(); ++p) {
        std::string key = emailKey(parts[p]);
        offer(key, {{key, "surname", -1, static_cast<int>(p), S}});
        // As in emailTokens, spelt parts are used only when they pair up with the plain ones.
        if (rawParts.size() == parts.size()) {
          std::string rk = emailKey(rawParts[p]);
          offer(rk, {{rk, "surname", -1, static_cast<int>(p), S}});
        }
      }
    }
  }
  std::optional<Borrowing> found;
  int candidates = 0;
  for (const personShape* s : shapes) {
    std::vector<emailToken> own = emailTokens(*s);
    std::vector<emailToken> appended;
    bool given = false, borrowed = false, rejected = false;
    for (const std::string& seg : segs) {
      // The shape's own keys are tried first, so its own surname is not taken for a borrowed one.
      if (const emailToken* t = Find(own, seg)) {
        given = given || t->role == "given";
      } else if (auto it = borrowable.find(seg); it != borrowable.end()) {
        appended.insert(appended.end(), it->second.begin(), it->second.end());
        borrowed = true;
      } else if (particleWords.contains(seg)) {
        appended.push_back({seg, "particle", -1, -1, ""});
      } else {
        rejected = true;
        break;
      }
    }
    // "jean.dupont" for Jean Dupont himself borrows nothing, so he is no candidate here.
    if (rejected || !given || !borrowed) continue;
    ++candidates;
    own.insert(own.end(), appended.begin(), appended.end());
    found = Borrowing{s, std::move(own)};
  }
  // Two persons with the same given name would fit equally well, so neither is chosen.
  if (candidates != 1) return std::nullopt;
  return found;
}

std::string nameSegmentsOnly(std::string_view local,
                             const std::function<bool(std::string_view)>& isRoleWord) {
  std::vector<std::string> segs = emailSegments(local);
  std::string out;
  bool dropped = false;
  for (const std::string& s : segs) {
    if (isRoleWord(s)) {
      dropped = true;
      continue;
    }
    // The pieces are joined by "." whatever separated them before: "info_jean2dupont" becomes
    // "jean.dupont" when "info" is a role word.
    out += (out.empty() ? "" : ".") + s;
  }
  return dropped ? out : "";
}

std::string avoidNamesJSON(const std::vector<Entity>& entities) {
  base::Json list = base::Json::array();
  std::set<std::string> seen;
  auto add = [&](std::string_view k) {
    std::string e = TrimDigits(emailKey(k));
    // Single characters are dropped after trimming, so initials do not enter the list.
    if (RuneCount(e) > 1) Once(list, seen, e);
  };
  for (const Entity& e : entities) {
    if (!isPersonEntity(e)) continue;
    std::string locale = normalizeLocaleGo(e.Locale);
    for (const Part& p : e.Parts) {
      form f = parseForm(p.Original, locale);
      std::vector<formWord> all = f.words;
      all.insert(all.end(), f.tail.begin(), f.tail.end());
      for (const formWord& w : all) {
        if (connectorRole(w.key) != nullptr) continue;
        add(w.key);
        std::vector<std::string_view> parts = SplitAll(w.key, "-");
        // A hyphenated name is listed whole and by its parts, so each part is avoided on its own
        // too.
        if (parts.size() > 1) {
          for (std::string_view part : parts) add(part);
        }
      }
    }
  }
  return base::DumpJson(list);
}

std::string emailSegmentsJSON(const std::vector<Entity>& entities) {
  base::Json list = base::Json::array();
  std::set<std::string> seen;
  for (const Entity& e : entities) {
    if (!isEmailEntity(e)) continue;
    for (const Part& p : e.Parts) {
      std::string local = emailLocalOf(p.Original);
      std::string cur;
      auto flush = [&] {
        Once(list, seen, emailKey(cur));
        cur.clear();
      };
      for (size_t i = 0; i < local.size();) {
        base::utf8::Rune r = base::utf8::Decode(local, i);
        // Tests decoded code points with IsDigit, where emailSegments compares bytes with the
        // ASCII digits.
        if (r.cp == '.' || r.cp == '_' || r.cp == '+' || r.cp == '-' || IsDigit(r.cp)) {
          flush();
        } else {
          cur.append(local, i, r.len);
        }
        i += r.len;
      }
      flush();
    }
  }
  return base::DumpJson(list);
}

std::string publicDomainsJSON(const std::vector<Entity>& entities) {
  base::Json list = base::Json::array();
  std::set<std::string> seen;
  for (const Entity& e : entities) {
    if (!isEmailEntity(e)) continue;
    for (const Part& p : e.Parts) {
      std::string_view text = lite::runes::TrimSpace(p.Original);
      size_t at = text.rfind('@');
      if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) continue;
      // Lowercased before the check and the duplicate test, so spellings that differ in case make
      // one entry.
      std::string domain = lite::runes::Lower(text.substr(at + 1));
      if (lite::IsPublicURL(domain)) Once(list, seen, domain);
    }
  }
  return base::DumpJson(list);
}

}  // namespace velisk::synthetic
