// The tiny name model: word statistics from the lexicon tables that tell
// whether a word looks more like a person's name than like an ordinary word
// of the text's language, and the recognizer that strings such words into
// person names.
//
//   const tinyModel* m = loadTinyModel();   // none without names.vlb
//   if (m) findings = m->recognizeIn(text, "spa", {"spa"}, nullptr);
//
// A model is read-only after it is built and may be shared by any number of
// threads. Tests build their own from small tables with buildTinyModel.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lite/core/finding.h"
#include "lite/lexicon/vlb_table.h"
#include "lite/lexicon/word_form_memo.h"
#include "lite/lexicon/word_stats_memo.h"

namespace velisk::lite {

// Whether a word (in title case, NFC) is a known city; the cities group of
// the gazetteers. A null pointer stands for no list.
using CityList = std::function<bool(std::string_view)>;

struct tinyWord {
  int64_t start = 0;
  int64_t end = 0;
  std::string_view key;  // the table key (nfcLower); the caller keeps it alive
  bool cap = false, lower = false, initial = false, sentInit = false, midCap = false,
       honorific = false, joiner = false, acronym = false, foreign = false, foreignOK = false,
       carried = false, inverted = false, closed = false, calendar = false, greeting = false;
  double score = 0;
  double given = 0;
  double family = 0;
  double text = 0;
  double lowerShare = -1;

  bool nameish() const { return (cap || lower || foreign) && !honorific && !acronym; }
};

struct tinyLine {
  int64_t start = 0;
  int64_t end = 0;
  bool lowercase = false;
  bool caps = false;
  bool heading = false;
};

// The 16 languages that may have tables, in lookup order.
extern const std::vector<std::string_view> tinyLangs;

class tinyModel {
 public:
  vlbTable names;
  std::optional<vlbTable> regions;
  std::vector<std::pair<std::string, vlbTable>> words;  // in tinyLangs order
  double nameMass = 0;
  std::vector<std::string> countries;
  // The owner under which each thread's memos keep what wordScore reads
  // from these tables, and a value derived from nameMass, which counts as
  // part of them; unique to each built model (copies share the tables, so
  // they share it too), 0 for a model built by hand: not kept.
  uint64_t memoId = 0;
  // Derived from the tables by buildTinyModel: each word table's token
  // count, the index in words of the German one (words.size(): none), and
  // the score's log terms of the text masses one byte of a word table gives
  // (wordStats::textLog).
  std::vector<double> wordTokens;
  size_t germanTable = 0;
  std::vector<double> textLogs;

  const vlbTable* wordTable(std::string_view lang) const;

  // Fills given, family, text, lowerShare and score of w (key, midCap and
  // sentInit already set). lang may be empty; cities may be null.
  void wordScore(tinyWord& w, std::string_view lang, const CityList* cities,
                 std::string_view surface) const;
  // The steps of wordScore, for callers that keep word forms: the index in
  // words of lang's table (words.size() for none); what the tables hold for
  // f's key, read into f once (the name table's bytes, and word table j's);
  // the statistics of f's key in word table `table` (words.size(): the
  // largest mass of every table); the score fields from them and the city
  // test; and those fields written into w, less one for a sentence start.
  size_t tableOf(std::string_view lang) const;
  void readNames(wordForm& f) const {
    if (!(f.flags & wordForm::kNamesKnown)) loadNames(f);
  }
  void readWords(wordForm& f, size_t j) const {
    if (!(f.tablesKnown >> j & 1)) loadWords(f, j);
  }
  wordStats formStats(wordForm& f, size_t table, bool midCap) const;
  formScore scoreOf(const wordStats& s, bool city) const;
  static void applyScore(tinyWord& w, const formScore& s) {
    w.given = s.given;
    w.family = s.family;
    w.text = s.text;
    w.lowerShare = s.lowerShare;
    w.score = s.score;
    if (w.sentInit) w.score -= 1;
  }
  bool foreignAlone(bool cjk, bool caseless, const tinyWord& w) const;
  bool lowerIn(std::string_view word, const std::vector<std::string>& langs) const;
  bool unitCommonWord(std::string_view unit, std::string_view lang,
                      const std::vector<std::string>& langs) const;
  std::pair<bool, bool> unitCaseForms(std::string_view unit, std::string_view lang,
                                      const std::vector<std::string>& langs) const;

