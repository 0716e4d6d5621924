/*
 * Works on lists of original and replacement pairs in separate passes that share no state but the
 * compiled e-mail pattern. The case pass classifies the original in one scan, then rebuilds the
 * replacement letter by letter. The e-mail pass folds and filters a bad replacement and accepts
 * the result only if the pattern then matches. The list passes build new lists, leaving out pairs
 * whose template fails or whose original another list already accounts for.
 */
#include "anonymize/cleanup.h"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_set>

#include "anonymize/unicode.h"
#include "base/log.h"
#include "base/utf8.h"
#include "synthetic/generator.h"
#include "synthetic/snippet.h"

namespace velisk::anonymize {
namespace {

const RE2& emailPattern() {
  static const RE2 re(R"(^[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}$)");
  return re;
}

// The pattern's own ^ and $ make this partial match cover the whole string, so an address inside a
// sentence does not pass.
bool validEmail(std::string_view s) { return RE2::PartialMatch(s, emailPattern()); }

// Maps every letter by whether a letter precedes it.
template <class Map>
std::string mapLetters(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  bool prev_letter = false, seen_letter = false;
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    const bool letter = isLetter(r.cp);
    if (letter) {
      base::utf8::Append(out, map(r.cp, prev_letter, seen_letter));
      seen_letter = true;
    } else {
      // Copies the source bytes rather than re-encoding the code point, so digits, punctuation and
      // undecodable bytes come through unchanged.
      out.append(s.substr(i, r.len));
    }
    prev_letter = letter;
    i += r.len;
  }
  return out;
}

}  // namespace

CaseStyle styleOf(std::string_view s) {
  bool seen_letter = false, seen_upper = false, seen_lower = false, prev_letter = false;
  // Both start true and are disproved letter by letter. In "Hello world" the small w after a space
  // rules out title but not sentence; in "McDonald" the capital D after a letter rules out both.
  bool title = true, sentence = true;
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    i += r.len;
    const bool letter = isLetter(r.cp);
    if (isUpper(r.cp)) {
      seen_upper = true;
      if (prev_letter) title = false;
      if (seen_letter) sentence = false;
    } else if (isLower(r.cp)) {
      seen_lower = true;
      if (!seen_letter) sentence = false;
      if (!prev_letter) title = false;
    }
    if (letter) seen_letter = true;
    prev_letter = letter;
  }
  if (!seen_letter) return CaseStyle::kNone;
  // Tested before title and sentence because a lone capital satisfies all three: "A" counts as
  // upper, so its replacement "Bob" becomes "BOB".
  if (!seen_lower) return CaseStyle::kUpper;
  if (!seen_upper) return CaseStyle::kLower;
  if (title) return CaseStyle::kTitle;
  if (sentence) return CaseStyle::kSentence;
  return CaseStyle::kNone;
}

std::string toTitleCase(std::string_view s) {
  return mapLetters(s, [](char32_t c, bool prev_letter, bool) {
    return prev_letter ? simpleLower(c) : simpleUpper(c);
  });
}

std::string toSentenceCase(std::string_view s) {
  return mapLetters(
      s, [](char32_t c, bool, bool seen) { return seen ? simpleLower(c) : simpleUpper(c); });
}

std::string matchCase(std::string_view original, std::string_view replacement) {
  if (replacement.empty()) return std::string();
  switch (styleOf(original)) {
    case CaseStyle::kUpper:
      return upperSimple(replacement);
    case CaseStyle::kLower:
      return lowerSimple(replacement);
    case CaseStyle::kTitle:
      return toTitleCase(replacement);
    case CaseStyle::kSentence:
      return toSentenceCase(replacement);
    case CaseStyle::kNone:
      break;
  }
  return std::string(replacement);
}

bool isPlaceholderToken(std::string_view s) {
  // The length test comes first, so front() and back() are not reached on an empty string; "[]" is
  // refused too.
  if (s.size() <= 2 || s.front() != '[' || s.back() != ']') return false;
  return s.substr(1, s.size() - 2).find_first_of(" \t\n[]") == std::string_view::npos;
}

std::vector<Mapping> preserveCase(std::vector<Mapping> mappings) {
  for (Mapping& m : mappings) {
    // Without the exemption, a lower-case original would turn "[PERSON_1]" into "[person_1]".
    if (!isPlaceholderToken(m.Replacement)) m.Replacement = matchCase(m.Original, m.Replacement);
  }
  return mappings;
}

