/*
 * Decides which mappings are marked as kept. markKept gathers the NAME originals, has roleNames
 * judge them against the whole text, and then flags the mappings one by one. roleNames blanks
 * address-like runs, gives up unless the prose capitalises its sentences, counts the lower-case
 * and capitalised uses of each word and lets roleShaped test each name on those counts, with
 * sentenceStarts as the last test for one shape. Results pass between the steps as arguments and
 * return values, with no shared mutable state.
 */
#include "anonymize/keep.h"

#include <re2/re2.h>

#include <unordered_set>

#include "anonymize/unicode.h"
#include "base/utf8.h"

namespace velisk::anonymize {
namespace {

// Characters that may open a sentence before its first letter.
constexpr std::u32string_view kOpeners = U"\"'\u201C\u2018\u00AB\u00BF\u00A1([\u2014-";
// Characters after which a phrase starts a sentence.
constexpr std::u32string_view kSentenceMarks = U"!?\u201C\u2018\u00AB\"\u00BF\u00A1([\u2014";

// The same set as \s in RE2, which leaves out the vertical tab too.
bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The runs of letters (Unicode L) of s.
std::vector<std::string_view> letterRuns(std::string_view s) {
  // The runs are views into s, which must outlive them. Anything but a letter splits, so
  // "Director-General" gives two runs.
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    const bool letter = isLetter(r.cp);
    if (letter && start == std::string_view::npos) start = i;
    if (!letter && start != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += r.len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

bool nameType(std::string_view type) { return upperSimple(trimSpace(type)) == "NAME"; }

// Letter, full stop, letter.
bool innerStop(std::string_view run) {
  for (size_t i = 1; i + 1 < run.size(); ++i) {
    if (run[i] != '.') continue;
    if (isLetter(base::utf8::DecodeLast(run, i).cp) &&
        isLetter(base::utf8::Decode(run, i + 1).cp)) {
      return true;
    }
  }
  return false;
}

// The phrase of the words with white space or apostrophes between them,
// touching no letter or hyphen on either side.
std::unique_ptr<RE2> phrase(const std::vector<std::string>& words, bool lower) {
  std::string body;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) body += R"([\s'’]+)";
    body += RE2::QuoteMeta(lower ? lowerSimple(words[i]) : words[i]);
  }
  // RE2 has no look-around, so the neighbouring characters are part of the whole match; group 1
  // holds the phrase alone. Words must not be empty, or the group would match nothing but an empty
  // string.
  return std::make_unique<RE2>(R"((?:^|[^\pL-])()" + body + R"()(?:[^\pL-]|$))");
}

int64_t count(const std::unordered_map<std::string, int64_t>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

}  // namespace

bool publicKind(std::string_view type, std::string_view value,
                const std::set<std::string>& acronyms) {
  // Anchored and lower-case only: "example.org/a" passes, "Example.org" and "see example.org" do
  // not.
  static const RE2 bare_web(R"(^(https?://)?([a-z0-9-]+\.)+[a-z]{2,}(/\S*)?$)");
  const std::string_view v = trimSpace(value);
  const std::string t = upperSimple(type);
  if (t == "ORG") return lite::IsPublicBody(v) || acronyms.contains(std::string(v));
  if (t == "URL") return lite::IsPublicURL(v, acronyms);
  return RE2::PartialMatch(v, bare_web) && lite::IsPublicURL(v, acronyms);
}

std::optional<bool> publicEntityKeep(std::string_view type, std::string_view generator,
                                     const std::vector<std::string_view>& originals,
                                     const std::set<std::string>& acronyms) {
  std::string t = upperSimple(trimSpace(type));
  // The generator outranks the type: an entity typed NAME but made by "company.name" is judged as
  // an ORG.
  if (generator == "company.name") t = "ORG";
  if (generator == "internet.url") t = "URL";
  if (t != "ORG" && t != "URL") return false;
  for (std::string_view o : originals) {
    if (publicKind(t, o, acronyms)) return true;
  }
  return std::nullopt;
}

void markKept(std::vector<Mapping>& mappings, std::string_view text, const ScoreMap& scores) {
  markKept(mappings, text, scores, lite::PublicAcronymsIn(text));
}

void markKept(std::vector<Mapping>& mappings, std::string_view text, const ScoreMap& scores,
              const std::set<std::string>& acronyms) {
  // All names are collected before any is judged, because roleNames weighs them against each
  // other. User-defined names take part as well, though their own flag is left alone below.
  std::vector<std::string> names;
  for (const Mapping& m : mappings) {
    if (nameType(m.Type)) names.push_back(m.Original);
  }
  const std::set<std::string> roles = roleNames(text, names, scores);
  for (Mapping& m : mappings) {
    if (userDefined(m)) continue;
    if (publicKind(m.Type, m.Original, acronyms) ||
        (nameType(m.Type) && roles.contains(m.Original))) {
      m.Kept = true;
    }
  }
}

std::string withoutAddresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (asciiSpace(text[i])) {
      // White space is copied unchanged, since sentenceStarts later counts line breaks to find
      // paragraphs.
      out.push_back(text[i++]);
      continue;
    }
    size_t j = i;
    while (j < text.size() && !asciiSpace(text[j])) ++j;
    std::string_view run = text.substr(i, j - i);
    if (run.find_first_of("@/_") != std::string_view::npos || innerStop(run)) {
      // A space takes the place of the whole run, so the words around it do not join and its parts
      // stay out of the word counts.
      out.push_back(' ');
    } else {
      out.append(run);
    }
    i = j;
  }
  return out;
}

