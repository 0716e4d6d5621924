// The name-model recognizer: tokens become scored words, accepted words are
// strung into runs, and each run is trimmed and scored into at most one
// person-name finding. Also the honorific helpers and name regions.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <list>
#include <map>
#include <optional>
#include <utility>

#include "base/utf8.h"
#include "lite/lexicon/langid.h"
#include "lite/lexicon/name_line_memo.h"
#include "lite/lexicon/tiny.h"
#include "lite/lexicon/tiny_hash.h"
#include "lite/lexicon/tiny_sets.h"
#include "lite/lexicon/tiny_text.h"
#include "lite/lexicon/word_form_memo.h"
#include "lite/text/ascii.h"

namespace velisk::lite {
namespace {

bool isBlankByte(char c) { return c == ' ' || c == '\t'; }

// The next character after pos, skipping blanks; 0 at the end.
char32_t nextAfterBlanks(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos >= text.size()) return 0;
  return base::utf8::Decode(text, pos).cp;
}

// A word of a line, with its form and its index among the line's tokens.
struct lineWord : tinyWord {
  wordForm* form = nullptr;
  uint32_t token = 0;
};

// A line's words. Plain words that can never stand in a run are left out.
struct Context {
  std::string_view text;
  std::vector<lineWord> words;
};

// The word sets a form's key is looked up in, as one map to a mask of them:
// one hash per form instead of one per set.
enum SetBit : uint8_t {
  kHonorific = 1,
  kClosedWord = 2,
  kGreeting = 4,
  kParticle = 8,
  kNoble = 16,
  kForeignCommon = 32,
  kInstitution = 64,
  kConjunction = 128
};

uint8_t setsOf(std::string_view key) {
  static const keyMasks masks(keysOf({{&tinyHonorifics, kHonorific},
                                      {&tinyClosedWords, kClosedWord},
                                      {&tinyGreetings, kGreeting},
                                      {&tinyParticles, kParticle},
                                      {&nobleTitles, kNoble},
                                      {&tinyForeignCommon, kForeignCommon},
                                      {&tinyInstitutionWords, kInstitution},
                                      {&tinyConjunctions, kConjunction}}));
  return masks.of(key);
}

// Whether a plain word (tinyToken::plain) may be a particle or a title
// of nobility, by its first letter and length (15 and more read as one):
// false only where it is none of them.
bool mayJoin(std::string_view plain) {
  static const std::array<uint16_t, 26> lengths = [] {
    std::array<uint16_t, 26> m{};
    for (const WordSet* set : {&tinyParticles, &nobleTitles})
      for (std::string_view w : *set)
        if (!w.empty() && w[0] >= 'a' && w[0] <= 'z')
          m[w[0] - 'a'] =
              static_cast<uint16_t>(m[w[0] - 'a'] | 1u << std::min<size_t>(w.size(), 15));
    return m;
  }();
  return lengths[plain[0] - 'a'] >> std::min<size_t>(plain.size(), 15) & 1;
}

// What one word form (the surface text of a word) always gives: its key,
// the word sets it is in, its calendar test and its table bytes. Forms are
// kept in the thread's wordFormMemo across calls; a model built by hand, or
// a form the memo has no room for, is worked out into a scratch form for the
// line. Scores are made from the bytes as wordScore makes them.
class WordMemo {
 public:
  WordMemo(const tinyModel& m, std::string_view lang, const CityList* cities,
           const std::shared_ptr<const void>& citiesOwner)
      : m_(m), cities_(cities != nullptr && *cities ? cities : nullptr) {
    if (m.memoId != 0 && m.words.size() <= wordForm::kTables) {
      memo_ = &wordFormMemo::ofThisThread();
      memo_->begin(m.memoId);
      call_ = memo_->citiesOf(citiesOwner);
    }
    table_ = m.tableOf(lang);
  }

  wordForm& Of(std::string_view surface) {
    if (memo_ != nullptr) {
      if (wordForm* f = memo_->find(surface)) return *f;
    }
    return New(surface);
  }

  static bool Calendar(wordForm& f) {
    if (!(f.flags & wordForm::kCalendarKnown))
      f.flags |= wordForm::kCalendarKnown | (calendarWord(f.key()) ? wordForm::kCalendar : 0);
    return f.flags & wordForm::kCalendar;
  }

  // wordScore of w, whose form is f. The form keeps its last two score
  // fields, each for its table, case flag and city test.
  void Score(tinyWord& w, wordForm& f) {
    bool city = false;
    if (cities_ != nullptr) {
      if (f.cityCall != call_ || call_ == 0) TestCity(f);
      city = f.flags & wordForm::kCity;
    }
    const auto tag = static_cast<uint8_t>((table_ << 2 | (w.midCap ? 2 : 0) | (city ? 1 : 0)) + 1);
    if (f.scoreTags[0] == tag) return tinyModel::applyScore(w, f.scored[0]);
    if (f.scoreTags[1] == tag) return tinyModel::applyScore(w, f.scored[1]);
    Rescore(w, f, tag, city);
  }

  // Scratch forms are for one line.
  void NewLine() { scratch_.clear(); }
  size_t Table() const { return table_; }

 private:
  // The city test of f for this text's answers, and a score not kept for
  // tag. Out of line, as New below: the kept score's path above then needs
  // no frame for them.
  [[gnu::noinline]] void TestCity(wordForm& f) {
    f.flags = static_cast<uint8_t>(f.flags & ~wordForm::kCity);
    if (isCity(*cities_, f.surface())) f.flags |= wordForm::kCity;
    f.cityCall = call_;
  }
  [[gnu::noinline]] void Rescore(tinyWord& w, wordForm& f, uint8_t tag, bool city) {
    f.scored[1] = f.scored[0];
    f.scoreTags[1] = f.scoreTags[0];
    f.scored[0] = m_.scoreOf(m_.formStats(f, table_, w.midCap), city);
    f.scoreTags[0] = tag;
    tinyModel::applyScore(w, f.scored[0]);
  }

