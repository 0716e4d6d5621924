/*
 * Works out the structure of a person's name from all its mentions and renders a mention with fake
 * names in the same form. ShapeBuilder parses the mentions, takes the fullest as the base, gathers
 * evidence for given names and surnames from the others, and assigns a role to each word. The
 * resulting personShape holds parallel lists, one entry per token, and its tokens drive the later
 * steps: voteSex, personTokensJSON and renderShaped read them by index. renderShaped needs one
 * fake per token in token order, and returns an empty result when the counts differ or a word
 * matches no token.
 */
#include "synthetic/person_shape.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/json.h"
#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/generator.h"
#include "synthetic/honorifics.h"

namespace velisk::synthetic {

namespace {

// One mention with its parsed form. The tail holds the connector and the words after it, so in
// all() the connector sits at index f.words.size().
struct Mention {
  std::string text;
  form f;
  bool joined = false;  // split by a bare conjunction (splitPairJoiner)

  // Tail of two or more words that begins with a conjunction.
  bool couple() const {
    if (f.tail.size() < 2) return false;
    const std::string* role = connectorRole(f.tail[0].key);
    return joined || (role != nullptr && role->empty());
  }
  std::vector<formWord> all() const {
    std::vector<formWord> w = f.words;
    w.insert(w.end(), f.tail.begin(), f.tail.end());
    return w;
  }
};

bool In(const KeySet& s, std::string_view k) { return s.contains(k); }

// Builds one shape; the members follow the steps of the algorithm.
class ShapeBuilder {
 public:
  // The two key sets are held by reference and must outlive the builder.
  ShapeBuilder(Generator& g, std::string_view locale, const KeySet& otherSurnames,
               const KeySet& otherGiven)
      : g_(g),
        locale_(locale),
        lang_(localeLang(locale)),
        otherSurnames_(otherSurnames),
        otherGiven_(otherGiven) {}

  // The order of the steps matters. Parse has to finish before ChooseFullest points into
  // mentions_, the partner names must be known before Evidence, and Roles reads that evidence.
  // OtherWords comes last because it adds only what the tokens of the fullest mention do not
  // cover. Without a usable mention the shape carries just its id and locale.
  personShape Build(const Entity& e) {
    s_.id = e.ID;
    s_.locale = locale_;
    Parse(e);
    if (!ChooseFullest()) return s_;
    FindGivenKey();
    PartnerSexes();
    Evidence();
    Roles();
    Tokens();
    ExpandInitials();
    OtherWords();
    return s_;
  }

 private:
  bool Iberian() const {
    return lang_ == "es" || lang_ == "ca" || lang_ == "gl" || lang_ == "eu" || lang_ == "pt";
  }
  bool DoubleSurname() const {
    return lang_ == "es" || lang_ == "ca" || lang_ == "gl" || lang_ == "eu";
  }
  // Surnames of other people count as evidence here, unless this person's own mentions use the
  // word as a given name.
  bool OtherSurname(std::string_view k) const { return In(otherSurnames_, k) && !In(givenEv_, k); }
  bool HasSurnameEv(std::string_view k) const {
    return s_.surnameEv.contains(std::string(k)) || OtherSurname(k);
  }
  // Remembers the generator's answer per key, because the role rules ask about the same word
  // several times.
  std::pair<std::string, std::string> Info(std::string_view k) {
    auto it = info_.find(k);
    if (it == info_.end()) it = info_.emplace(std::string(k), g_.givenNameInfo(k, locale_)).first;
    return it->second;
  }
  std::string Sex(std::string_view k) {
    auto it = sex_.find(k);
    if (it == sex_.end()) it = sex_.emplace(std::string(k), g_.GivenNameSex(k, locale_)).first;
    return it->second;
  }

