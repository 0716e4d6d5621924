// Address tokens and the parsers that walk one line's tokens after a street
// start: name runs, house numbers, postcodes, towns, floor and door details,
// neighbourhoods and the postcode-and-town tails. All parsers are pure
// functions over a token list and an index; an index outside the list is
// never "a word", "a number" or anything else, so callers may probe freely.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velisk::lite {

// One token of a line. Offsets are bytes into the whole text.
struct addrTok {
  int s = 0;
  int e = 0;
  std::string_view raw;  // the token in the text, which outlives the tokens
  // raw in lower case; for a word ending in "." the trailing dots are cut.
  // It lives in the token list.
  std::string_view key;
  char kind = 'p';  // 'w' word, 'n' number, 'p' punctuation
  bool dot = false;
  bool upper = false;  // capital(), found once when the token is made

  // A word whose first character is an upper-case letter.
  bool capital() const { return upper; }
};

// The tokens of one line, which also hold their keys. A move keeps the keys
// where they are; a copy could not, so there is none.
class addrToks {
 public:
  addrToks() = default;
  addrToks(addrToks&& o) noexcept { *this = std::move(o); }
  addrToks& operator=(addrToks&& o) noexcept {
    toks_ = std::move(o.toks_);
    keys_ = std::move(o.keys_);
    others_ = std::move(o.others_);
    n_ = std::exchange(o.n_, 0);  // a moved-from list holds no tokens
    return *this;
  }
  addrToks(const addrToks&) = delete;
  addrToks& operator=(const addrToks&) = delete;

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const addrTok& operator[](size_t i) const { return toks_[i]; }
  const addrTok* begin() const { return toks_.data(); }
  const addrTok* end() const { return toks_.data() + n_; }
  void clear() { n_ = 0; }

 private:
  friend void addrTokensInto(std::string_view text, size_t start, size_t end, addrToks& out);
  std::vector<addrTok> toks_;  // the first n_ are the line's; the rest keep their room
  size_t n_ = 0;
  std::vector<char> keys_;           // the keys' bytes; on the heap, so a move keeps them
  std::vector<std::string> others_;  // keys whose lower case takes other bytes
};

// Tokens of text[start, end), offsets relative to the whole text.
addrToks addrTokens(std::string_view text, size_t start, size_t end);
// The same written into out, whose tokens and keys keep their room.
void addrTokensInto(std::string_view text, size_t start, size_t end, addrToks& out);

struct addrRun {
  int end;    // index just after the last counted word (first when none)
  int count;  // number of counted words
};

// The capitalised name run from first, at most 7 tokens long.
addrRun addrNameRun(const addrToks& t, int first);

// 2 to 4 characters written in capitals (USA, EEUU, CDMX).
bool addrAcronym(std::string_view s);

// The index of the house number at or just after i.
std::optional<int> addrNumberAt(const addrToks& t, int i);
// The index of the last token of a postcode starting at i.
std::optional<int> addrPostcodeAt(const addrToks& t, int i);
// The index of the last token of a town starting at i.
std::optional<int> addrTownAt(const addrToks& t, int i);
// Nothing but punctuation follows i (a final capitalised word allowed).
bool addrLineEnds(const addrToks& t, int i);
// The last floor, door or unit detail after last (last when none).
int addrDetailsAfter(const addrToks& t, int last);
// The last token of a neighbourhood after last (last when none).
int addrNeighborhoodAfter(const addrToks& t, int last);
// The last token of a postcode-and-town tail starting at i.
std::optional<int> addrPostcodeTownAfter(const addrToks& t, int i);

struct addrSpan {
  int start;
  int end;
};
// The byte span of a line that holds only a postcode and a town.
std::optional<addrSpan> addrPostcodeLine(const addrToks& t);
bool addrStartsWithPostcode(const addrToks& t);

// What the tokens are cut from, for a walk that needs no tokens: the code
// points beyond ASCII that a word goes on over (letters, marks, ’, º, ª) and
// those a word may open with (letters, º, ª), and the ASCII bytes a token
// may open at (letters, digits and the punctuation marks ,-/()|:;).
bool addrWordGoesOn(char32_t cp);
bool addrWordOpens(char32_t cp);
bool addrAsciiOpensToken(char c);

// Token shapes on raw text.
bool addrFiveDigits(std::string_view s);
bool addrFourDigits(std::string_view s);
bool addrUKOutward(std::string_view s);
bool addrUKInward(std::string_view s);
bool addrTwoCapitals(std::string_view s);

// Word sets of the parsers, matched against key.
bool addrIsConnector(std::string_view key);
bool addrIsNumberWord(std::string_view key);
// cp, cep, c.p: the words a postcode may follow.
bool addrIsPostcodeWord(std::string_view key);

// Helpers for callers: bounds-checked looks at token i.
inline bool addrIs(const addrToks& t, int i, std::string_view raw) {
  return i >= 0 && i < static_cast<int>(t.size()) && t[i].raw == raw;
}
inline bool addrHas(const addrToks& t, int i) { return i >= 0 && i < static_cast<int>(t.size()); }

}  // namespace velisk::lite