  // A form not kept yet. Out of line: the found form's path above builds no
  // key and so needs no frame for one.
  [[gnu::noinline]] wordForm& New(std::string_view surface) {
    // Most keys are of ASCII and Latin-1 letters, lowered into room kept.
    key_.clear();
    if (!appendLatin1Lower(surface, key_)) key_ = nfcLower(surface);
    const std::string_view key = key_;
    wordForm* f = memo_ != nullptr ? memo_->add(surface, key) : nullptr;
    if (f == nullptr) {
      scratchForm& s = scratch_.emplace_back();
      s.bytes.append(surface).append(key);
      f = &s.form;
      f->surfaceLen = static_cast<uint32_t>(surface.size());
      f->keyLen = static_cast<uint32_t>(key.size());
      f->key_ = s.bytes.data() + surface.size();
    }
    f->sets = setsOf(f->key());
    return *f;
  }

  // A form and its surface and key bytes, which stay put in the list.
  struct scratchForm {
    wordForm form;
    std::string bytes;
  };

  const tinyModel& m_;
  const CityList* cities_;
  wordFormMemo* memo_ = nullptr;
  uint32_t call_ = 0;  // the number of this text's city answers; 0: none kept
  size_t table_;
  std::list<scratchForm> scratch_;  // allocates nothing until a form is made
  std::string key_;                 // the key of the form New makes
};

std::string_view between(const Context& c, const tinyWord& a, const tinyWord& b) {
  if (b.start < a.end) return "\x01";  // never one of the separators
  return c.text.substr(static_cast<size_t>(a.end), static_cast<size_t>(b.start - a.end));
}

// Whether between(c, a, b) is " ", "-" or " - ", told by its length first.
bool adjacent(const Context& c, const tinyWord& a, const tinyWord& b) {
  const int64_t gap = b.start - a.end;
  if (gap == 1) {
    const char sep = c.text[static_cast<size_t>(a.end)];
    return sep == ' ' || sep == '-';
  }
  return gap == 3 && c.text.substr(static_cast<size_t>(a.end), 3) == " - ";
}

// The honorifics before a name, as alternatives of the expression below,
// in the syntax honorificEnds reads.
constexpr std::string_view kHonorifics =
    "(?i:sra?\\.?|srta\\.?|dña\\.?|doña|don|d\\.|dª|dra?\\.?|mrs?\\.?|ms\\.?|miss|mx\\.?|mme|mlle|"
    "m\\.|"
    "herrn?|frau|fru|dott\\.?(?:ssa)?|prof\\.?|signora|signor|senhora?|senyora?|monsieur|madame|"
    "sgt\\.?|cpl\\.?|insp\\.?|sehr "
    "geehrter?\\s+(?:herr|frau)|mnr\\.?|mev\\.?|mej\\.?|ds\\.|adv\\.?|"
    "regter)|Me\\.|Sig\\.?\\s?ra|Sigg?\\.|Sig\\.|Det\\.";

const RE2& honorificTailRe() {
  static const RE2 re("(?:^|[^\\p{L}])(?:" + std::string(kHonorifics) + ")\\s+$");
  return re;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// A name found, before it becomes a Finding: a few bytes a name while the
// text is worked through, so the findings are made once, at their count.
struct NameSpan {
  int64_t start = 0;
  int64_t end = 0;
  double score = 0;
};

class RunCloser {
 public:
  RunCloser(const Context& c, std::vector<NameSpan>& out) : c_(c), out_(out) {}

  // Whether a run since the last call asked for an honorific before it,
  // which reads the text before its line.
  bool AskedHonorific() { return std::exchange(asked_, false); }

  // Trims run (the caller empties it after) and keeps its name, if any.
  void Close(std::vector<size_t>& run) {
    if (run.empty()) return;
    auto W = [&](size_t i) -> lineWord& { return const_cast<lineWord&>(c_.words[i]); };
    auto weak = [&](const tinyWord& w) {
      return w.joiner || (!w.carried && w.score <= 0 && (w.text > 0 || w.sentInit));
    };
    bool greetingDropped = false;
    while (run.size() > 1 && W(run.front()).greeting && lineHead(c_.text, W(run.front()).start)) {
      run.erase(run.begin());
      greetingDropped = true;
    }
    while (!run.empty() && W(run.front()).calendar &&
           touchesNumber(c_.text, W(run.front()).start, W(run.front()).end))
      run.erase(run.begin());
    while (!run.empty() && W(run.back()).calendar &&
           touchesNumber(c_.text, W(run.back()).start, W(run.back()).end))
      run.pop_back();
    if (run.empty()) return;
    if (std::all_of(run.begin(), run.end(), [&](size_t i) {
          const tinyWord& w = W(i);
          return w.closed || w.greeting || w.joiner || w.initial;
        }))
      return;
    if (run.size() >= 2) {
      tinyWord& a = W(run[0]);
      const tinyWord& b = W(run[1]);
      if (weak(a) && !a.joiner && a.midCap && a.given >= 200 && b.score >= 2 &&
          b.family > b.given) {
        a.carried = true;
        a.score = 0;
      }
    }
    while (!run.empty() && weak(W(run.front()))) run.erase(run.begin());
    while (!run.empty() && (weak(W(run.back())) || W(run.back()).initial)) run.pop_back();
    if (run.empty()) return;

    int initials = 0, nameWords = 0, lowers = 0, known = 0, foreign = 0;
    double sum = 0;
    for (size_t i : run) {
      const tinyWord& w = W(i);
      if (w.initial) {
        ++initials;
        continue;
      }
      if (!(w.cap || w.lower || w.foreign)) continue;
      if (w.joiner && !(w.cap && nameWords == 0)) continue;
      ++nameWords;
      if (w.lower) ++lowers;
      if (w.given + w.family > 0) ++known;
      if (w.foreign) ++foreign;
      sum += w.score;
    }
    const tinyWord& first = W(run.front());
    const tinyWord& last = W(run.back());
    // Where the honorific before the run starts (-1: none), looked for only
    // where the score asks.
    std::optional<int64_t> honorific;
    const auto h = [&] {
      if (!honorific) {
        honorific = honorificStart(c_.text, first.start);
        asked_ = true;
      }
      return *honorific;
    };
    if (std::any_of(run.begin(), run.end(),
                    [&](size_t i) { return c_.words[i].form->sets & kInstitution; }) &&
        h() < 0)
      return;

    double score = 0;
    int64_t start = first.start;
    if (nameWords > 0 && foreign == nameWords && nameWords <= 4 &&
        (nameWords >= 2 || first.foreignOK || h() >= 0)) {
      score = 0.65;
    } else if (nameWords >= 2 && known >= 1 && sum >= 4) {
      score = 0.8;
    } else if (sum > 0 && h() >= 0) {
      score = 0.7;
      if (!titleOutsideName(c_.text, h())) start = h();
    } else if ((greetingDropped && nameWords == 1 && known == 1 && sum > 0) ||
               (nameWords >= 2 && last.inverted && last.score >= 2)) {
      score = 0.7;
    } else if (initials >= 1 && nameWords == 1 &&
               ((last.family >= 20 && (last.score > -1 || last.family >= 500)) ||
                (last.given + last.family >= 5 && last.score > 1))) {
      score = 0.7;
    } else if (nameWords == 1 && ((lowers == 0 && first.score >= 6) ||
                                  (lowers == 1 && first.score >= 3 && first.given >= 100 &&
                                   first.lowerShare < 0.05))) {
      score = 0.4;
    } else {
      return;
    }
    out_.push_back({start, last.end, score});
  }

 private:
  const Context& c_;
  std::vector<NameSpan>& out_;
  bool asked_ = false;
};

// One step of an honorific as kHonorifics writes it: a character, one in
// "(?i:" (c is its case folding, which every character it matches has), one
// white-space character of RE2's "\s" or a run of them.
struct HonorificUnit {
  enum Kind : uint8_t { kChar, kFold, kBlank, kBlanks };
  Kind kind;
  char32_t c = 0;
};
using HonorificForm = std::vector<HonorificUnit>;

// RE2's "\s": no vertical tab.
bool reSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The forms that the alternatives of p from i on stand for, up to the end
// or a ')' of an enclosing group; fold: inside "(?i:". Reads literals, "\."
// and "\s", "?" after either or a group, "+" after "\s", "|" and the groups
// "(?:" and "(?i:"; false on any other syntax.
bool expandHonorifics(std::string_view p, size_t& i, bool fold, std::vector<HonorificForm>& out) {
  std::vector<HonorificForm> alt = {{}};
  while (i < p.size() && p[i] != ')') {
    if (p[i] == '|') {
      out.insert(out.end(), alt.begin(), alt.end());
      alt = {{}};
      ++i;
      continue;
    }
    std::vector<HonorificForm> atom;
    bool blank = false;
    if (p.substr(i).starts_with("(?:") || p.substr(i).starts_with("(?i:")) {
      const bool inner = fold || p[i + 2] == 'i';
      i += p[i + 2] == ':' ? 3 : 4;
      if (!expandHonorifics(p, i, inner, atom) || i == p.size()) return false;
      ++i;
    } else if (p[i] == '\\') {
      if (i + 1 == p.size() || (p[i + 1] != '.' && p[i + 1] != 's')) return false;
      blank = p[i + 1] == 's';
      atom = {{blank ? HonorificUnit{HonorificUnit::kBlank}
                     : HonorificUnit{HonorificUnit::kChar, '.'}}};
      i += 2;
    } else if (std::string_view("[]{}()*+?^$.").find(p[i]) != std::string_view::npos) {
      return false;
    } else {
      const auto r = base::utf8::Decode(p, i);
      atom = {{fold ? HonorificUnit{HonorificUnit::kFold, foldCase(r.cp)}
                    : HonorificUnit{HonorificUnit::kChar, r.cp}}};
      i += r.len;
    }
    if (i < p.size() && p[i] == '?') {
      atom.emplace_back();
      ++i;
    } else if (i < p.size() && p[i] == '+') {
      if (!blank) return false;
      atom[0][0].kind = HonorificUnit::kBlanks;
      ++i;
    }
    std::vector<HonorificForm> next;
    for (const HonorificForm& a : alt) {
      for (const HonorificForm& b : atom) {
        next.push_back(a);
        next.back().insert(next.back().end(), b.begin(), b.end());
      }
    }
    alt = std::move(next);
  }
  out.insert(out.end(), alt.begin(), alt.end());
  return true;
}

bool isBlankUnit(const HonorificUnit& u) {
  return u.kind == HonorificUnit::kBlank || u.kind == HonorificUnit::kBlanks;
}

// The honorifics of kHonorifics as honorificTailPossible and honorificStart
// read a text. Each form's last run of ASCII letters (lower case, at most
// kLongest of its last letters) and whether a period must follow it,
// written backwards as a trie of letters; runs with characters beyond ASCII
// are not listed: such a text always may. And the forms written backwards
// as a trie, to match a window from its end the way the expression does.
struct HonorificForms {
  static constexpr size_t kLongest = 16;
  bool read = false;  // false: kHonorifics was not understood, any tail may be one
  // A node of the runs' trie: the node of each letter before (0: none), and
  // whether a run starts here (kBare) or one that a period must follow
  // (kDotted). tails[0] is the runs' ends.
  enum : uint8_t { kBare = 1, kDotted = 2 };
  struct Tail {
    std::array<uint16_t, 26> before{};
    uint8_t starts = 0;
  };
  std::vector<Tail> tails = {Tail{}};
  bool byHand = false;  // false: windows are left to the expression
  struct Node {
    std::vector<std::pair<HonorificUnit, uint32_t>> next;  // the unit before, and its node
    bool starts = false;                                   // a form starts here
  };
  std::vector<Node> trie = {Node{}};  // trie[0]: the forms' ends

  void addTail(std::string_view run, bool period) {
    size_t at = 0;
    for (size_t k = run.size(); k-- > 0;) {
      const size_t letter = static_cast<size_t>(run[k] - 'a');
      if (tails[at].before[letter] == 0) {
        tails[at].before[letter] = static_cast<uint16_t>(tails.size());
        tails.emplace_back();
      }
      at = tails[at].before[letter];
    }
    tails[at].starts |= period ? kDotted : kBare;
  }

  void add(const HonorificForm& h) {
    uint32_t at = 0;
    for (size_t u = h.size(); u-- > 0;) {
      uint32_t child = 0;
      for (const auto& [unit, n] : trie[at].next)
        if (unit.kind == h[u].kind && unit.c == h[u].c) child = n;
      if (child == 0) {
        child = static_cast<uint32_t>(trie.size());
        trie[at].next.emplace_back(h[u], child);
        trie.emplace_back();
      }
      at = child;
    }
    trie[at].starts = true;
  }
};

const HonorificForms& honorificForms() {
  static const HonorificForms forms = [] {
    HonorificForms t;
    std::vector<HonorificForm> all;
    size_t i = 0;
    if (!expandHonorifics(kHonorifics, i, false, all) || i != kHonorifics.size()) return t;
    bool byHand = true;
    for (const HonorificForm& h : all) {
      size_t e = h.size();
      const bool period = e > 0 && !isBlankUnit(h[e - 1]) && h[e - 1].c == '.';
      if (period) --e;
      size_t b = e;
      bool letters = true;
      while (b > 0 && !isBlankUnit(h[b - 1]) &&
             (h[b - 1].c >= 0x80 || asciiLetter(static_cast<unsigned char>(h[b - 1].c)))) {
        letters = letters && h[b - 1].c < 0x80;
        --b;
      }
      if (b == e) return t;  // no letter before the blanks
      // A window is matched from its end: a form must end in a character,
      // and a run of blanks follow one. The expression's match is read from
      // its first letter, which must be the form's first character.
      if (isBlankUnit(h[0]) || !(h[0].c >= 0x80 || asciiLetter(static_cast<unsigned char>(h[0].c))))
        byHand = false;
      for (size_t k = 1; k < h.size(); ++k)
        if (h[k].kind == HonorificUnit::kBlanks && isBlankUnit(h[k - 1])) byHand = false;
      t.add(h);
      if (!letters) continue;
      std::string run;
      for (size_t k = e - std::min(e - b, HonorificForms::kLongest); k < e; ++k)
        run.push_back(static_cast<char>(h[k].c | 0x20));
      t.addTail(run, period);
    }
    t.read = true;
    t.byHand = byHand;
    return t;
  }();
  return forms;
}

// The character of w that ends at j (j > 0), or none where the bytes there
// are not one.
std::optional<base::utf8::Rune> runeBefore(std::string_view w, size_t j) {
  const auto c = static_cast<unsigned char>(w[j - 1]);
  if (c < 0x80) return base::utf8::Rune{c, 1};
  const size_t at = base::utf8::CharStartAtOrBefore(w, j - 1);
  const auto r = base::utf8::Decode(w, at);
  if (at + r.len != j || (r.cp == base::utf8::kReplacement && r.len == 1)) return std::nullopt;
  return r;
}

char32_t foldRune(char32_t c) {
  if (c < 0x80) return asciiLetter(static_cast<unsigned char>(c)) ? (c | 0x20) : c;
  return foldCase(c);
}

// Walks the trie of honorificForms backwards through a window: best is the
// leftmost start of a form found, ask whether the expression must tell.
struct HonorificWalk {
  const HonorificForms& forms;
  std::string_view w;
  int64_t best = -1;
  bool ask = false;

  // From node, with the window's text before j still to read.
  void from(uint32_t node, size_t j) {
    const HonorificForms::Node& n = forms.trie[node];
    if (n.starts) {
      const auto before = j > 0 ? runeBefore(w, j) : std::nullopt;
      if (j > 0 && (!before || before->cp >= 0x80)) {
        ask = true;  // the expression's letter class tells
      } else if (j == 0 || !asciiLetter(static_cast<unsigned char>(before->cp))) {
        best = best < 0 ? static_cast<int64_t>(j) : std::min(best, static_cast<int64_t>(j));
      }
    }
    if (j == 0 || n.next.empty() || ask) return;
    const auto r = runeBefore(w, j);
    if (!r) {
      ask = true;
      return;
    }
    const char32_t folded = foldRune(r->cp);
    for (const auto& [unit, child] : n.next) {
      switch (unit.kind) {
        case HonorificUnit::kChar:
          if (r->cp == unit.c) from(child, j - r->len);
          break;
        case HonorificUnit::kFold:
          if (folded == unit.c) from(child, j - r->len);
          break;
        case HonorificUnit::kBlank:
          if (reSpace(r->cp)) from(child, j - 1);
          break;
        case HonorificUnit::kBlanks:
          if (reSpace(r->cp)) {
            size_t k = j - 1;
            while (k > 0 && reSpace(static_cast<unsigned char>(w[k - 1]))) --k;
            from(child, k);
          }
          break;
      }
    }
  }
};

// honorificTailRe's match in a window, as the start of its honorific in
// the window: -1 for none, -2 where the expression must tell (bytes that
// are no character, or a match after a character beyond ASCII, where its
// letter classes decide). A match is the leftmost start of a form that ends
// where the window's last blanks start, at the window's start or after a
// character that is no letter.
int64_t honorificStartIn(const HonorificForms& forms, std::string_view w) {
  size_t e = w.size();
  while (e > 0 && reSpace(static_cast<unsigned char>(w[e - 1]))) --e;
  if (e == w.size() || e == 0) return -1;
  HonorificWalk walk{forms, w};
  walk.from(0, e);
  return walk.ask ? -2 : walk.best;
}

}  // namespace

// The expression ends in blanks after a letter or a period; a tail without
// bytes beyond ASCII must end as one of the tails of honorificForms. Errs
// only towards true.
bool honorificTailPossible(std::string_view text, size_t p) {
  p = std::min(p, text.size());
  size_t e = p;
  while (e > 0 && isSpace(text[e - 1])) --e;
  if (e == p || e == 0) return false;
  const bool period = text[e - 1] == '.';
  if (period) --e;
  size_t b = e;
  bool ascii = true;
  while (b > 0) {
    const auto c = static_cast<unsigned char>(text[b - 1]);
    if (c >= 0x80) {
      ascii = false;
    } else if (!asciiLetter(c)) {
      break;
    }
    --b;
  }
  if (b == e) return false;
  const HonorificForms& forms = honorificForms();
  if (!ascii || !forms.read) return true;
  // The tail's last letters, read backwards through the runs' trie: a run
  // that ends the tail starts where its node says so.
  const size_t stop = e - std::min(e - b, HonorificForms::kLongest);
  for (size_t at = 0, k = e; k > stop; --k) {
    at = forms.tails[at].before[static_cast<size_t>((text[k - 1] | 0x20) - 'a')];
    if (at == 0) return false;
    const uint8_t starts = forms.tails[at].starts;
    if ((starts & HonorificForms::kBare) || (period && (starts & HonorificForms::kDotted)))
      return true;
  }
  return false;
}

namespace {

// The bytes before a name that honorificStart reads it from.
constexpr size_t kHonorificWindow = 24;

}  // namespace

int64_t honorificStart(std::string_view text, int64_t pos, bool quick) {
  size_t p = static_cast<size_t>(std::clamp<int64_t>(pos, 0, static_cast<int64_t>(text.size())));
  while (true) {
    if (p == 0 || !isBlankByte(text[p - 1])) break;
    size_t headEnd = p;
    while (headEnd > 0 && isBlankByte(text[headEnd - 1])) --headEnd;
    static const size_t longestParticle = [] {
      size_t n = 0;
      for (std::string_view p : honorificParticles) n = std::max(n, p.size());
      return n;
    }();
    // A word longer than every particle is read no further than that.
    size_t wordStart = headEnd;
    while (wordStart > 0 && !isBlankByte(text[wordStart - 1]) &&
           headEnd - wordStart <= longestParticle)
      --wordStart;
    if (wordStart == 0 || wordStart == headEnd) break;
    const std::string_view word = text.substr(wordStart, headEnd - wordStart);
    if (word.size() > longestParticle || !inSet(honorificParticles, lowerAscii(word))) break;
    p = wordStart;
  }
  if (quick && !honorificTailPossible(text, p)) return -1;
  size_t from = p > kHonorificWindow ? p - kHonorificWindow : 0;
  from = base::utf8::CharStartAtOrBefore(text, from);
  std::string_view window = text.substr(from, p - from);
  if (const HonorificForms& forms = honorificForms(); quick && forms.byHand) {
    const int64_t at = honorificStartIn(forms, window);
    if (at != -2) return at < 0 ? -1 : static_cast<int64_t>(from) + at;
  }
  re2::StringPiece input(window.data(), window.size());
  re2::StringPiece match;
  if (!honorificTailRe().Match(input, 0, window.size(), RE2::UNANCHORED, &match, 1)) return -1;
  size_t i = static_cast<size_t>(match.data() - window.data());
  while (i < window.size()) {
    auto r = base::utf8::Decode(window, i);
    if (isLetter(r.cp)) break;
    i += r.len;
  }
  return static_cast<int64_t>(from + i);
}

bool titleOutsideName(std::string_view text, int64_t offset) {
  size_t i = static_cast<size_t>(std::max<int64_t>(offset, 0));
  size_t j = i;
  while (j < text.size() &&
         ((text[j] >= 'a' && text[j] <= 'z') || (text[j] >= 'A' && text[j] <= 'Z')))
    ++j;
  return inSet(outsideTitles,
               lowerAscii(text.substr(std::min(i, text.size()), j - std::min(i, j))));
}

namespace {

// A line's buffers, as nameSpans holds them.
struct lineBuffers {
  std::vector<lineWord>& words;
  std::vector<size_t>& run;
  std::vector<tinyToken>& tokens;
};

// Each text would grow a line's buffers anew, which costs a short text as
// much as its words: the thread keeps their room from text to text, lent to
// a call's empty buffers and taken back after it, unless a line of the text
// had more than kKeptTokens tokens. A call within the loan (none is made)
// would start with no room.
class lineRoom {
 public:
  static constexpr size_t kKeptTokens = 1024;