  void Parse(const Entity& e) {
    for (const Part& p : e.Parts) {
      Mention m{p.Original, parseForm(p.Original, locale_)};
      // A pair joiner is looked for only when the parser found neither tail nor comma, so a split
      // it already made is not overwritten.
      if (m.f.tail.empty() && m.f.comma < 0) {
        auto [words, tail] = splitPairJoiner(g_, m.f.words, locale_);
        if (!tail.empty()) {
          m.f.words = std::move(words);
          m.f.tail = std::move(tail);
          m.joined = true;
        }
      }
      // A tail of exactly one word counts as a title too, provided that words stand before it.
      m.f.titled = (m.f.tail.size() == 1 && !m.f.words.empty()) ||
                   !honorificPrefix(lite::runes::TrimSpace(p.Original), locale_).empty();
      mentions_.push_back(std::move(m));
    }
  }

  bool ChooseFullest() {
    int best = -1;
    size_t bestScore = 0;
    for (size_t i = 0; i < mentions_.size(); ++i) {
      const auto& w = mentions_[i].f.words;
      if (w.empty()) continue;
      bool surnameFirst = mixedCase(w) && w[0].upper();
      // Word count dominates: the bonuses add up to at most 32 + 16 + 15 = 63, less than the 64
      // for one more word. Among equal counts, given-first order is preferred, then a spelling not
      // all in capitals, then more full words. The earliest mention wins a tie.
      size_t score = 64 * w.size() + (mentions_[i].f.comma < 0 && !surnameFirst ? 32 : 0) +
                     (!allUpper(w) ? 16 : 0) + std::min<size_t>(countFull(w), 15);
      if (best < 0 || score > bestScore) {
        best = static_cast<int>(i);
        bestScore = score;
      }
    }
    if (best < 0) return false;
    fullest_ = &mentions_[static_cast<size_t>(best)];
    s_.fullest = fullest_->text;
    return true;
  }

  // Relies on ChooseFullest having found a mention with words. The key can be an initial, and it
  // stays empty when only initials follow a leading surname in capitals.
  void FindGivenKey() {
    const form& F = fullest_->f;
    if (F.comma >= 1) {
      given_ = F.words[static_cast<size_t>(F.comma)].key;
    } else if (mixedCase(F.words) && F.words[0].upper()) {
      for (const formWord& w : F.words) {
        if (!w.upper() && !w.initial()) {
          given_ = w.key;
          break;
        }
      }
    } else {
      given_ = F.words[0].key;
    }
  }

  // Collects the sexes of partners named in couple mentions. For the words [ana], the tail [y,
  // juan, perez] and the given name "juan", this person is on side 1, so only "ana" is examined as
  // a partner.
  void PartnerSexes() {
    KeySet fullestKeys;
    for (const formWord& w : fullest_->all()) fullestKeys.insert(w.key);
    for (const Mention& m : mentions_) {
      if (!m.couple()) continue;
      std::vector<formWord> seq = m.all();
      size_t c = m.f.words.size();
      // Stays -1 when the given name is on neither side; then only words absent from the fullest
      // mention are considered.
      int side = -1;
      for (size_t i = 0; i < seq.size(); ++i) {
        if (i == c) continue;
        bool mine =
            seq[i].key == given_ || (isInitialKey(given_) && initialMatches(given_, seq[i].key));
        if (mine) {
          side = i < c ? 0 : 1;
          break;
        }
      }
      size_t last = seq.size() - 1;
      bool twoAfter = seq.size() - c - 1 >= 2;
      for (size_t i = 0; i < seq.size(); ++i) {
        const formWord& w = seq[i];
        if (i == c || w.initial()) continue;
        if ((side == 0 && i < c) || (side == 1 && i > c) ||
            (side < 0 && fullestKeys.contains(w.key)))
          continue;
        // With two or more words after the conjunction, the last is taken for a shared surname,
        // unless it forms a double given name with the word before it.
        if (i == last && twoAfter && !isDoubleGivenName(seq[i - 1].key, w.key)) continue;
        std::string sex = Sex(w.key);
        if (i == last && sex.empty()) sex = Sex(seq[i - 1].key);
        if (sex == "female" || sex == "male") partner_[w.key] = sex;
      }
    }
  }

