#include "lite/recognizers/za_address.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "base/utf8.h"
#include "lite/core/context_window.h"
#include "lite/recognizers/ascii_lower.h"
#include "lite/recognizers/key_outline.h"
#include "lite/recognizers/key_set.h"
#include "lite/recognizers/stages.h"
#include "lite/text/ascii.h"
#include "lite/text/runes.h"
#include "lite/text/short_bytes.h"

namespace velisk::lite {

namespace {

// Provinces, cities and suburbs, lower-cased into kPlaces.
constexpr std::string_view kPlaceList =
    "Gauteng|Western Cape|Eastern Cape|Northern Cape|KwaZulu-Natal|KZN|Free State|Limpopo|"
    "Mpumalanga|North West|Wes-Kaap|Oos-Kaap|Noord-Kaap|Vrystaat|Noordwes|Johannesburg|"
    "Cape Town|Kaapstad|Durban|Pretoria|Tshwane|Soweto|Sandton|Centurion|Midrand|Randburg|"
    "Roodepoort|Germiston|Benoni|Boksburg|Brakpan|Springs|Kempton Park|Alberton|Edenvale|"
    "Bedfordview|Tembisa|Vereeniging|Vanderbijlpark|Krugersdorp|Fourways|Gqeberha|"
    "Port Elizabeth|East London|Oos-Londen|Mthatha|Makhanda|Grahamstown|Bloemfontein|Welkom|"
    "Kimberley|Upington|Springbok|Polokwane|Tzaneen|Thohoyandou|Mbombela|Nelspruit|eMalahleni|"
    "Witbank|Middelburg|Secunda|Rustenburg|Mahikeng|Mafikeng|Potchefstroom|Klerksdorp|"
    "Pietermaritzburg|Umhlanga|Umhlanga Rocks|Ballito|Pinetown|Westville|Richards Bay|"
    "Newcastle|Stellenbosch|Paarl|Franschhoek|Worcester|Somerset West|Strand|Gordon's Bay|"
    "Hermanus|George|Knysna|Mossel Bay|Mosselbaai|Oudtshoorn|Plettenberg Bay|Bellville|Parow|"
    "Goodwood|Milnerton|Durbanville|Brackenfell|Kuils River|Kuilsrivier|Fish Hoek|Simon's Town|"
    "Hout Bay|Malmesbury|Saldanha|Vredenburg|Swellendam|Beaufort West|Graaff-Reinet|Queenstown|"
    "Komani|King William's Town|Qonce|Jeffreys Bay|Khayelitsha|Mitchells Plain|Ekurhuleni|"
    "eThekwini|Rosebank|Parktown|Melville|Braamfontein|Houghton|Northcliff|Greenside|"
    "Orlando West|Bryanston|Sandown|Ferndale|Florida|Halfway House|Primrose|Rynfield|Parkrand|"
    "Birchleigh|Three Rivers|Monument|Hatfield|Arcadia|Brooklyn|Lynnwood|Menlo Park|Waterkloof|"
    "Sunnyside|Montana|Silverton|Lyttelton|Gardens|Sea Point|Green Point|Observatory|"
    "Rondebosch|Claremont|Newlands|Constantia|Woodstock|Wynberg|Muizenberg|Tamboerskloof|"
    "Table View|Oakdale|Vierlanden|Mostertsdrift|Dalsig|Courtrai|Heatherlands|Morningside|"
    "Berea|Glenwood|Musgrave|Durban North|Durban-Noord|Chatsworth|Umlazi|La Lucia|"
    "Westville Central|Pinetown Central|Scottsville|Hayfields|Salt Rock|Meerensee|Summerstrand|"
    "Walmer|Newton Park|Vincent|Nahoon|Southernwood|Somerset Heights|Westdene|Brandwag|"
    "Universitas|Flamingo Park|Bendor|Fauna Park|Shayandima|Sonheuwel|West Acres|Del Judor|"
    "Belgravia|Keidebees|Cashan|Golfview|Die Bult|City Centre|Cape Town City Centre|Camps Bay|"
    "Kenilworth|Plumstead|Tokai|Bergvliet|Pinelands|Bishopscourt|Illovo|Morningside Manor|"
    "Sunninghill|Rivonia|Randpark Ridge|Linden|Emmarentia|Auckland Park|Killarney|Saxonwold|"
    "Dunkeld|Hyde Park|Craighall|Waverley|Lonehill|Woodmead|Kyalami|Brooklyn|Garsfontein|"
    "Moreleta Park|Faerie Glen|Menlyn|Groenkloof|Muckleneuk|Sinoville|Wonderboom|"
    "Umhlanga Ridge|Musgrave|Overport|Essenwood|Kloof|Hillcrest|Gillitts|Amanzimtoti|Welgemoed|"
    "Plattekloof|Tygervalley|Bloubergstrand|Big Bay|Sonstraal|Uniepark|Karindal|"
    "Onder-Papegaaiberg|Brackenfell Suid|Welgedacht";

const std::unordered_set<std::string>& Places() {
  static const auto* set = [] {
    auto* s = new std::unordered_set<std::string>;
    std::string_view rest = kPlaceList;
    while (!rest.empty()) {
      size_t bar = rest.find('|');
      s->insert(runes::Lower(rest.substr(0, bar)));
      rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
    return s;
  }();
  return *set;
}

constexpr std::string_view kProvinceList[] = {
    "gauteng",    "western cape", "eastern cape", "northern cape", "kwazulu-natal",
    "free state", "limpopo",      "mpumalanga",   "north west",    "wes-kaap",
    "oos-kaap",   "noord-kaap",   "vrystaat",     "noordwes",
};
const KeySet kProvinces({kProvinceList});
// Lowering takes no fewer bytes to an ASCII word (only the Kelvin sign and
// U+0130 lower to ASCII, from more bytes), so a shorter word is no province.
constexpr size_t kShortestProvince =
    std::ranges::min(kProvinceList, {}, &std::string_view::size).size();
// Turns most names away as written, before they are lowered.
const KeyOutline kProvinceOutline({kProvinceList});

// Words that mark a street name by themselves.
constexpr std::string_view kStreetWordList[] = {
    "street", "road",     "rd",   "avenue", "ave",    "drive", "boulevard",
    "blvd",   "crescent", "cres", "rylaan", "straat", "laan",  "singel",
};
const KeySet kStreetWords({kStreetWordList});
const KeyOutline kStreetWordOutline({kStreetWordList});

// Words that mark a street name only after a house number.
constexpr std::string_view kHouseNumberStreetWordList[] = {
    "lane", "ln",    "close", "way",  "court", "ct",     "place",   "terrace", "gardens", "grove",
    "hill", "park",  "row",   "walk", "mews",  "parade", "highway", "parkway", "circle",  "trail",
    "rise", "green", "gate",  "view", "wharf", "quay",   "square",  "st",      "weg",
};
const KeySet kHouseNumberStreetWords({kHouseNumberStreetWordList});
// Turns most words after a name away as written, before they are lowered.
const KeyOutline kNextWordOutline({kStreetWordList, kHouseNumberStreetWordList});

constexpr std::string_view kStreetSuffixes[] = {"straat", "rylaan", "laan", "singel"};

// The last bytes of kStreetSuffixes and the size of the shortest, by which
// most words are turned away before they are compared with each.
constexpr auto kSuffixLastBytes = [] {
  std::array<bool, 256> t{};
  for (std::string_view s : kStreetSuffixes) t[static_cast<unsigned char>(s.back())] = true;
  return t;
}();
// The same asked of a word as written, before it is lowered.
const Endings kSuffixEndings = {kStreetSuffixes[0], kStreetSuffixes[1], kStreetSuffixes[2],
                                kStreetSuffixes[3]};
constexpr size_t kShortestSuffix =
    std::ranges::min(kStreetSuffixes, {}, &std::string_view::size).size();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ^X\d{1,5}$
bool LetteredBox(std::string_view s) {
  if (s.size() < 2 || s.size() > 6 || s[0] != 'X') return false;
  for (char c : s.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

std::string_view CutDot(std::string_view s) {
  if (s.ends_with('.')) s.remove_suffix(1);
  return s;
}

bool IsCapital(const addrToks& t, int i) { return addrHas(t, i) && t[i].capital(); }

}  // namespace

std::optional<addrRange> addrBoxOrFarmAt(const addrToks& t, int n) {
  if (!IsCapital(t, n)) return std::nullopt;
  const std::string_view k = t[n].key;
  if (k[0] != 'p') return std::nullopt;  // none of kAddrBoxOrFarmWords
  int a;
  if (k == "po" || k == "p.o") {
    if (!addrHas(t, n + 1) || t[n + 1].key != "box") return std::nullopt;
    a = n + 2;
  } else if (k == "posbus" || k == "privaatsak") {
    a = n + 1;
  } else if (k == "private") {
    if (!addrHas(t, n + 1) || t[n + 1].key != "bag") return std::nullopt;
    a = n + 2;
  } else if (k == "plaas") {
    return addrFarmAt(t, n);
  } else {
    return std::nullopt;
  }
  if (!addrHas(t, a)) return std::nullopt;
  if (t[a].kind == 'n' && t[a].raw.size() <= 6) return addrRange{n, a};
  if (t[a].kind == 'w' && LetteredBox(t[a].raw)) return addrRange{n, a};
  if (t[a].raw == "X" && addrHas(t, a + 1) && t[a + 1].kind == 'n' && t[a + 1].raw.size() <= 5 &&
      t[a + 1].s <= t[a].e + 1) {
    return addrRange{n, a + 1};  // Private Bag X 12345
  }
  return std::nullopt;
}

std::optional<addrRange> addrFarmAt(const addrToks& t, int n) {
  addrRun run = addrPlaceRun(t, n + 1);
  if (run.count < 1 || run.count > 3) return std::nullopt;
  int b = run.end - 1;
  if (!t[b].dot) {
    if (auto f = addrNumberAt(t, run.end); f && t[*f].kind == 'n') b = *f;  // farm number
  }
  int k = addrIs(t, b + 1, ",") ? b + 2 : b + 1;
  if (!t[b].dot && addrHas(t, k + 1) && t[k].capital() &&
      (t[k].key == "distrik" || t[k].key == "district")) {
    addrRun district = addrPlaceRun(t, k + 1);
    if (district.count >= 1) b = district.end - 1;
  }
  return addrRange{n, b};
}

addrRun addrPlaceRun(const addrToks& t, int first) {
  addrRun run = addrNameRun(t, first);
  for (int j = first; j < run.end; ++j) {
    if (t[j].kind == 'w' && t[j].dot && runes::Count(t[j].key) > 3) {
      int count = 0;
      for (int q = first; q <= j; ++q) count += t[q].capital() ? 1 : 0;
      return addrRun{j + 1, count};
    }
  }
  return run;
}

std::optional<addrPlaces> addrPlacesAfter(std::string_view text, const addrToks& t, int i) {
  int places = 0;
  int knownEnd = -1;
  bool allKnown = true;
  int lastPlace = -1;
  for (int round = 0; round < 4; ++round) {
    if (!addrIs(t, i, ",") || !addrHas(t, i + 1) || t[i + 1].s == t[i].e) break;
    if (i >= 1) {
      std::string_view gap = text.substr(t[i - 1].e, t[i].s - t[i - 1].e);
      if (gap.find_first_not_of(' ') != std::string_view::npos) break;
    }
    addrRun run = addrPlaceRun(t, i + 1);
    if (run.count < 1 || run.count > 4) break;
    lastPlace = run.end - 1;
    ++places;
    if (allKnown) {
      std::string_view name = CutDot(text.substr(t[i + 1].s, t[lastPlace].e - t[i + 1].s));
      if (Places().contains(runes::Lower(name))) {
        knownEnd = lastPlace;
      } else {
        allKnown = false;
      }
    }
    i = run.end;
    if (t[lastPlace].dot) break;
  }
  if (places >= 1 && !t[lastPlace].dot) {
    int L = lastPlace;
    bool commaForm = addrIs(t, L + 1, ",") && t[L + 1].s == t[L].e && addrHas(t, L + 2) &&
                     static_cast<size_t>(t[L + 1].e) < text.size() &&
                     (text[t[L + 1].e] == ' ' || text[t[L + 1].e] == '\t');
    int j = commaForm ? L + 2 : L + 1;
    if (auto p = addrPostcodeAt(t, j)) {
      bool accept = !addrFourDigits(t[j].raw) ||
                    (addrPostcodeEnds(t, *p) && (commaForm || places >= 2 || allKnown));
      if (accept) return addrPlaces{*p, true};
    }
  }
  if (knownEnd >= 0) return addrPlaces{knownEnd, false};
  return std::nullopt;
}

bool addrPostcodeEnds(const addrToks& t, int p) {
  int n = static_cast<int>(t.size());
  return p == n - 1 || (addrHas(t, p + 1) && (t[p + 1].kind == 'p' || t[p + 1].capital()));
}

bool startsUpperLetter(std::string_view text) {
  if (text.empty()) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  return c < 0x80 ? c >= 'A' && c <= 'Z' : runes::StartsUpper(text);
}

namespace {

// runes::IsLetter (or runes::IsSpace) of the code point at i, and its
// length; ASCII without a look-up.
struct Char {
  bool is;
  size_t len;
};

inline Char LetterAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {(c | 0x20) >= 'a' && (c | 0x20) <= 'z', 1};
  const auto r = base::utf8::Decode(s, i);
  return {runes::IsLetter(r.cp), r.len};
}

inline Char SpaceAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c == ' ' || (c >= '\t' && c <= '\r'), 1};
  const auto r = base::utf8::Decode(s, i);
  return {runes::IsSpace(r.cp), r.len};
}

std::string_view TrimSpace(std::string_view s) {
  // Ends that are ASCII and no white space are read from a table.
  if (s.empty()) return s;
  const auto a = static_cast<unsigned char>(s[0]), z = static_cast<unsigned char>(s.back());
  if ((a | z) < 0x80 && !kAsciiSpaces[a] && !kAsciiSpaces[z]) return s;
  return runes::TrimSpace(s);
}

}  // namespace

std::string_view nextWord(std::string_view text, size_t pos) {
  if (pos >= text.size() || (text[pos] != ' ' && text[pos] != '\t')) return {};
  size_t i = pos + 1;
  while (i < text.size()) {
    const Char c = LetterAt(text, i);
    if (!c.is && text[i] != '.' && text[i] != '-') break;
    i += c.len;
  }
  return text.substr(pos + 1, i - pos - 1);
}

std::string_view prevWord(std::string_view text, size_t pos) {
  if (pos == 0 || pos > text.size() || text[pos - 1] != ' ') return {};
  size_t end = pos - 1, i = end;
  while (i > 0) {
    if (const auto c = static_cast<unsigned char>(text[i - 1]); c < 0x80) {
      if ((c | 0x20) < 'a' || (c | 0x20) > 'z') break;
      --i;
      continue;
    }
    auto r = base::utf8::DecodeLast(text, i);
    if (!runes::IsLetter(r.cp)) break;
    i -= r.len;
  }
  return text.substr(i, end - i);
}

bool houseNumberBefore(std::string_view text, size_t pos) {
  if (pos == 0 || pos > text.size() || text[pos - 1] != ' ') return false;
  size_t q = pos - 1;
  if (q > 0) {
    auto r = base::utf8::DecodeLast(text, q);
    if (runes::IsLetter(r.cp) && q >= r.len + 1 && IsDigit(text[q - r.len - 1])) q -= r.len;  // 12a
  }
  size_t b = q;
  while (b > 0 && IsDigit(text[b - 1]) && q - b < 5) --b;
  size_t digits = q - b;
  if (digits < 1 || digits > 4) return false;
  if (digits == 4 && (text.substr(b, 2) == "19" || text.substr(b, 2) == "20")) return false;
  return b == 0 || text[b - 1] == '\n' || text[b - 1] == ' ' || text[b - 1] == ',' ||
         text[b - 1] == '\t';
}

namespace {

// Short ASCII words are lowered into a buffer on the stack.
constexpr size_t kShortWord = 48;

// lowerView(s, buf), written into out when s is short ASCII; most words
// and names asked are of 16 bytes at most, lowered in two loads.
std::string_view LowerShort(std::string_view s, char (&out)[kShortWord], std::string& buf) {
  const bool ascii =
      s.size() <= 16 ? lowerAsciiShort(s, out) : s.size() <= kShortWord && lowerAsciiBytes(s, out);
  if (ascii) return {out, s.size()};
  return lowerView(s, buf);
}

// prevWord(text, pos) == "Plaas", without walking back over the word.
bool PlaasBefore(std::string_view text, size_t pos) {
  constexpr std::string_view kWord = "Plaas ";
  if (pos < kWord.size() || pos > text.size() || text[pos - kWord.size()] != kWord[0] ||
      text.substr(pos - kWord.size(), kWord.size()) != kWord) {
    return false;
  }
  const size_t b = pos - kWord.size();
  if (b == 0) return true;
  if (const auto c = static_cast<unsigned char>(text[b - 1]); c < 0x80) {
    return (c | 0x20) < 'a' || (c | 0x20) > 'z';
  }
  return !runes::IsLetter(base::utf8::DecodeLast(text, b).cp);
}

// The bytes of w that are ASCII white space or beyond ASCII, each marked by
// its top bit.
uint64_t SpaceOrHighBytes(uint64_t w) {
  constexpr uint64_t kTop = kEachByte * 0x80;
  const uint64_t low7 = w & (kEachByte * 0x7F);
  const uint64_t blank = low7 ^ (kEachByte * ' ');
  const uint64_t blanks = ~((blank + kEachByte * 0x7F) | blank) & kTop;
  const uint64_t controls =
      (low7 + kEachByte * (0x80 - '\t')) & ~(low7 + kEachByte * (0x80 - '\r' - 1)) & kTop;
  return (w & kTop) | blanks | controls;
}

bool StreetName(std::string_view text, size_t start, size_t end, std::string& buf) {
  const std::string_view t = TrimSpace(text.substr(start, end - start));
  // Where t's last word starts: t is trimmed, so it has two words or more
  // exactly when it holds white space, and its last word follows the last
  // of it. An ASCII blank with only ASCII after it is the last; past a byte
  // beyond ASCII, the white space is read by characters.
  size_t last = t.size();
  // Eight bytes at a time, read from the text before t too where it has
  // them; the bytes before t are not asked.
  const size_t before = static_cast<size_t>(t.data() - text.data());
  while (last > 0 && last + before >= 8) {
    uint64_t bytes = loadBytes64(t.data() + last - 8);
    if constexpr (std::endian::native == std::endian::big) bytes = std::byteswap(bytes);
    uint64_t stop = SpaceOrHighBytes(bytes);
    if (last < 8) stop &= ~uint64_t{0} << (8 * (8 - last));
    if (stop != 0) {
      last -= static_cast<size_t>(std::countl_zero(stop)) / 8;
      break;
    }
    last = last < 8 ? 0 : last - 8;
  }
  // Near the text's start, byte by byte; nothing is left after a byte found.
  while (last > 0 && kAsciiWordBytes[static_cast<unsigned char>(t[last - 1])]) --last;
  bool spaced = last > 0;
  if (last > 0 && static_cast<unsigned char>(t[last - 1]) >= 0x80) {
    last = 0, spaced = false;
    for (size_t i = 0; i < t.size();) {
      const Char c = SpaceAt(t, i);
      i += c.len;
      if (c.is) {
        spaced = true;
        last = i;
      }
    }
  }
  char low[kShortWord];
  if (t.size() >= kShortestProvince && kProvinceOutline.mayHold(t) &&
      kProvinces.contains(LowerShort(t, low, buf))) {
    return true;
  }
  if (t.empty()) return false;
  const std::string_view w = t.substr(last);
  // The word is lowered only when it may be a street word or end in a
  // suffix as written.
  if (startsUpperLetter(w) &&
      ((spaced && kStreetWordOutline.mayHold(CutDot(w))) || kSuffixEndings.mayEndAsWritten(w))) {
    const std::string_view lw = LowerShort(w, low, buf);
    if (spaced && kStreetWords.contains(CutDot(lw))) return true;
    // The word has three characters more than an ASCII suffix, so three
    // bytes more at least.
    if (lw.size() >= kShortestSuffix + 3 &&
        kSuffixLastBytes[static_cast<unsigned char>(lw.back())]) {
      for (auto suffix : kStreetSuffixes) {
        if (lw.size() >= suffix.size() + 3 && lw.ends_with(suffix) &&
            runes::Count(lw) >= runes::Count(suffix) + 3) {
          return true;
        }
      }
    }
  }
  // The next word counts only when it starts upper-case, which its first
  // character tells before the word is walked.
  if (end + 1 < text.size() && (text[end] == ' ' || text[end] == '\t') &&
      startsUpperLetter(text.substr(end + 1))) {
    if (const std::string_view x = nextWord(text, end); kNextWordOutline.mayHold(CutDot(x))) {
      const std::string_view key = CutDot(LowerShort(x, low, buf));
      if (kStreetWords.contains(key)) return true;
      if (kHouseNumberStreetWords.contains(key) && houseNumberBefore(text, start)) return true;
    }
  }
  return PlaasBefore(text, start);
}

}  // namespace

bool streetName(std::string_view text, size_t start, size_t end) {
  std::string buf;
  return StreetName(text, start, end, buf);
}

void dropStreetNames(std::string_view text, std::vector<Finding>& findings) {
  static const Label kName = "NAME";
  std::string buf;  // lower-case words, its room kept from finding to finding
  std::erase_if(findings, [&](const Finding& f) {
    return f.Type == kName && f.Start >= 0 && f.Start < f.End &&
           f.End <= static_cast<int64_t>(text.size()) &&
           StreetName(text, static_cast<size_t>(f.Start), static_cast<size_t>(f.End), buf);
  });
}

}  // namespace velisk::lite