  // Person names in running text: findings of type "NAME", source
  // "tiny:name". citiesOwner, when given, owns what cities answers from and
  // keeps it unchanged while it lives: the thread then keeps each word's
  // answer for later calls with the same owner. quick: leave out the plain
  // words that cannot stand in a name (false only to compare).
  std::vector<Finding> recognizeIn(std::string_view text, std::string_view lang,
                                   const std::vector<std::string>& langs, const CityList* cities,
                                   const std::shared_ptr<const void>& citiesOwner = nullptr,
                                   bool quick = true) const;
  // The regional locale ("es_MX") a person name most likely belongs to, or
  // empty.
  std::string nameRegion(std::string_view name, std::string_view locale) const;

  // Name statistics for tables.
  bool moreNameThanText(std::string_view word, double nameCount) const;
  std::string nameLanguage(std::string_view name) const;

 private:
  // The table reads behind readNames and readWords, out of line.
  void loadNames(wordForm& f) const;
  void loadWords(wordForm& f, size_t j) const;
};

// Builds a model from the tables of source; none when the name table is
// missing, bad or lacks its totals. Tables without the fields their readers
// need are left out.
std::optional<tinyModel> buildTinyModel(const TableSource& source);
// The process-wide model over the embedded tables, built on the first call.
const tinyModel* loadTinyModel();
bool NameModelReady();

// Per-word helpers.
// Whether cities holds surface in title case and NFC.
bool isCity(const CityList& cities, std::string_view surface);
double latinShare(std::string_view text);
bool calendarWord(std::string_view key);
bool lineHead(std::string_view text, int64_t pos);
bool touchesNumber(std::string_view text, int64_t start, int64_t end);
std::vector<tinyLine> tinyLines(std::string_view text);
bool unitSkipped(std::string_view unit);

// Tokens of tinyTokenRe: a letter, then letters, marks and apostrophes,
// then at most one period. Byte ranges, in text order.
std::vector<std::pair<int64_t, int64_t>> tinyTokens(std::string_view text);
// A token as tinyTokens finds it, and what a line's facts and the recognizer
// read of it, from the walk that finds it: its code points, whether it
// starts upper or title case, whether it counts as a word in capitals (two
// code points or more, unchanged by upper-casing), and whether it is plain:
// ASCII that starts with a lower-case letter and holds no capital, so its
// own key.
struct tinyToken {
  int64_t start = 0;
  int64_t end = 0;
  uint32_t letters = 0;
  bool upper = false;
  bool caps = false;
  bool plain = false;
};
// Appends the tokens of text[from, to) to out.
void appendTinyTokens(std::string_view text, size_t from, size_t to, std::vector<tinyToken>& out);
// A line's facts from its counts of tokens, of words in capitals and of
// tokens after the first that start upper or title case.
inline tinyLine tinyLineOfCounts(size_t from, size_t to, int tokens, int allCaps,
                                 int capsAfterFirst) {
  tinyLine l;
  l.start = static_cast<int64_t>(from);
  l.end = static_cast<int64_t>(to);
  l.caps = tokens >= 2 && allCaps >= 0.5 * tokens;
  l.lowercase = tokens >= 3 && !l.caps && 0.15 * (tokens - 1) > capsAfterFirst;
  l.heading = tokens >= 3 && !l.caps && capsAfterFirst >= 0.6 * (tokens - 1);
  return l;
}
// One line of tinyLines, text[from, to) holding no line feed, from its
// tokens; in line, as it is asked per line.
inline tinyLine tinyLineOf(size_t from, size_t to, std::span<const tinyToken> tokens) {
  int allCaps = 0, capsAfterFirst = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    allCaps += tokens[i].caps;
    capsAfterFirst += i > 0 && tokens[i].upper;
  }
  return tinyLineOfCounts(from, to, static_cast<int>(tokens.size()), allCaps, capsAfterFirst);
}

// Where the honorific and particles before the name at pos start ("Sra. de
// la" before "Fuente"), or -1. quick: skip the expression where
// honorificTailPossible says it cannot match (false only to compare).
int64_t honorificStart(std::string_view text, int64_t pos, bool quick = true);
// Whether text[0, p) may end in an honorific and blanks; false only where
// it cannot.
bool honorificTailPossible(std::string_view text, size_t p);
bool titleOutsideName(std::string_view text, int64_t offset);
// nameRegion on the process-wide model; empty without a model.
std::string PersonRegion(std::string_view name, std::string_view locale);

// Public wrappers over the process-wide model (false or empty without it).
bool lowerIn(std::string_view word, const std::vector<std::string>& langs);
bool unitCommonWord(std::string_view unit, std::string_view lang,
                    const std::vector<std::string>& langs);
std::pair<bool, bool> unitCaseForms(std::string_view unit, std::string_view lang,
                                    const std::vector<std::string>& langs);

}  // namespace velisk::lite