  // Sorts words into surname and given-name evidence by three signs: capitals in a mixed-case
  // mention, a title, and the position around a comma. Particles and initials are left out, since
  // they prove neither.
  void Evidence() {
    for (const Mention& m : mentions_) {
      const auto& w = m.f.words;
      std::vector<bool> flags = particleRoles(w, m.f.comma);
      auto plain = [&](size_t i) { return !w[i].initial() && !flags[i]; };
      if (m.f.comma < 1 && mixedCase(w)) {
        for (size_t i = 0; i < w.size(); ++i) {
          if (!plain(i) || (w[i].lower() && isShapeParticle(w[i].key))) continue;
          (w[i].upper() ? s_.surnameEv : givenEv_).insert(w[i].key);
        }
      } else if (m.f.comma < 1 && m.f.titled && !given_.empty()) {
        bool named = std::any_of(w.begin(), w.end(), [&](const formWord& x) {
          return x.key == given_ || partner_.contains(x.key);
        });
        // A titled mention that includes the given name or a partner's name is not made of
        // surnames alone, so it proves nothing.
        if (named) continue;
        for (size_t i = 0; i < w.size(); ++i) {
          if (plain(i)) s_.surnameEv.insert(w[i].key);
        }
      } else if (m.f.comma >= 1) {
        bool first = true;
        for (size_t i = 0; i < w.size(); ++i) {
          if (!plain(i)) continue;
          if (static_cast<int>(i) < m.f.comma) {
            s_.surnameEv.insert(w[i].key);
          } else if (first || !Iberian()) {
            givenEv_.insert(w[i].key);
            first = false;
          }
        }
      }
    }
    // A word with evidence for both sides is dropped from both. The keys are collected first,
    // because erasing from the set inside its own loop would invalidate the iterator.
    std::vector<std::string> both;
    for (const std::string& k : s_.surnameEv) {
      if (givenEv_.contains(k)) both.push_back(k);
    }
    for (const std::string& k : both) {
      s_.surnameEv.erase(k);
      givenEv_.erase(k);
    }
  }

  bool CapParticle(const formWord& w) const {
    return isShapeParticle(w.key) && !w.lower() && !w.dot;
  }