bool proseCased(std::string_view prose) {
  const std::vector<std::string_view> pieces = fields(prose);
  int64_t starts = 0, capitalised = 0;
  // Starts at 1 because a piece counts only when the one before it ends in a sentence mark; the
  // text's first word is therefore left out.
  for (size_t k = 1; k < pieces.size(); ++k) {
    const char end = pieces[k - 1].back();
    if (end != '.' && end != '!' && end != '?') continue;
    std::string_view p = pieces[k];
    base::utf8::Rune r{0, 0};
    size_t i = 0;
    for (; i < p.size(); i += r.len) {
      r = base::utf8::Decode(p, i);
      if (kOpeners.find(r.cp) == std::u32string_view::npos) break;
    }
    // Pieces of openers alone, or with a digit or other sign first, say nothing about case and are
    // not counted.
    if (i >= p.size() || !isLetter(r.cp)) continue;
    ++starts;
    if (isUpper(r.cp)) ++capitalised;
  }
  // At least three starts, two thirds of them capitalised: with 3 starts 2 are enough (6 >= 6),
  // with 4 it takes 3 (9 >= 8).
  return starts >= 3 && 3 * capitalised >= 2 * starts;
}

WordCounts wordCases(std::string_view prose) {
  WordCounts counts;
  for (std::string_view run : letterRuns(prose)) {
    std::string lower = lowerSimple(run);
    // One upper-case letter anywhere makes a run capitalised. "Contract", "CONTRACT" and
    // "contract" give capital 2 and lower 1 under "contract".
    if (lower == run) {
      ++counts.lower[std::move(lower)];
    } else {
      ++counts.capital[std::move(lower)];
    }
  }
  return counts;
}

bool sentenceStarts(std::string_view prose, const std::vector<std::string>& words) {
  // A capital and up to three more letters before the stop, as in "Art." or "Dr.", is taken for an
  // abbreviation and ends no sentence; "Court." is too long and does end one.
  static const RE2 abbreviation(R"((?:^|[^\pL])\p{Lu}\p{L}{0,3}\.$)");
  const std::unique_ptr<RE2> re = phrase(words, false);
  if (!re->ok()) return false;
  bool any = false;
  re2::StringPiece groups[2];
  for (size_t pos = 0;
       pos <= prose.size() && re->Match(prose, pos, prose.size(), RE2::UNANCHORED, groups, 2);) {
    any = true;
    const size_t start = static_cast<size_t>(groups[1].data() - prose.data());
    std::string_view before = prose.substr(0, start);
    size_t kept = before.size();
    while (kept > 0) {
      base::utf8::Rune r = base::utf8::DecodeLast(before, kept);
      if (!isWhiteSpace(r.cp)) break;
      kept -= r.len;
    }
    std::string_view rest = before.substr(0, kept);
    std::string_view removed = before.substr(kept);
    // Two line breaks mean a new paragraph or the text after a heading. A single one may be a
    // wrapped line and does not count.
    bool at_start = rest.empty() || std::count(removed.begin(), removed.end(), '\n') >= 2;
    if (!at_start) {
      char32_t last = base::utf8::DecodeLast(rest, rest.size()).cp;
      at_start = kSentenceMarks.find(last) != std::u32string_view::npos ||
                 (last == '.' && !RE2::PartialMatch(rest, abbreviation));
    }
    // One occurrence in mid-sentence is enough to refuse the phrase.
    if (!at_start) return false;
    const size_t end = static_cast<size_t>(groups[0].data() - prose.data()) + groups[0].size();
    // Moves on by at least one byte, so the loop ends even if a match did not advance.
    pos = end > pos ? end : pos + 1;
  }
  // False when the phrase was not found at all, so a missing phrase never passes as a sentence
  // start.
  return any;
}

