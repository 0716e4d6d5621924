// Person mentions parsed into forms, and the shape of one person.
//
// A mention ("Dr. Jean-Pierre DUPONT", "Dupont, J.-P.", "M.ª José García
// López", "Marie Dupont née Martin", "Jean et Marie Martin") becomes a form:
// the name words as written, each with a comparison key and a trailing-dot
// flag; where a comma puts the surname first; and a tail cut off at a
// connector (a maiden-name or married-name marker, an alias marker, or a
// conjunction joining two people).
//
//   form f = parseForm("Dupont, J.-P.", "fr");
//   // f.words: "Dupont" (key dupont), "J.-P" (key j-p, dot, an initial); f.comma == 1
//
// All pure except splitPairJoiner, which asks the generator script whether a
// word is a given name or a known surname (each such call takes the
// generator's lock, so the caller must not hold it).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velisk::synthetic {

class Generator;

// A letter, a nonspacing mark, "'", "’" or "-".
bool isNameRune(char32_t c);

struct nameWord {
  std::string text;
  bool isWord = false;  // false for a separator run
};

// The pieces of text in order; joining their texts gives text back.
std::vector<nameWord> splitNameWords(std::string_view text);

// (stem, ending): the first of "'s", "’s", "'", "’" that ends word and
// leaves a stem of at least two bytes; (word, "") otherwise.
std::pair<std::string, std::string> possessiveSuffix(std::string_view word);

// foldNameToken of stem with every "." removed; "M.ª" gives "maria".
std::string wordKey(std::string_view stem);
// Non-empty and every hyphen part one character: "j", "j-p".
bool isInitialKey(std::string_view key);
// foldNameToken, then only a-z and 0-9 kept: "Jean-Pierre" -> "jeanpierre".
std::string emailKey(std::string_view text);

struct formWord {
  std::string raw;   // as written, without a possessive ending and one trailing "."
  std::string key;   // wordKey(raw)
  bool dot = false;  // written with a trailing "."

  bool initial() const;
  bool upper() const;  // no lower-case letter and at least two upper-case ones
  bool lower() const;  // the first letter is lower case
};

struct form {
  std::vector<formWord> words;  // the name words before the tail
  int comma = -1;               // first word after the comma of "Surname, Given", or -1
  bool titled = false;          // set by the shape builder
  std::vector<formWord> tail;   // the connector and what follows it
};

size_t countFull(const std::vector<formWord>& words);
bool allUpper(const std::vector<formWord>& words);
bool mixedCase(const std::vector<formWord>& words);
bool connector(const std::vector<formWord>& words, size_t i, bool allCaps);

form parseForm(std::string_view mention, std::string_view locale);
std::vector<bool> particleRoles(const std::vector<formWord>& words, int comma);

// Splits a couple written with a bare conjunction ("Juan y María García")
// into the words before the joiner and a tail from it; (words, {}) when the
// form is no couple.
std::pair<std::vector<formWord>, std::vector<formWord>> splitPairJoiner(
    Generator& g, const std::vector<formWord>& words, std::string_view locale);

bool initialMatches(std::string_view initialKey, std::string_view wordKey);
std::string initialsOf(std::string_view fake, std::string_view initialKey, bool dotted);
std::string matchCase(std::string_view raw, std::string_view fake);

// Word tables.
bool isShapeParticle(std::string_view key);
// The role that words after a connector take ("surname", "middle" or "" for
// a second person); nullptr when key is no connector.
const std::string* connectorRole(std::string_view key);
bool isDoubleGivenName(std::string_view first, std::string_view second);
bool isSurnameLikeGiven(std::string_view key);
bool isPairJoiner(std::string_view key);
std::string umlautFold(std::string_view key);
std::string umlautSpell(std::string_view raw);

struct tokenMatch {
  int token = -1;
  int piece = -1;  // hyphen part of the token, or -1 for the whole token
};

// The shape of one person, built from all its mentions (person_shape.h).
// tokens, raws, roles, full and fields have one entry per name token.
struct personShape {
  std::string id;
  std::string locale;
  std::string fullest;              // the mention the shape was built from
  std::vector<std::string> tokens;  // keys as they occur in the mentions
  std::vector<std::string> raws;    // as written
  std::vector<std::string> roles;   // given, middle, surname, surname2, particle
  std::vector<std::string> full;    // the key a token stands for (an initial's full word)
  std::vector<std::string> fields;  // firstName, middleName[N], lastName[N], or ""
  std::string sex;
  std::map<int, std::string> sexes;              // token -> sex of a partner's given name
  std::set<std::string, std::less<>> surnameEv;  // keys some mention shows as surnames

  tokenMatch match(std::string_view key, int after) const;
  int compoundOf(std::string_view key) const;
};

}  // namespace velisk::synthetic