  // Assigns a role to each word of the fullest mention. Words flagged as particles keep the
  // default role, and the rules work on the rest through names, so the k in word(k) and set(k)
  // counts name words, not positions in F.words.
  void Roles() {
    const form& F = fullest_->f;
    flags_ = particleRoles(F.words, F.comma);
    roles_.assign(F.words.size(), "particle");
    std::vector<size_t> names;
    for (size_t i = 0; i < F.words.size(); ++i) {
      if (!flags_[i]) names.push_back(i);
    }
    if (names.empty()) return;
    auto word = [&](size_t k) -> const formWord& { return F.words[names[k]]; };
    auto set = [&](size_t k, const char* role) { roles_[names[k]] = role; };
    std::string prefix = honorificPrefix(lite::runes::TrimSpace(fullest_->text), locale_);
    bool surnameTitle = !prefix.empty() && !beforeGiven(prefix);

    // For a lone word, evidence from mentions comes first, then the title, then the sex of the
    // name. A word that is also a known given name therefore stays a surname behind a title that
    // goes with surnames.
    if (names.size() == 1) {
      const formWord& w = word(0);
      const char* role = "surname";
      if (HasSurnameEv(w.key)) {
        role = "surname";
      } else if (In(givenEv_, w.key) || In(otherGiven_, w.key) || w.initial()) {
        role = "given";
      } else if (surnameTitle) {
        role = "surname";
      } else if (!Sex(w.key).empty()) {
        role = "given";
      }
      set(0, role);
      return;
    }
    if (F.comma >= 1) {
      bool givenSeen = false, surnameAfter = false;
      for (size_t k = 0; k < names.size(); ++k) {
        if (static_cast<int>(names[k]) < F.comma) {
          set(k, "surname");
        } else if (!givenSeen) {
          set(k, "given");
          // After the comma, the first name word is the given name. In Iberian locales a later
          // word with surname evidence turns itself and all that follow into surnames.
          givenSeen = true;
        } else if (surnameAfter || (Iberian() && HasSurnameEv(word(k).key))) {
          set(k, "surname");
          surnameAfter = true;
        } else {
          set(k, "middle");
        }
      }
      return;
    }
    if (mixedCase(F.words) && word(0).upper()) {
      bool givenSeen = false;
      for (size_t k = 0; k < names.size(); ++k) {
        if (word(k).upper()) {
          set(k, "surname");
        } else if (!givenSeen) {
          set(k, "given");
          givenSeen = true;
        } else {
          set(k, "middle");
        }
      }
      return;
    }
    // a. every name word a full word with surname evidence.
    bool allSurnames = std::all_of(names.begin(), names.end(), [&](size_t i) {
      return !F.words[i].initial() && HasSurnameEv(F.words[i].key);
    });
    // b. a title of the other sex before a first word that is a known surname.
    const formWord& first = word(0);
    if (!allSurnames && Iberian() && surnameTitle && !first.initial() && !In(givenEv_, first.key)) {
      std::string titleSexOf = honorificSex(lite::runes::TrimSpace(fullest_->text), locale_);
      std::string firstSex = Info(first.key).first;
      bool crossed = (titleSexOf == "female" && firstSex == "male") ||
                     (titleSexOf == "male" && firstSex == "female");
      allSurnames = crossed && g_.knownSurname(first.key);
    }
    if (allSurnames) {
      for (size_t k = 0; k < names.size(); ++k) set(k, "surname");
      return;
    }
    // c. the first word is the given name; the last may be one too.
    set(0, "given");
    const size_t n = names.size();
    const formWord& last = word(n - 1);
    if (LastStandsForGiven(first, last, n) && !HasSurnameEv(last.key) && !last.initial()) {
      for (size_t k = 1; k < n; ++k) set(k, "middle");
      return;
    }
    // d. middle names up to the first word that starts the surnames.
    set(n - 1, "surname");
    bool started = false;
    for (size_t k = 1; k + 1 < n; ++k) {
      const formWord& w = word(k);
      if (w.initial() || In(givenEv_, w.key)) {
        set(k, "middle");
        continue;
      }
      // Once the surnames have started, later words stay surnames, except initials and words with
      // given-name evidence, which were handled above.
      started = started || StartsSurnames(k, names);
      set(k, started ? "surname" : "middle");
    }
  }

  // Decides whether the fullest mention ends in a given name rather than a surname. The caller
  // guarantees at least two name words and overrules a positive answer when the last word is an
  // initial or has surname evidence.
  bool LastStandsForGiven(const formWord& first, const formWord& last, size_t n) {
    const form& F = fullest_->f;
    std::vector<const formWord*> names;
    for (size_t i = 0; i < F.words.size(); ++i) {
      if (!flags_[i]) names.push_back(&F.words[i]);
    }
    if (fullest_->couple() && isDoubleGivenName(names[n - 2]->key, last.key)) return true;
    bool noneSurname = std::none_of(names.begin(), names.end(), [&](const formWord* w) {
      return s_.surnameEv.contains(w->key);
    });
    // The surname is known from other mentions and missing here, as in "Ana Belen" beside "Sra.
    // Lopez". The last word then needs only given-name evidence or a sex whose source is not
    // "compound".
    if (!s_.surnameEv.empty() && noneSurname) {
      if (In(givenEv_, last.key)) return true;
      auto [sex, source] = Info(last.key);
      if (!sex.empty() && source != "compound") return true;
    }
    // With two words and no surname of its own to go by, the name must start with another person's
    // given name, and the last word must pass stricter tests.
    if (n == 2 && !otherSurnames_.empty() && In(otherGiven_, first.key)) {
      if (isDoubleGivenName(first.key, last.key)) return true;
      if (!g_.knownSurname(last.key) && !isSurnameLikeGiven(last.key)) {
        auto [sex, source] = Info(last.key);
        bool sexed = sex == "female" || sex == "male";
        if (sexed && (source == "pack" || source == "locale" || source == "intl")) return true;
      }
    }
    return false;
  }