bool roleShaped(std::string_view prose, std::string_view name, const WordCounts& counts) {
  std::vector<std::string> words;
  for (std::string_view w : letterRuns(name)) words.emplace_back(w);
  // Single words are never role words, however often they appear in lower case.
  if (words.size() < 2) return false;
  std::vector<size_t> capitals;
  bool long_word = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (base::utf8::Length(words[i]) >= 3) long_word = true;
    if (lowerSimple(words[i]) != words[i]) capitals.push_back(i);
  }
  if (!long_word || capitals.empty()) return false;
  // First shape, a lower-case start with a capital later, as in "deputy Director". Each
  // capitalised word needs more than four times as many lower-case uses, so 1 capital use asks for
  // at least 5, and the whole phrase must also occur in lower case.
  if (capitals.front() != 0) {
    for (size_t i : capitals) {
      const std::string lower = lowerSimple(words[i]);
      if (!(count(counts.lower, lower) > 4 * count(counts.capital, lower))) return false;
    }
    const std::unique_ptr<RE2> re = phrase(words, true);
    return re->ok() && RE2::PartialMatch(prose, *re);
  }
  // Second shape, only the first word capitalised, as in "Director general". With 2 capital uses,
  // at least 5 lower-case ones are needed. Names with more capitals, like "John Smith", fall
  // through to false.
  if (capitals.size() == 1) {
    const std::string lower = lowerSimple(words[0]);
    if (!(count(counts.lower, lower) > 2 * count(counts.capital, lower))) return false;
    return sentenceStarts(prose, words);
  }
  return false;
}

std::set<std::string> roleNames(std::string_view text, const std::vector<std::string>& names,
                                const ScoreMap& scores) {
  if (names.empty() || scores.empty()) return {};
  const std::string prose = withoutAddresses(text);
  if (!proseCased(prose)) return {};
  const WordCounts counts = wordCases(prose);
  std::vector<std::string_view> role_like, ordinary;
  std::unordered_set<std::string_view> seen;
  for (const std::string& n : names) {
    // The set holds views into names; empty and repeated names are skipped.
    if (n.empty() || !seen.insert(n).second) continue;
    const bool like = scores.contains(normWS(n)) && roleShaped(prose, n, counts);
    (like ? role_like : ordinary).push_back(n);
  }
  if (role_like.empty()) return {};
  // Capitalised words of the ordinary names veto role words: if "Director Anna Weber" is ordinary,
  // "Director general" is dropped for sharing "director". Lower-case words such as "de" are
  // ignored on both sides.
  std::unordered_set<std::string> person_words;
  for (std::string_view n : ordinary) {
    for (std::string_view w : letterRuns(n)) {
      std::string lower = lowerSimple(w);
      if (lower != w) person_words.insert(std::move(lower));
    }
  }
  std::set<std::string> out;
  for (std::string_view n : role_like) {
    bool shared = false;
    for (std::string_view w : letterRuns(n)) {
      std::string lower = lowerSimple(w);
      if (lower != w && person_words.contains(lower)) shared = true;
    }
    if (!shared) out.emplace(n);
  }
  return out;
}

}  // namespace velisk::anonymize