std::vector<Mapping> preserveCaseFor(std::string_view method, std::vector<Mapping> mappings) {
  if (method == "redaction" || method == "replacement") return mappings;
  return preserveCase(std::move(mappings));
}

std::string keepRunes(std::string_view s, std::string_view allowed) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    std::string_view ch = s.substr(i, r.len);
    i += r.len;
    const bool ascii_alnum = r.cp < 0x80 && (isLetter(r.cp) || isDecimalDigit(r.cp));
    // A valid code point from 0x80 up takes at least two bytes, so length 1 marks a broken byte.
    // It must not reach the search below, where it could match one byte inside a longer character
    // of the allowed list.
    const bool invalid = r.len == 1 && r.cp >= 0x80;
    const bool listed = !invalid && allowed.find(ch) != std::string_view::npos;
    if (ascii_alnum || listed) out.append(ch);
  }
  return out;
}

std::string repairEmail(std::string_view s) {
  bool ok = true;
  std::string decomposed = nfkd(s, &ok);
  std::string folded;
  if (ok) {
    std::string unmarked;
    for (size_t i = 0; i < decomposed.size();) {
      base::utf8::Rune r = base::utf8::Decode(decomposed, i);
      if (!isNonspacingMark(r.cp)) unmarked.append(decomposed.substr(i, r.len));
      i += r.len;
    }
    folded = nfc(unmarked);
  } else {
    folded = std::string(s);
  }
  const size_t at = folded.rfind('@');
  if (at == std::string::npos) return keepRunes(folded, "._%+-");
  return keepRunes(std::string_view(folded).substr(0, at), "._%+-") + "@" +
         keepRunes(std::string_view(folded).substr(at + 1), ".-");
}

void sanitizeEmailMappings(std::vector<Mapping>& mappings) {
  for (Mapping& m : mappings) {
    if (!validEmail(m.Original) || validEmail(m.Replacement)) continue;
    // With two "@" the repair would merge separate parts into an address that looks valid, so such
    // replacements stay as they are.
    if (std::count(m.Replacement.begin(), m.Replacement.end(), '@') != 1) continue;
    std::string repaired = repairEmail(m.Replacement);
    // Filtering can leave too little: a name and domain in Chinese characters shrink to "@.com",
    // which fails the check, and the old replacement stays.
    if (validEmail(repaired)) m.Replacement = std::move(repaired);
  }
}

std::vector<Mapping> resolveLegacyTemplates(synthetic::Generator& generator,
                                            const std::vector<Mapping>& mappings) {
  std::vector<Mapping> out;
  out.reserve(mappings.size());
  for (const Mapping& m : mappings) {
    auto value = generator.ResolveTemplate(m.Replacement, m.Type, m.Original);
    if (!value) {
      // The original is personal data: only its size and type are logged.
      base::log::Warn("anonymize.synthetic_legacy_resolve_fail",
                      {{"type", m.Type},
                       {"original_bytes", m.Original.size()},
                       {"err", value.error().message()}});
      continue;
    }
    Mapping r = m;
    // Takes the template from m, since the next line overwrites it in the copy.
    r.Generator = synthetic::SnippetForTemplate(m.Replacement, m.Type, m.Original);
    r.Replacement = std::move(*value);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Mapping> filterCoveredMappings(const std::vector<Mapping>& covered,
                                           const std::vector<Mapping>& candidates) {
  // Holds views into the strings of covered, which stays unchanged for the whole call; lookups
  // need no copies.
  std::unordered_set<std::string_view> set;
  for (const Mapping& m : covered) set.insert(m.Original);
  std::vector<Mapping> out;
  for (const Mapping& m : candidates) {
    if (set.contains(m.Original)) continue;
    if (m.Original.find('\n') != std::string::npos) {
      // With "Anna" and "Bob" covered, "Anna\n\n Bob " is dropped, while one uncovered line keeps
      // the whole pair. An original of blank lines alone is dropped as well.
      bool all = true;
      std::string_view rest = m.Original;
      for (size_t nl; all; rest.remove_prefix(nl + 1)) {
        nl = rest.find('\n');
        std::string_view line = trimSpace(rest.substr(0, nl));
        all = line.empty() || set.contains(line);
        // Must leave before the loop's step: npos + 1 wraps to 0, so the last line would be
        // examined forever.
        if (nl == std::string_view::npos) break;
      }
      if (all) continue;
    }
    out.push_back(m);
  }
  return out;
}

}  // namespace velisk::anonymize