  // Called for name words strictly between the first and the last, so names[k - 1] exists.
  bool StartsSurnames(size_t k, const std::vector<size_t>& names) {
    const form& F = fullest_->f;
    const formWord& w = F.words[names[k]];
    const size_t n = names.size();
    bool followsParticle = names[k] > 0 && flags_[names[k] - 1];
    // With three name words the middle one is a surname by default, as in "Juan Perez Garcia". It
    // remains a middle name only if it forms a double given name with the first and nothing marks
    // it as a surname.
    if (DoubleSurname() && n == 3) {
      bool doubleGiven = isDoubleGivenName(F.words[names[0]].key, w.key);
      return !(doubleGiven && !HasSurnameEv(w.key) && !CapParticle(w));
    }
    if (DoubleSurname() || lang_ == "pt") {
      // Where two surnames are usual, the last but one starts them at the latest.
      if (DoubleSurname() && k == n - 2) return true;
      if (lang_ == "pt" && followsParticle) return true;
      if (HasSurnameEv(w.key) || CapParticle(w)) return true;
      if (isSurnameLikeGiven(w.key) && !isDoubleGivenName(F.words[names[k - 1]].key, w.key))
        return true;
      auto [sex, source] = Info(w.key);
      return sex.empty() || source == "compound";
    }
    // Other languages need a positive sign, so the second word of "John Michael Smith" stays a
    // middle name without one.
    return HasSurnameEv(w.key) || CapParticle(w) || followsParticle;
  }

  // Appends to the five parallel lists together, which keeps their indexes aligned. Surnames are
  // numbered lastName, lastName2, lastName3, while the role of each after the first is "surname2".
  // Particles get an empty field name.
  void AddToken(const formWord& w, const std::string& role) {
    std::string field;
    std::string r = role;
    if (role == "given") {
      field = "firstName";
    } else if (role == "middle") {
      field = middles_ == 0 ? "middleName" : fmt::format("middleName{}", middles_ + 1);
      ++middles_;
    } else if (role == "surname" || role == "surname2") {
      r = surnames_ == 0 ? "surname" : "surname2";
      field = surnames_ == 0 ? "lastName" : fmt::format("lastName{}", surnames_ + 1);
      ++surnames_;
    }
    s_.tokens.push_back(w.key);
    s_.raws.push_back(w.raw);
    s_.roles.push_back(r);
    s_.full.push_back(w.key);
    s_.fields.push_back(field);
  }

  void Tokens() {
    const form& F = fullest_->f;
    for (size_t i = 0; i < F.words.size(); ++i) AddToken(F.words[i], roles_[i]);
  }

  // Gives an initial its spelled-out form from another mention. If the fullest is "J. Perez
  // Garcia" and another mention is "Juan", full[0] becomes "juan" while tokens[0] remains "j".
  void ExpandInitials() {
    KeySet used;
    for (size_t t = 0; t < s_.tokens.size(); ++t) {
      if (!isInitialKey(s_.tokens[t]) || (s_.roles[t] != "given" && s_.roles[t] != "middle"))
        continue;
      bool done = false;
      for (const Mention& m : mentions_) {
        for (const formWord& w : m.f.words) {
          // Each word expands one initial at most, so a single "Juan" does not fill both letters
          // of "J. J. Perez".
          if (w.initial() || used.contains(w.key) || s_.surnameEv.contains(w.key)) continue;
          if (std::find(s_.tokens.begin(), s_.tokens.end(), w.key) != s_.tokens.end()) continue;
          if (!initialMatches(s_.tokens[t], w.key)) continue;
          s_.full[t] = w.key;
          used.insert(w.key);
          done = true;
          break;
        }
        if (done) break;
      }
    }
  }

