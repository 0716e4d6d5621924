// Name model statistics: loading, per-word scores and the small per-word
// and per-line tests the recognizer and name expansion use.
#include "lite/lexicon/tiny.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

#include "base/utf8.h"
#include "lite/lexicon/month_names.h"
#include "lite/lexicon/tiny_sets.h"
#include "lite/lexicon/tiny_text.h"
#include "lite/lexicon/word_stats_memo.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"

namespace velisk::lite {

const std::vector<std::string_view> tinyLangs = {"spa", "cat", "eng", "por", "fra", "deu",
                                                 "ita", "swe", "glg", "eus", "nld", "dan",
                                                 "fin", "pol", "ron", "ces"};

namespace {

constexpr double kDefaultTokens = 10'000'000;

// The readers decode two bytes per entry from the name and word tables.
bool wideEnough(const vlbTable& t, int vw) { return t.vw >= vw; }

// vlbCount of every byte.
const std::array<double, 256>& counts() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (size_t v = 0; v < t.size(); ++v) t[v] = vlbCount(static_cast<uint8_t>(v));
    return t;
  }();
  return table;
}

// Where textLogs keeps the log terms of byte v of word table j, read for a
// word in capitals mid-sentence or not; j past the tables stands for the
// default token count. Each entry is followed by its city's.
size_t textLogAt(size_t j, bool midCap, uint8_t v) {
  return ((j * 2 + (midCap ? 1 : 0)) * 256 + v) * 2;
}

// The log terms of scoreOf, worked out as it does: for every lower-case
// byte of each word table (the German one reads its capitals too, so only
// the mass of a word it lacks), and for a word no table holds.
std::vector<double> textLogsOf(const tinyModel& m) {
  std::vector<double> out(textLogAt(m.words.size() + 1, false, 0));
  for (size_t j = 0; j <= m.words.size(); ++j) {
    const double tokens = j < m.words.size() ? m.wordTokens[j] : kDefaultTokens;
    const size_t bytes = j < m.words.size() && j != m.germanTable ? 256 : 1;
    for (const bool midCap : {false, true}) {
      for (size_t v = 0; v < bytes; ++v) {
        const double lower = counts()[v];
        const double text = midCap ? 0.2 * lower : lower;
        double withCity = text;
        withCity += 20;
        const size_t at = textLogAt(j, midCap, static_cast<uint8_t>(v));
        out[at] = std::log((0.5 + text) / tokens);
        out[at + 1] = std::log((0.5 + withCity) / tokens);
      }
    }
  }
  return out;
}

}  // namespace