  explicit lineRoom(const lineBuffers& b) : b_(b) { swapWithParked(); }
  ~lineRoom() {
    if (b_.tokens.capacity() > kKeptTokens) return;
    b_.words.clear();
    b_.run.clear();
    b_.tokens.clear();
    swapWithParked();
  }
  lineRoom(const lineRoom&) = delete;
  lineRoom& operator=(const lineRoom&) = delete;

 private:
  void swapWithParked() {
    struct room {
      std::vector<lineWord> words;
      std::vector<size_t> run;
      std::vector<tinyToken> tokens;
    };
    thread_local room parked;
    b_.words.swap(parked.words);
    b_.run.swap(parked.run);
    b_.tokens.swap(parked.tokens);
  }

  lineBuffers b_;
};

// The most bytes before a line that its names read: those of an honorific
// before its first word (kHonorificWindow, and up to three more to a
// character's start) and of a particle word there (the longest is three).
constexpr size_t kLookBack = kHonorificWindow + 8;
// The context bit of a line kept with the bytes before it.
constexpr uint16_t kWithBefore = 1 << 15;

std::vector<NameSpan> nameSpans(const tinyModel& model, std::string_view text,
                                std::string_view lang, const std::vector<std::string>& langs,
                                const CityList* cities,
                                const std::shared_ptr<const void>& citiesOwner, bool quick) {
  const bool enDe = lang.empty() || lang == "eng" || lang == "deu" ||
                    std::find(langs.begin(), langs.end(), "eng") != langs.end() ||
                    std::find(langs.begin(), langs.end(), "deu") != langs.end();
  // Whether the text is mostly Latin: asked only of a word outside the
  // Latin script, so most texts are never counted.
  double latin = -1;
  bool asksText = false;  // whether the line's words asked it
  const auto latinText = [&] {
    asksText = true;
    if (latin < 0) latin = latinShare(text);
    return latin >= 0.6;
  };

  WordMemo memo(model, lang, cities, citiesOwner);
  // A line's names depend on its bytes, the model, the city answers and the
  // context bits below, and, once a run asks for an honorific, on the
  // kLookBack bytes before the line: such a line is kept with them. A line
  // whose words ask the whole text is not kept, nor are city answers
  // without an owner, which may change from call to call.
  const bool hasCities = cities != nullptr && *cities;
  nameLineMemo* const lines =
      model.memoId != 0 && (!hasCities || citiesOwner) ? &nameLineMemo::ofThisThread() : nullptr;
  if (lines != nullptr) lines->begin(model.memoId, hasCities ? citiesOwner : nullptr);
  const auto contextBits = static_cast<uint16_t>(memo.Table() << 4 | (hasCities ? 8 : 0) |
                                                 (enDe ? 4 : 0) | (quick ? 2 : 0));
  Context c;
  c.text = text;
  std::vector<NameSpan> out;
  RunCloser closer(c, out);
  std::vector<size_t> run;
  // No run goes past a line feed, so the words are worked through one line
  // at a time. A run left open at the end of a line still lets a joiner
  // that starts the next line be accepted.
  bool runWasOpen = false;
  std::vector<tinyToken> tokens;
  const lineRoom room({c.words, run, tokens});
  for (size_t from = 0, nl = 0; nl != std::string_view::npos; from = nl + 1) {
    nl = text.find('\n', from);
    const size_t to = nl == std::string_view::npos ? text.size() : nl;
    if (from == to) continue;  // an empty line has no tokens
    // The line's two keys: alone, and with the bytes before it (fewer at
    // the text's start, as their count in the context tells).
    const std::string_view lineBytes = text.substr(from, to - from);
    const size_t back = std::min(from, kLookBack);
    const std::string_view withBefore = text.substr(from - back, to - from + back);
    const auto alone = static_cast<uint16_t>(contextBits | (runWasOpen ? 1 : 0));
    const auto after = static_cast<uint16_t>(alone | kWithBefore | back << 9);
    uint64_t aloneHash = 0, afterHash = 0;
    if (lines != nullptr) {
      aloneHash = nameLineMemo::hashOf(lineBytes, alone);
      const nameLineMemo::found* f = lines->find(lineBytes, alone, aloneHash);
      if (f == nullptr && lines->markedBefore(aloneHash)) {
        afterHash = nameLineMemo::hashAfter(withBefore.substr(0, back), aloneHash, after);
        f = lines->find(withBefore, after, afterHash);
      }
      if (f != nullptr) {
        for (const nameLineMemo::name& n : f->names)
          out.push_back(
              {static_cast<int64_t>(from) + n.start, static_cast<int64_t>(from) + n.end, n.score});
        runWasOpen = f->openAfter;
        continue;
      }
    }
    const size_t firstName = out.size();
    asksText = false;
    const auto keepLine = [&] {
      const bool asked = closer.AskedHonorific();
      if (lines == nullptr || asksText) return;
      if (asked) {
        if (afterHash == 0)
          afterHash = nameLineMemo::hashAfter(withBefore.substr(0, back), aloneHash, after);
        lines->add(withBefore, after, afterHash, runWasOpen);
        lines->markBefore(aloneHash);
      } else {
        lines->add(lineBytes, alone, aloneHash, runWasOpen);
      }
      for (size_t k = firstName; k < out.size(); ++k)
        lines->addName({static_cast<int32_t>(out[k].start - static_cast<int64_t>(from)),
                        static_cast<int32_t>(out[k].end - static_cast<int64_t>(from)),
                        out[k].score});
    };
    tokens.clear();
    appendTinyTokens(text, from, to, tokens);
    if (tokens.empty()) {
      keepLine();
      continue;
    }
    const tinyLine line = tinyLineOf(from, to, tokens);
    c.words.clear();
    c.words.reserve(tokens.size());
    bool acronyms = false;  // whether the line has one, for the pass below
    memo.NewLine();
    const size_t lineTokens = tokens.size();
    for (size_t t = 0; t < lineTokens; ++t) {
      const tinyToken& token = tokens[t];
      const int64_t ts = token.start, te = token.end;
      size_t letters = token.letters;
      std::string_view word(text.data() + ts, static_cast<size_t>(te - ts));
      bool hadPeriod = false;
      int64_t end = te;
      if (word.ends_with('.')) {
        word.remove_suffix(1);
        if (letters-- == 2) {
          hadPeriod = true;
        } else {
          end = te - 1;
        }
      }
      // An elided article ("d'", "L’") before a longer word.
      bool elided = false;
      if (word.size() > 3 && ((word[0] | 0x20) == 'd' || (word[0] | 0x20) == 'l')) {
        const size_t apostrophe = word[1] == '\'' ? 1 : word.substr(1).starts_with("’") ? 3 : 0;
        if (apostrophe != 0) {
          word.remove_prefix(1 + apostrophe);
          letters -= 2;
          elided = true;
        }
      }
      // A plain word that is no particle or title is scored only on a
      // lower-case line, from three letters on, and never joins a run
      // otherwise: it only closes the run before it, so it needs no word.
      if (quick && token.plain && (!line.lowercase || letters < 3) && !word.empty() &&
          word[0] >= 'a' && word[0] <= 'z' && !mayJoin(word)) {
        continue;
      }
      lineWord& w = c.words.emplace_back();
      w.start = ts;
      w.end = end;
      w.token = static_cast<uint32_t>(t);
      const char32_t firstCp = !word.empty() && static_cast<unsigned char>(word[0]) < 0x80
                                   ? static_cast<char32_t>(word[0])
                                   : base::utf8::Decode(word, 0).cp;
      w.cap = isUpperCp(firstCp);
      wordForm& form = memo.Of(word);
      const uint8_t sets = form.sets;
      w.key = form.key();
      if (w.cap && letters == 1) {
        if (hadPeriod) {
          w.initial = true;
        } else {
          char32_t next = nextAfterBlanks(text, static_cast<size_t>(te));
          w.initial = next != 0 && isUpperCp(next) && !(sets & kParticle);
        }
      }
      {
        int64_t i = ts - 1;
        while (i >= 0 && isBlankByte(text[static_cast<size_t>(i)])) --i;
        w.sentInit = i >= 0 && (text[i] == '.' || text[i] == '!' || text[i] == '?');
      }
      if (w.cap && !w.sentInit && !line.caps && !line.heading) {
        const std::string_view before(text.data() + line.start,
                                      static_cast<size_t>(ts - line.start));
        bool opens = true;
        for (size_t i = 0; i < before.size();) {
          if (isBlankByte(before[i]) || before[i] == '-' || before[i] == '*' || before[i] == '>') {
            ++i;
          } else if (before.substr(i).starts_with("•")) {
            i += std::string_view("•").size();
          } else {
            opens = false;
            break;
          }
        }
        w.midCap = opens ? isUpperCp(nextAfterBlanks(text, static_cast<size_t>(te))) : true;
      }
      // Most words are in no set, and a new word is in none.
      if (sets != 0) {
        w.honorific = sets & kHonorific;
        w.closed = enDe && (sets & kClosedWord);
        w.greeting = sets & kGreeting;
        w.joiner = !w.initial && (sets & (kParticle | kNoble));
      }
      // The token's caps fact tells for the word less its period (two
      // letters or more are left), not for one less an article.
      w.acronym = w.cap && !line.caps && (letters == 2 || letters == 3) &&
                  (elided ? upperUnchanged(word) : token.caps);
      acronyms = acronyms || w.acronym;
      // Only a word outside the Latin script needs its script.
      int script = 0;
      if (!isLatin(firstCp) && latinText()) {
        script = scriptOf(firstCp);
        w.foreign = (caselessScript(script) || w.cap) && (!cjkScript(script) || letters <= 4);
      }
      if (!w.honorific && !w.acronym) {
        if (w.foreign && (sets & kForeignCommon)) {
          w.foreign = false;
        } else if (w.foreign) {
          memo.Score(w, form);
          w.score = std::max(w.score, 3.0);
          w.foreignOK = model.foreignAlone(cjkScript(script), caselessScript(script), w);
        } else if (w.initial) {
          w.score = 0.5;
        } else if (w.cap) {
          memo.Score(w, form);
        } else if (line.lowercase && !w.joiner && letters >= 3) {
          memo.Score(w, form);
          w.lower = (w.lowerShare < 0 && w.given + w.family > 0) ||
                    (w.lowerShare >= 0 && w.lowerShare < 0.15);
        }
      }
      // Only a word that may stand in a run is tested for the calendar.
      if (w.cap || w.lower || w.foreign || w.joiner)
        w.calendar = w.closed || (enDe && WordMemo::Calendar(form) && w.given < 1000);
      w.form = &form;
    }

    // Acronyms next to words in capitals are words of a name in capitals.
    for (size_t i = 0; acronyms && i < c.words.size(); ++i) {
      lineWord& w = c.words[i];
      if (!w.acronym) continue;
      const size_t t = w.token;
      auto capsNeighbour = [&](size_t j, bool before) {
        if (!tokens[j].caps) return false;
        int64_t a = before ? tokens[j].end : tokens[t].end;
        int64_t b = before ? tokens[t].start : tokens[j].start;
        if (b < a) return false;
        auto sep = text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
        return sep == " " || sep == "-" || sep == " - ";
      };
      if ((t > 0 && capsNeighbour(t - 1, true)) ||
          (t + 1 < tokens.size() && capsNeighbour(t + 1, false))) {
        w.acronym = false;
        memo.Score(w, *w.form);
      }
    }

    auto& words = c.words;
    const size_t lineWords = words.size();
    for (size_t i = 0; i < lineWords; ++i) {
      lineWord& w = words[i];
      // A word left out before this one closed the run.
      if (!run.empty() && w.token != words[i - 1].token + 1) {
        closer.Close(run);
        run.clear();
      }
      // Without a run, a word that is neither name-like nor a joiner
      // changes nothing. Closing a run changes none of the fields that
      // tell whether w is name-like.
      const bool nameish = w.nameish();
      if (run.empty() && !nameish && !w.joiner) continue;
      bool joined = !run.empty() && adjacent(c, words[run.back()], w);
      // Asked only after a comma, or of a given name that may start a run.
      const auto familyNext = [&] {
        return i + 1 < lineWords && words[i + 1].cap && !words[i + 1].initial &&
               adjacent(c, w, words[i + 1]) && words[i + 1].family > words[i + 1].given;
      };
      const bool givenFirstPair =
          run.size() == 2 && !words[run[0]].joiner && words[run[0]].given > words[run[0]].family;
      if (!joined && !run.empty() && run.size() <= 3 && between(c, words[run.back()], w) == ", " &&
          !familyNext() && !givenFirstPair && words[run.back()].family > 0 && w.given > 0 &&
          nameish) {
        joined = true;
        if (w.given >= 50) {
          words[run.back()].carried = true;
          w.inverted = true;
        }
      }
      if (run.empty() && i > 0 && nameish && w.given >= 50 && !familyNext()) {
        lineWord& p = words[i - 1];
        if (p.cap && p.family >= 20 && between(c, p, w) == ", ") {
          p.carried = true;
          p.score = 0;
          run = {i - 1};
          w.inverted = true;
          joined = true;
        }
      }
      if (joined && nameish && !w.initial && !w.sentInit && !w.joiner) {
        size_t ai = run.front();
        for (size_t k = run.size(); k-- > 0;) {
          if (!words[run[k]].joiner) {
            ai = run[k];
            break;
          }
        }
        const tinyWord& a = words[ai];
        if (a.score >= 2 || a.initial) {
          if (w.given + w.family == 0 && w.text == 0 && (a.given >= 50 || a.initial)) {
            w.score = 1;
          } else if (w.score <= 0 && w.family >= 20) {
            w.carried = true;
            w.score = 0;
          }
        }
      }
      if (joined && (words[run.back()].form->sets & kConjunction) &&
          (w.initial || (w.given >= 50 && w.given > 2 * w.family))) {
        run.pop_back();
        joined = false;
      }
      const bool accepted = (nameish && (w.score > -2.5 || w.initial || w.carried)) ||
                            (w.joiner && (!run.empty() || (w.token == 0 && runWasOpen)));
      // Most words close no run: the call is made for one that is open.
      if ((!joined || !accepted) && !run.empty()) {
        closer.Close(run);
        run.clear();
      }
      if (accepted && (!w.joiner || !run.empty() || w.cap)) run.push_back(i);
    }
    // A word left out at the line's end closed the run.
    runWasOpen = !run.empty() && words.back().token + 1 == tokens.size();
    if (!run.empty()) {
      closer.Close(run);
      run.clear();
    }
    keepLine();
  }
  return out;
}

}  // namespace

std::vector<Finding> tinyModel::recognizeIn(std::string_view text, std::string_view lang,
                                            const std::vector<std::string>& langs,
                                            const CityList* cities,
                                            const std::shared_ptr<const void>& citiesOwner,
                                            bool quick) const {
  // The word memo and line buffers are gone before the findings are made.
  const std::vector<NameSpan> spans =
      nameSpans(*this, text, lang, langs, cities, citiesOwner, quick);
  static const Label kType("NAME"), kSource("tiny:name");  // looked up once
  std::vector<Finding> out(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    Finding& f = out[i];
    f.Type = kType;
    f.Source = kSource;
    f.Start = spans[i].start;
    f.End = spans[i].end;
    f.Text = std::string(
        text.substr(static_cast<size_t>(f.Start), static_cast<size_t>(f.End - f.Start)));
    f.Score = spans[i].score;
  }
  return out;
}

namespace {

struct RegionRow {
  std::string_view lang;
  std::vector<std::pair<std::string_view, std::string_view>> countries;  // country -> locale
};

const std::vector<RegionRow>& regionLocales() {
  static const std::vector<RegionRow> rows = {
      {"es", {{"ES", "es"}, {"MX", "es_MX"}, {"AR", "es_AR"}}},
      {"pt", {{"PT", "pt_PT"}, {"BR", "pt_BR"}}},
      {"en", {{"GB", "en_GB"}, {"US", "en_US"}}},
  };
  return rows;
}

std::string_view langDefaultCountry(std::string_view lang) {
  static const std::pair<std::string_view, std::string_view> kRows[] = {
      {"es", "ES"}, {"pt", "PT"}, {"en", "GB"}, {"fr", "FR"},
      {"de", "DE"}, {"it", "IT"}, {"sv", "SE"}};
  for (auto [l, c] : kRows)
    if (l == lang) return c;
  return {};
}

bool equalFold(std::string_view a, std::string_view b) { return lowerAscii(a) == lowerAscii(b); }

}  // namespace

// Sums logprob per country over the name's words found in the region table;
// the number of words found.
static int regionSums(const tinyModel& m, std::string_view name, std::vector<double>& sums) {
  sums.assign(m.countries.size(), 0);
  int found = 0;
  for (auto [s, e] : tinyTokens(name)) {
    std::string_view tok = name.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
    if (tok.ends_with('.')) tok.remove_suffix(1);
    auto v = m.regions->Get(nfcLower(tok));
    if (!v) continue;
    ++found;
    for (size_t c = 0; c < m.countries.size(); ++c)
      sums[c] += vlbLogprob(static_cast<uint8_t>((*v)[c]));
  }
  return found;
}

std::string tinyModel::nameRegion(std::string_view name, std::string_view locale) const {
  const std::string root = langRoot(locale);
  const RegionRow* row = nullptr;
  for (const auto& r : regionLocales())
    if (r.lang == root) row = &r;
  if (row == nullptr || !regions) return {};
  std::string_view country;
  bool isRegionLocale = false;
  for (auto [c, loc] : row->countries) {
    if (equalFold(loc, locale)) {
      country = c;
      isRegionLocale = true;
    }
  }
  if (country.empty()) country = langDefaultCountry(root);
  if (!(isRegionLocale || locale.find('_') == std::string_view::npos) ||
      country != langDefaultCountry(root))
    return {};
  std::vector<size_t> cands;
  for (size_t i = 0; i < countries.size(); ++i) {
    for (auto [c, loc] : row->countries)
      if (countries[i] == c) cands.push_back(i);
  }
  if (cands.size() < 2) return {};
  std::vector<double> sums;
  if (regionSums(*this, name, sums) == 0) return {};
  double bestIn = -INFINITY, bestOut = -INFINITY;
  for (size_t i = 0; i < countries.size(); ++i) {
    bool in = std::find(cands.begin(), cands.end(), i) != cands.end();
    (in ? bestIn : bestOut) = std::max(in ? bestIn : bestOut, sums[i]);
  }
  if (bestOut > bestIn) return {};
  double total = 0, best = -1;
  size_t bestIdx = cands[0];
  for (size_t i : cands) {
    double prior = countries[i] == country ? 0.5 : 0.5 / static_cast<double>(cands.size() - 1);
    double w = prior * std::exp(sums[i] - bestIn);
    total += w;
    if (w > best) {
      best = w;
      bestIdx = i;
    }
  }
  if (best < 0.6 * total) return {};
  for (auto [c, loc] : row->countries)
    if (countries[bestIdx] == c) return std::string(loc);
  return {};
}

std::string PersonRegion(std::string_view name, std::string_view locale) {
  const tinyModel* m = loadTinyModel();
  return m == nullptr ? std::string() : m->nameRegion(name, locale);
}

}  // namespace velisk::lite