  // Adds tokens for words that the fullest mention lacks, so that renderShaped can find them too.
  // Initials without a match are added only from couple mentions, where they may stand for the
  // partner.
  void OtherWords() {
    for (const Mention& m : mentions_) {
      std::vector<formWord> seq = m.all();
      std::vector<bool> flags = particleRoles(seq, m.f.comma);
      size_t c = m.f.words.size();
      bool couple = m.couple();
      bool lastOfCouple = couple && seq.size() - c - 1 >= 2;
      std::string after;  // role of the connector walked last
      bool afterConnector = false;
      for (size_t i = 0; i < seq.size(); ++i) {
        const formWord& w = seq[i];
        bool isConnector = !m.f.tail.empty() && i == c;
        if ((w.initial() && !couple) || s_.match(w.key, -1).token >= 0) {
          // A connector that is already a token must still update the state, or the words after it
          // would not be seen as following it.
          if (isConnector) Connector(w, &after, &afterConnector);
          continue;
        }
        // The fuller compound replaces the token in place, which keeps its index, role and field.
        if (int k = s_.compoundOf(w.key); k >= 0) {
          size_t t = static_cast<size_t>(k);
          s_.tokens[t] = w.key;
          s_.raws[t] = w.raw;
          s_.full[t] = w.key;
          continue;
        }
        if (isConnector || flags[i]) {
          AddToken(w, "particle");
          if (isConnector) Connector(w, &after, &afterConnector);
          continue;
        }
        if (afterConnector && after == "surname") {
          AddToken(w, "surname");
          continue;
        }
        bool partner = partner_.contains(w.key) && !HasSurnameEv(w.key);
        if (!w.initial() && !(afterConnector && after == "middle")) {
          bool notSurname = partner || In(givenEv_, w.key);
          // The last word of a couple with two or more words after the conjunction skips the sex
          // lookup: in "Ana y Juan Martin" it is taken as the shared surname even if it is also a
          // given name.
          if (!notSurname && !HasSurnameEv(w.key) && !(lastOfCouple && i + 1 == seq.size())) {
            auto [sex, source] = Info(w.key);
            notSurname = !sex.empty() && source != "compound";
          }
          if (!notSurname) {
            AddToken(w, "surname");
            continue;
          }
        }
        AddToken(w, "middle");
        // Sexes are keyed by token index, here that of the token just added. voteSex uses the
        // entry to leave partners out.
        if (partner) s_.sexes[static_cast<int>(s_.tokens.size() - 1)] = partner_[w.key];
      }
    }
  }

  static void Connector(const formWord& w, std::string* after, bool* afterConnector) {
    const std::string* role = connectorRole(w.key);
    *after = role == nullptr ? "" : *role;
    *afterConnector = true;
  }