// A short ASCII word is cased in place; NFC leaves it as it is.
bool isCity(const CityList& cities, std::string_view surface) {
  char title[32];
  bool ascii = surface.size() <= sizeof title;
  for (size_t i = 0; ascii && i < surface.size(); ++i) {
    const auto c = static_cast<unsigned char>(surface[i]);
    ascii = c < 0x80;
    if (i == 0) {
      title[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    } else {
      title[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
  }
  if (!ascii) return cities(nfcTitle(surface));
  return cities(std::string_view(title, surface.size()));
}

std::vector<std::pair<int64_t, int64_t>> tinyTokens(std::string_view text) {
  std::vector<tinyToken> tokens;
  appendTinyTokens(text, 0, text.size(), tokens);
  std::vector<std::pair<int64_t, int64_t>> out;
  out.reserve(tokens.size());
  for (const tinyToken& t : tokens) out.emplace_back(t.start, t.end);
  return out;
}

namespace {

// What the token walk tells apart in a byte: ASCII letters by case, the
// apostrophe, and every byte past ASCII, which is decoded.
enum : uint8_t { kUpperByte = 1, kLowerByte = 2, kApostropheByte = 4, kWideByte = 8 };

constexpr std::array<uint8_t, 256> kTokenBytes = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kUpperByte;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLowerByte;
  t['\''] = kApostropheByte;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kWideByte;
  return t;
}();

}  // namespace

namespace {

// The walk of appendTinyTokens over text[from, n). fenced: the byte at n is
// one no token takes, nor a period (the line feed after a line), so a token
// ends there by itself and its bytes need no test of the end.
template <bool fenced>
void tokensUpTo(std::string_view text, size_t from, size_t n, std::vector<tinyToken>& out) {
  const std::string_view line = text.substr(0, n);
  // Bytes are read through a local pointer: the appends below cannot move it.
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  constexpr uint8_t kWord = kUpperByte | kLowerByte | kApostropheByte;
  size_t i = from;
  while (i < n) {
    while (i < n && !(kTokenBytes[bytes[i]] & (kUpperByte | kLowerByte | kWideByte))) ++i;
    if (i == n) break;
    const uint8_t head = kTokenBytes[bytes[i]];
    char32_t first = bytes[i];
    size_t firstLen = 1;
    if (head == kWideByte) {
      const auto r = base::utf8::Decode(line, i);
      if (!isLetter(r.cp)) {
        i += r.len;
        continue;
      }
      first = r.cp;
      firstLen = r.len;
    }
    const size_t start = i;
    i += firstLen;
    // Characters past ASCII are counted as they are read, ASCII bytes by
    // the token's length. kLowerByte once an ASCII lower-case letter is in,
    // kWideByte once a character past ASCII is.
    size_t wideBytes = head == kWideByte ? firstLen : 0;
    uint32_t wide = head == kWideByte ? 1 : 0;
    uint8_t seen = head;
    while (fenced || i < n) {
      uint8_t k = kTokenBytes[bytes[i]];
      while (k & kWord) {
        seen |= k;
        if (++i == n && !fenced) break;
        k = kTokenBytes[bytes[i]];
      }
      if ((i == n && !fenced) || k != kWideByte) break;
      const auto r = base::utf8::Decode(line, i);
      if (!(isLetter(r.cp) || isMark(r.cp) || r.cp == U'\u2019')) break;
      seen |= kWideByte;
      ++wide;
      wideBytes += r.len;
      i += r.len;
    }
    if ((fenced || i < n) && bytes[i] == '.') ++i;
    const uint32_t letters = static_cast<uint32_t>(i - start - wideBytes) + wide;
    // As tinyLineOf tests a token: an ASCII lower-case letter always
    // changes under upper-casing, and ASCII text without one never does.
    // letters >= 2 holds two bytes or more.
    const std::string_view tok(line.data() + start, i - start);
    out.push_back(
        {static_cast<int64_t>(start), static_cast<int64_t>(i), letters,
         head == kUpperByte || (head == kWideByte && isUpperCp(first)),
         letters >= 2 && !(seen & kLowerByte) && (!(seen & kWideByte) || upperUnchanged(tok)),
         head == kLowerByte && !(seen & (kUpperByte | kWideByte))});
  }
}

}  // namespace

void appendTinyTokens(std::string_view text, size_t from, size_t to, std::vector<tinyToken>& out) {
  to = std::min(to, text.size());
  if (to < text.size() && kTokenBytes[static_cast<unsigned char>(text[to])] == 0 &&
      text[to] != '.') {
    tokensUpTo<true>(text, from, to, out);
  } else {
    tokensUpTo<false>(text, from, to, out);
  }
}

std::optional<tinyModel> buildTinyModel(const TableSource& source) {
  auto names = loadTinyTable(source, "names.vlb");
  if (!names || !wideEnough(*names, 2) || !names->metaHasNumber("total_given") ||
      !names->metaHasNumber("total_family"))
    return std::nullopt;
  tinyModel m;
  m.nameMass = names->metaFloat("total_given") + names->metaFloat("total_family");
  if (!(m.nameMass > 0)) return std::nullopt;
  m.names = std::move(*names);
  if (auto regions = loadTinyTable(source, "regions.vlb")) {
    auto countries = regions->metaStrings("countries");
    if (!countries.empty() && regions->vw >= static_cast<int>(countries.size())) {
      m.regions = std::move(*regions);
      m.countries = std::move(countries);
    }
  }
  for (auto code : tinyLangs) {
    auto t = loadTinyTable(source, "words_" + std::string(code) + ".vlb");
    if (t && wideEnough(*t, 2) && t->metaFloat("tokens") > 0)
      m.words.emplace_back(std::string(code), std::move(*t));
  }
  m.germanTable = m.tableOf("deu");
  for (const auto& [code, t] : m.words) m.wordTokens.push_back(t.metaFloat("tokens"));
  m.textLogs = textLogsOf(m);
  static std::atomic<uint64_t> lastMemoId{0};
  m.memoId = ++lastMemoId;
  return m;
}

const tinyModel* loadTinyModel() {
  static const std::optional<tinyModel> model = buildTinyModel(embeddedTables());
  return model ? &*model : nullptr;
}

bool NameModelReady() { return loadTinyModel() != nullptr; }

const vlbTable* tinyModel::wordTable(std::string_view lang) const {
  for (const auto& [code, t] : words)
    if (code == lang) return &t;
  return nullptr;
}

size_t tinyModel::tableOf(std::string_view lang) const {
  size_t table = words.size();
  if (!lang.empty()) {
    for (size_t i = 0; i < words.size() && table == words.size(); ++i)
      if (words[i].first == lang) table = i;
  }
  return table;
}

void tinyModel::loadNames(wordForm& f) const {
  f.flags |= wordForm::kNamesKnown;
  double given = 0, family = 0;
  if (auto v = names.Get(f.key())) {
    f.flags |= wordForm::kNamed;
    f.given = static_cast<uint8_t>((*v)[0]);
    f.family = static_cast<uint8_t>((*v)[1]);
    given = counts()[f.given];
    family = counts()[f.family];
  }
  f.nameTerm = std::log((given + family + 0.1) / nameMass);
}

void tinyModel::loadWords(wordForm& f, size_t j) const {
  f.tablesKnown = static_cast<uint16_t>(f.tablesKnown | 1u << j);
  if (auto v = words[j].second.Get(f.key())) {
    f.tablesFound = static_cast<uint16_t>(f.tablesFound | 1u << j);
    f.lower[j] = static_cast<uint8_t>((*v)[0]);
    f.capital[j] = static_cast<uint8_t>((*v)[1]);
  }
}

wordStats tinyModel::formStats(wordForm& f, size_t table, bool midCap) const {
  const auto& count = counts();
  wordStats s;
  readNames(f);
  if (f.flags & wordForm::kNamed) {
    s.named = true;
    s.given = count[f.given];
    s.family = count[f.family];
  }
  s.nameTerm = f.nameTerm;
  s.tokens = kDefaultTokens;
  // The text mass and lower-case share of the key in table j, and where
  // textLogs holds their log terms, when it holds the key.
  const auto mass = [&](size_t j, double& text, double& share, int32_t& log) {
    readWords(f, j);
    if (!(f.tablesFound >> j & 1)) return false;
    const double lower = count[f.lower[j]];
    const double capital = count[f.capital[j]];
    if (j == germanTable) {
      text = lower + 0.5 * capital;
      log = -1;
    } else {
      text = midCap ? 0.2 * lower : lower;
      log = static_cast<int32_t>(textLogAt(j, midCap, f.lower[j]));
    }
    share = lower / (lower + capital + 1);
    return true;
  };
  if (table < words.size()) {
    s.textLog = static_cast<int32_t>(textLogAt(table, false, 0));
    mass(table, s.text, s.lowerShare, s.textLog);
    s.tokens = wordTokens[table];
  } else {
    s.textLog = static_cast<int32_t>(textLogAt(words.size(), false, 0));
    for (size_t j = 0; j < words.size(); ++j) {
      double text = 0, share = -1;
      int32_t log = -1;
      if (mass(j, text, share, log) && text > s.text) {
        s.text = text;
        s.lowerShare = share;
        s.tokens = wordTokens[j];
        s.textLog = log;
      }
    }
  }
  // A model not built by buildTinyModel has no log terms.
  if (textLogs.empty()) s.textLog = -1;
  return s;
}

formScore tinyModel::scoreOf(const wordStats& s, bool city) const {
  formScore out;
  if (s.named) {
    out.given = s.given;
    out.family = s.family;
  }
  out.text = s.text;
  out.lowerShare = s.lowerShare;
  if (city) out.text += 20;
  const double textTerm = s.textLog >= 0 ? textLogs[static_cast<size_t>(s.textLog) + (city ? 1 : 0)]
                                         : std::log((0.5 + out.text) / s.tokens);
  out.score = s.nameTerm - textTerm;
  return out;
}

void tinyModel::wordScore(tinyWord& w, std::string_view lang, const CityList* cities,
                          std::string_view surface) const {
  const size_t table = tableOf(lang);
  auto read = [&] {
    wordForm f;
    f.key_ = w.key.data();
    f.keyLen = static_cast<uint32_t>(w.key.size());
    return formStats(f, table, w.midCap);
  };
  const auto tag = static_cast<uint8_t>(table << 1 | (w.midCap ? 1 : 0));
  const wordStats s =
      memoId == 0 ? read() : wordStatsMemo::ofThisThread().get(memoId, tag, w.key, read);
  applyScore(w, scoreOf(s, cities != nullptr && *cities && isCity(*cities, surface)));
}

bool tinyModel::foreignAlone(bool cjk, bool caseless, const tinyWord& w) const {
  if (inSet(tinyForeignCommon, w.key)) return false;
  if (w.given + w.family > 0) return true;
  if (!cjk) return caseless;
  // A CJK name often starts with a family name of one or two characters.
  size_t pos = 0;
  for (int n = 1; n <= 2; ++n) {
    if (pos >= w.key.size()) break;
    pos += base::utf8::Decode(w.key, pos).len;
    if (pos >= w.key.size()) break;
    if (auto v = names.Get(std::string_view(w.key).substr(0, pos));
        v && static_cast<uint8_t>((*v)[1]) > 0)
      return true;
  }
  return false;
}

bool tinyModel::lowerIn(std::string_view word, const std::vector<std::string>& langs) const {
  std::string key = nfcLower(word);
  for (const auto& lang : langs) {
    const vlbTable* t = wordTable(lang);
    if (t == nullptr) continue;
    auto v = t->Get(key);
    if (!v) continue;
    double lower = vlbCount(static_cast<uint8_t>((*v)[0]));
    double capital = vlbCount(static_cast<uint8_t>((*v)[1]));
    if (lower >= 50 && lower >= capital) return true;
  }
  return false;
}

bool tinyModel::unitCommonWord(std::string_view unit, std::string_view lang,
                               const std::vector<std::string>& langs) const {
  const std::string key = nfcLower(unit);
  tinyWord w;
  w.key = key;
  wordScore(w, lang, nullptr, unit);
  const bool startsLower = !unit.empty() && isLowerCp(base::utf8::Decode(unit, 0).cp);
  if (startsLower && (w.lowerShare >= 0.15 || lowerIn(w.key, langs))) return true;
  return w.given + w.family == 0 && w.text > 200;
}

std::pair<bool, bool> tinyModel::unitCaseForms(std::string_view unit, std::string_view lang,
                                               const std::vector<std::string>& langs) const {
  const std::string key = nfcLower(unit);
  tinyWord w;
  w.key = key;
  wordScore(w, lang, nullptr, unit);
  if (w.given + w.family < 20) return {false, false};
  return {w.score > 0, w.lowerShare < 0.15 && !lowerIn(w.key, langs)};
}

double latinShare(std::string_view text) {
  size_t limit = std::min<size_t>(text.size(), 20001);
  size_t letters = 0, latin = 0;
  for (size_t i = 0; i < limit;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {  // an ASCII letter is Latin
      const size_t isAscii = asciiLetter(c) ? 1 : 0;
      letters += isAscii;
      latin += isAscii;
      ++i;
      continue;
    }
    auto r = base::utf8::Decode(text, i);
    if (isLetter(r.cp)) {
      ++letters;
      if (isLatin(r.cp)) ++latin;
    }
    i += r.len;
  }
  return letters == 0 ? 1.0 : static_cast<double>(latin) / static_cast<double>(letters);
}

bool calendarWord(std::string_view key) {
  // Weekdays and months in one look-up: a weekday, or a month name as it
  // is, which ASCII without capitals is as folded.
  enum : uint8_t { kWeekday = 1, kMonth = 2 };
  static const keyMasks names = [] {
    std::vector<std::pair<std::string_view, uint8_t>> keys = keysOf({{&tinyWeekdays, kWeekday}});
    for (const auto& [name, number] : monthNumbers()) keys.emplace_back(name, kMonth);
    return keyMasks(keys);
  }();
  const uint8_t found = names.of(key);
  if (found & kWeekday) return true;
  const bool plain =
      std::ranges::none_of(key, [](char c) { return (c >= 'A' && c <= 'Z') || (c & 0x80); });
  // ASCII has a code point a byte; fewer than four bytes are fewer than
  // four code points.
  const bool brief = key.size() < 4 || (!plain && base::utf8::Length(key) < 4);
  if (brief && key != "may" && key != "mai" && key != "maj") return false;
  if (plain) return found & kMonth;
  return monthNumberOf(foldLower(key)) > 0;
}

bool lineHead(std::string_view text, int64_t pos) {
  size_t p = static_cast<size_t>(std::clamp<int64_t>(pos, 0, static_cast<int64_t>(text.size())));
  size_t nl = text.rfind('\n', p == 0 ? std::string_view::npos : p - 1);
  size_t from = (p == 0 || nl == std::string_view::npos) ? 0 : nl + 1;
  std::string_view s = text.substr(from, p - from);
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.back() == ':') return true;
  // Bullets, quotes and opening marks alone before the word.
  static const std::vector<std::string_view> kMarks = {">", "-", "•", "*",  "«",
                                                       "“", "¡", "¿", "\"", "'"};
  bool changed = true;
  while (!s.empty() && changed) {
    changed = false;
    for (auto m : kMarks) {
      if (s.starts_with(m)) {
        s.remove_prefix(m.size());
        changed = true;
      }
      if (s.ends_with(m)) {
        s.remove_suffix(m.size());
        changed = true;
      }
    }
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1), changed = true;
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1), changed = true;
  }
  return s.empty();
}