  Generator& g_;
  std::string locale_;
  std::string lang_;
  const KeySet& otherSurnames_;
  const KeySet& otherGiven_;
  personShape s_;
  std::vector<Mention> mentions_;
  // Points into mentions_, which must not grow after ChooseFullest.
  const Mention* fullest_ = nullptr;
  std::string given_;
  std::map<std::string, std::string, std::less<>> partner_;
  KeySet givenEv_;
  std::vector<bool> flags_;
  std::vector<std::string> roles_;
  // These counters run on from Tokens to OtherWords, so field numbers do not repeat.
  size_t surnames_ = 0;
  size_t middles_ = 0;
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> info_;
  std::map<std::string, std::string, std::less<>> sex_;
};

}  // namespace

personShape shapePersonIn(Generator& g, std::string_view locale, const KeySet& otherSurnames,
                          const KeySet& otherGiven, const Entity& entity) {
  return ShapeBuilder(g, locale, otherSurnames, otherGiven).Build(entity);
}

// Without names of other people, the two-word rule in LastStandsForGiven that depends on
// otherSurnames_ cannot apply.
personShape shapePerson(Generator& g, std::string_view locale, const Entity& entity) {
  static const KeySet kNone;
  return shapePersonIn(g, locale, kNone, kNone, entity);
}

// Decides by falling strength: titles of one sex on every mention, the given name, the majority of
// titles, then a middle name that is not a partner's. "unisex" means that none of them gave an
// answer.
std::string voteSex(Generator& g, const Entity& entity, const personShape& shape) {
  size_t maleTitles = 0, femaleTitles = 0, mentions = 0;
  size_t allMale = 0, allFemale = 0;
  for (const Part& p : entity.Parts) {
    ++mentions;
    std::string prefix = honorificPrefix(lite::runes::TrimSpace(p.Original), shape.locale);
    std::string sex = prefix.empty() ? "" : honorificSex(prefix, shape.locale);
    if (sex == "male") ++maleTitles, ++allMale;
    if (sex == "female") ++femaleTitles, ++allFemale;
  }
  if (mentions > 0 && allMale == mentions) return "male";
  if (mentions > 0 && allFemale == mentions) return "female";
  for (size_t t = 0; t < shape.tokens.size(); ++t) {
    if (shape.roles[t] != "given" || isInitialKey(shape.full[t])) continue;
    auto [sex, source] = g.givenNameInfo(shape.full[t], shape.locale);
    if (sex != "female" && sex != "male") break;
    // A sex from the "global" source is weak enough for titles to overturn it, provided that all
    // the titles that show a sex agree against it.
    if (source == "global") {
      if (sex == "female" && maleTitles > 0 && femaleTitles == 0) return "male";
      if (sex == "male" && femaleTitles > 0 && maleTitles == 0) return "female";
    }
    return sex;
  }
  if (femaleTitles > maleTitles) return "female";
  if (maleTitles > femaleTitles) return "male";
  for (size_t t = 0; t < shape.tokens.size(); ++t) {
    if (shape.roles[t] != "middle" || shape.sexes.contains(static_cast<int>(t)) ||
        isInitialKey(shape.full[t])) {
      continue;
    }
    std::string sex = g.GivenNameSex(shape.full[t], shape.locale);
    if (sex == "female" || sex == "male") return sex;
  }
  return "unisex";
}

// Lists each token with its key, role and the length of each hyphenated piece in characters:
// "ana-maria" gives [3, 5]. A one-letter piece is written as 0, so "j" gives [0].
std::string personTokensJSON(const personShape& shape) {
  base::OrderedJson list = base::OrderedJson::array();
  for (size_t t = 0; t < shape.tokens.size(); ++t) {
    const std::string& full = shape.full[t];
    std::string key = emailKey(full);
    base::OrderedJson lens = base::OrderedJson::array();
    for (std::string_view part : SplitAll(full, "-")) {
      size_t n = RuneCount(part);
      lens.push_back(n == 1 ? 0 : n);
    }
    base::OrderedJson tok = {
        {"key", key.empty() ? full : key}, {"role", shape.roles[t]}, {"lens", lens}};
    if (auto it = shape.sexes.find(static_cast<int>(t)); it != shape.sexes.end())
      tok["sex"] = it->second;
    list.push_back(std::move(tok));
  }
  return base::DumpJson(list);
}

// Checks only that the generator's text is a JSON list of strings; whether it has one per token is
// tested in renderShaped.
base::Result<std::vector<std::string>> personFakes(Generator& g, const personShape& shape) {
  auto text = g.applyTransform("{tokenFakes}", "person", shape.id, shape.locale, shape.fullest);
  if (!text) return base::Fail(text.error());
  auto j = base::ParseJson(*text);
  if (!j) return base::FailWrap("person fakes", j.error());
  if (!j->is_array()) return base::Fail("person fakes: not a list");
  std::vector<std::string> out;
  for (const auto& v : *j) {
    if (!v.is_string()) return base::Fail("person fakes: not a list of texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Builds the rendered text and its template side by side, so everything copied to one must go to
// the other. It is all or nothing: one unmatched word or empty fake gives an empty result instead
// of a mix of real and fake names.
Rendered renderShaped(std::string_view mention, const std::vector<std::string>& fakes,
                      const personShape& shape) {
  if (shape.tokens.empty() || fakes.size() != shape.tokens.size()) return {};
  std::string_view trimmed = lite::runes::TrimSpace(mention);
  if (trimmed.empty()) return {};
  // trimmed is a view into mention, so the pointer difference is the number of leading whitespace
  // bytes, which are put back unchanged.
  size_t lead = static_cast<size_t>(trimmed.data() - mention.data());
  std::string prefix = honorificPrefix(trimmed, shape.locale);
  std::string out = std::string(mention.substr(0, lead)) + prefix;
  std::string tmpl = out;
  auto [name, suffix] = splitNameSuffix(trimmed.substr(prefix.size()));
  int previous = -1;
  bool replaced = false;
  for (const nameWord& piece : splitNameWords(name)) {
    auto [stem, ending] = possessiveSuffix(piece.text);
    bool trailingDot = stem.ends_with('.');
    if (trailingDot) stem.pop_back();
    std::string key = wordKey(stem);
    // Separators, and words that are only hyphens or apostrophes (which name
    // no token), stay as written.
    if (!piece.isWord || key.find_first_not_of("-'") == std::string::npos) {
      out += piece.text;
      tmpl += piece.text;
      continue;
    }
    // The previous token is passed along, so the lookup can take word order into account.
    tokenMatch m = shape.match(key, previous);
    if (m.token < 0) return {};
    previous = m.token;
    size_t t = static_cast<size_t>(m.token);
    if (shape.roles[t] == "particle") {
      out += piece.text;
      tmpl += piece.text;
      continue;
    }
    std::string fake = fakes[t];
    if (fake.empty()) return {};
    if (m.piece >= 0) {
      // When the mention uses one piece of a hyphenated token, the piece at the same position of
      // the fake is taken. If the piece counts differ, the whole fake is used.
      std::vector<std::string_view> fp = SplitAll(fake, "-");
      if (fp.size() == SplitAll(shape.tokens[t], "-").size())
        fake = std::string(fp[static_cast<size_t>(m.piece)]);
    }
    std::string field = shape.fields[t];
    if (isInitialKey(key)) {
      // The trailing dot is already off the stem, so a dot found here is an inner one, as in
      // "J.M.".
      std::string ini = initialsOf(fake, key, stem.find('.') != std::string::npos);
      formWord w{stem, key, trailingDot};
      out += w.lower() ? lite::runes::Lower(ini) : lite::runes::Upper(ini);
      // Only "Name" is exchanged, so the number survives: "middleName2" becomes "middleInitial2".
      if (size_t at = field.find("Name"); at != std::string::npos) field.replace(at, 4, "Initial");
    } else {
      out += matchCase(stem, fake);
    }
    std::string tail = (trailingDot ? "." : "") + ending;
    out += tail;
    tmpl += "{" + field + "}" + tail;
    replaced = true;
  }
  std::string after = std::string(suffix) + std::string(mention.substr(lead + trimmed.size()));
  out += after;
  tmpl += after;
  // A mention made only of particles, or one whose fakes change nothing, counts as not rendered.
  if (!replaced || out == mention) return {};
  return {true, out, tmpl};
}

}  // namespace velisk::synthetic