bool touchesNumber(std::string_view text, int64_t start, int64_t end) {
  auto sep = [](char c) { return c == ' ' || c == ',' || c == '.' || c == '-' || c == '\t'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const int64_t n = static_cast<int64_t>(text.size());
  int64_t i = end;
  for (int k = 0; k < 3 && i < n && sep(text[i]); ++k) ++i;
  if (i < n && digit(text[i])) return true;
  i = start - 1;
  for (int k = 0; k < 3 && i >= 0 && sep(text[i]); ++k) --i;
  return i >= 0 && i < n && digit(text[i]);
}

std::vector<tinyLine> tinyLines(std::string_view text) {
  std::vector<tinyLine> out;
  std::vector<tinyToken> tokens;
  size_t from = 0;
  while (true) {
    size_t nl = text.find('\n', from);
    size_t to = nl == std::string_view::npos ? text.size() : nl;
    tokens.clear();
    appendTinyTokens(text, from, to, tokens);
    out.push_back(tinyLineOf(from, to, tokens));
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return out;
}

bool unitSkipped(std::string_view unit) {
  static const std::string_view kTrim[] = {",", ".", ";", ":", "!", "¡", "?", "¿"};
  bool changed = true;
  while (!unit.empty() && changed) {
    changed = false;
    for (auto t : kTrim) {
      if (unit.starts_with(t)) unit.remove_prefix(t.size()), changed = true;
      if (unit.ends_with(t)) unit.remove_suffix(t.size()), changed = true;
    }
  }
  std::string key = nfcLower(unit);
  return inSet(tinyClosedWords, key) || inSet(tinyGreetings, key);
}

bool lowerIn(std::string_view word, const std::vector<std::string>& langs) {
  const tinyModel* m = loadTinyModel();
  return m != nullptr && m->lowerIn(word, langs);
}

bool unitCommonWord(std::string_view unit, std::string_view lang,
                    const std::vector<std::string>& langs) {
  const tinyModel* m = loadTinyModel();
  return m != nullptr && m->unitCommonWord(unit, lang, langs);
}

std::pair<bool, bool> unitCaseForms(std::string_view unit, std::string_view lang,
                                    const std::vector<std::string>& langs) {
  const tinyModel* m = loadTinyModel();
  if (m == nullptr) return {false, false};
  return m->unitCaseForms(unit, lang, langs);
}

}  // namespace velisk::lite
