#include "lite/lexicon/gazetteer.h"

#include "lite/text/normalizer.h"

#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "base/file.h"
#include "base/log.h"
#include "base/utf8.h"
#include "lite/core/context_window.h"
#include "lite/lexicon/month_names.h"
#include "lite/lexicon/tiny_hash.h"
#include "lite/lexicon/tinydata.h"
#include "lite/text/ascii.h"
#include "lite/text/byte_masks.h"
#include "lite/text/fold.h"
#include "lite/text/short_bytes.h"

namespace velisk::lite {

const base::Error ErrGazetteerPackNotPresent =
    base::Error::Fixed("lite: gazetteer pack not present");

const std::unordered_set<std::string>& nameParticles() {
  static const std::unordered_set<std::string> p = {"de",  "del", "la", "los",   "las", "da",
                                                    "das", "dos", "di", "della", "van", "von",
                                                    "der", "le",  "du", "mac",   "mc",  "o'"};
  return p;
}

namespace {

// NFC form of s, or s itself when ICU cannot tell it.
std::string NFC(std::string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = NFCNormalizer();
  if (n == nullptr) return std::string(s);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  if (n->isNormalized(u, err) && U_SUCCESS(err)) return std::string(s);
  err = U_ZERO_ERROR;
  icu::UnicodeString out = n->normalize(u, err);
  if (U_FAILURE(err)) return std::string(s);
  std::string r;
  out.toUTF8String(r);
  return r;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The rank a trimmed field holds (leading blanks are not skipped): a decimal
// number with an optional sign, read as strtoll reads a C string (up to a
// zero byte; past the range, the nearest bound), or 0 when anything else
// follows it.
int64_t Rank(std::string_view field) {
  field = field.substr(0, field.find('\0'));
  const bool negative = !field.empty() && field[0] == '-';
  if (!field.empty() && (field[0] == '-' || field[0] == '+')) field.remove_prefix(1);
  if (field.empty()) return 0;
  // Eighteen digits and fewer fit as they are.
  if (field.size() <= 18) {
    int64_t v = 0;
    for (char c : field) {
      if (!isDigit(c)) return 0;
      v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Accumulated negatively, so that the lowest value fits too.
  int64_t v = 0;
  bool over = false;
  for (char c : field) {
    if (!isDigit(c)) return 0;
    const int digit = c - '0';
    if (v < (std::numeric_limits<int64_t>::min() + digit) / 10) over = true;
    if (!over) v = v * 10 - digit;
  }
  if (over) return negative ? std::numeric_limits<int64_t>::min() : kMax;
  if (negative) return v;
  return v == std::numeric_limits<int64_t>::min() ? kMax : -v;
}

constexpr size_t kMaxLine = 1 << 20;

// The first line feed from pos on (text.size() when there is none), and
// into tabs the first three tabs before it (text.size() for those missing):
// sixteen bytes looked at a time.
size_t lineFrom(std::string_view text, size_t pos, size_t (&tabs)[3]) {
  std::fill(std::begin(tabs), std::end(tabs), text.size());
  size_t found = 0, at = pos;
#ifdef __SSE2__
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const auto nl =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    auto tab = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    if (nl != 0) tab &= (1u << std::countr_zero(nl)) - 1;  // the tabs before it
    for (; tab != 0 && found < std::size(tabs); tab &= tab - 1)
      tabs[found++] = at + static_cast<size_t>(std::countr_zero(tab));
    if (nl != 0) return at + static_cast<size_t>(std::countr_zero(nl));
  }
#endif
  for (; at < text.size(); ++at) {
    if (text[at] == '\n') return at;
    if (text[at] == '\t' && found < std::size(tabs)) tabs[found++] = at;
  }
  return text.size();
}

// Splits text into lines, adding each; fails on a line over 1 MiB. Returns
// the bytes consumed (a final partial line is kept for the next call).
base::Result<size_t> AddLines(std::string_view text, bool final, gazGroup& group) {
  size_t pos = 0;
  for (;;) {
    size_t tabs[3];
    const size_t nl = lineFrom(text, pos, tabs);
    if (nl == text.size()) {
      if (text.size() - pos > kMaxLine) return base::Fail("line too long");
      if (!final || pos == text.size()) return pos;
    }
    if (nl - pos > kMaxLine) return base::Fail("line too long");
    // A field runs to the next tab or the line's end, trimmed (of the
    // returns before the line feed too); past the last tab, the fields are
    // empty.
    const auto field = [&](size_t from, size_t tab) {
      return from > nl ? std::string_view() : Trim(text.substr(from, std::min(tab, nl) - from));
    };
    const std::string_view term = field(pos, tabs[0]);
    if (!term.empty()) {
      group.add(term, std::string(field(tabs[1] + 1, tabs[2])), Rank(field(tabs[0] + 1, tabs[1])));
    }
    pos = nl + 1;
    if (pos >= text.size()) return text.size();
  }
}

// Inflates gzip data strictly (data that is not gzip is an error), adding
// its lines as they come.
// Pack lines hold about this many bytes or more: room for the terms of a
// file is made from its size.
constexpr size_t kLineBytes = 12;

base::Status AddGzipLines(std::string_view data, gazGroup& group) {
  if (data.empty()) return base::Fail("gzip: empty file");
  if (data.size() >= 18) {
    // The trailer's last four bytes: the inflated size, modulo 2^32.
    const auto b = [&](size_t i) {
      return static_cast<size_t>(static_cast<uint8_t>(data[data.size() - 4 + i]));
    };
    group.reserve((b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24) / kLineBytes);
  }
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return base::Fail("gzip: init failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string pending;
  char outbuf[65536];
  int rc = Z_OK;
  base::Status st = base::Ok();
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(outbuf);
    zs.avail_out = sizeof outbuf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      st = base::Failf(
          "gzip: {}",
          zs.msg ? zs.msg : (rc == Z_BUF_ERROR ? "unexpected end of data" : "invalid data"));
      break;
    }
    pending.append(outbuf, sizeof outbuf - zs.avail_out);
    auto used = AddLines(pending, false, group);
    if (!used) {
      st = base::Fail(used.error());
      break;
    }
    pending.erase(0, *used);
  }
  inflateEnd(&zs);
  if (!st) return st;
  auto used = AddLines(pending, true, group);
  if (!used) return base::Fail(used.error());
  return base::Ok();
}

struct PackGroup {
  const char* prefix;
  gazGroup Gazetteers::*group;
};
constexpr PackGroup kPackGroups[] = {{"names_given_", &Gazetteers::given},
                                     {"names_surname_", &Gazetteers::surname},
                                     {"cities_", &Gazetteers::cities},
                                     {"institutions_", &Gazetteers::institutions}};

enum GroupIndex { kGiven, kSurname, kCities, kInstitutions };  // as in kPackGroups

// The index in kPackGroups of the group a pack file feeds, or -1 for a
// file that is not part of a pack.
int GroupOf(std::string_view name) {
  if (name.ends_with(".part")) return -1;  // a download still in progress
  for (size_t i = 0; i < std::size(kPackGroups); ++i) {
    if (name.starts_with(kPackGroups[i].prefix)) return static_cast<int>(i);
  }
  return -1;
}

// Calls load(i, group) for each pack file names[i] with the group it feeds,
// the files of one group in the order given and the groups at once, each on
// a thread of its own (they share nothing). Returns how many calls loaded.
int loadByGroup(Gazetteers& g, const std::vector<std::string_view>& names,
                const std::function<bool(size_t, gazGroup&)>& load) {
  std::array<std::vector<size_t>, std::size(kPackGroups)> files;
  for (size_t i = 0; i < names.size(); ++i) {
    if (const int group = GroupOf(names[i]); group >= 0) files[group].push_back(i);
  }
  std::vector<std::future<int>> loaded;
  for (size_t k = 0; k < files.size(); ++k) {
    if (files[k].empty()) continue;
    gazGroup& group = g.*kPackGroups[k].group;
    // Run inline when no thread can be had.
    loaded.push_back(
        std::async(std::launch::async | std::launch::deferred, [&load, &ids = files[k], &group] {
          int n = 0;
          for (size_t i : ids) n += load(i, group) ? 1 : 0;
          return n;
        }));
  }
  int n = 0;
  for (auto& f : loaded) n += f.get();
  return n;
}

const RE2& Compiled(const char* p) { return *new RE2(p); }

}  // namespace

// The table grows once more than five slots in eight would be used.
void gazGroup::reserve(size_t n) {
  if (const size_t slots = std::bit_ceil((terms_.size() + n) * 8 / 5 + 1); slots > slots_.size())
    rehash(slots);
  terms_.reserve(terms_.size() + n);
}

void gazGroup::rehash(size_t slots) {
  slots_.assign(slots, 0);
  for (size_t i = 0; i < terms_.size(); ++i) {
    const uint64_t h = tinyHash(terms_[i]);
    slots_[slotOf(terms_[i], h)] = (h & ~uint64_t{0xFFFFFFFF}) | (i + 1);
  }
}

size_t gazGroup::slotOf(std::string_view term, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t s = slots_[i];
    if (s == 0 || ((s ^ hash) >> 32 == 0 && sameBytes(terms_[(s & 0xFFFFFFFF) - 1], term)))
      return i;
  }
}

std::string_view gazGroup::keep(std::string_view bytes) {
  constexpr size_t kChunk = 1 << 16;
  char* at;
  if (bytes.size() > kChunk / 4) {
    // A long term gets a block of its own, so that little of a chunk is
    // left unused.
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(bytes.size()));
    at = chunks_.back().get();
  } else {
    if (bytes.size() > chunk_left_) {
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunk));
      chunk_at_ = chunks_.back().get();
      chunk_left_ = kChunk;
    }
    at = chunk_at_;
    chunk_at_ += bytes.size();
    chunk_left_ -= bytes.size();
  }
  std::copy(bytes.begin(), bytes.end(), at);
  return {at, bytes.size()};
}

void hashFilter::reset(size_t n) { words_.assign(std::bit_ceil((n * 12 + 63) / 64), 0); }

void hashFilter::add(uint64_t hash) { words_[hash & (words_.size() - 1)] |= bits(hash); }

void firstWordFilter::reset(size_t n) {
  pairs_ = {};
  // Twelve bits per word.
  const size_t bits = std::bit_ceil(std::max<size_t>(n * 12, 64));
  hash_bits_.assign(bits / 64, 0);
  hash_shift_ = 64 - static_cast<unsigned>(std::countr_zero(bits));
}

void firstWordFilter::add(const firstWordKey& key) {
  const unsigned p =
      pair(static_cast<unsigned char>(key.head), static_cast<unsigned char>(key.head >> 8));
  pairs_[p >> 6] |= uint64_t{1} << (p & 63);
  const uint64_t bit = key.hash >> hash_shift_;
  hash_bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
}

void startPairs::build(const firstWordFilter& names, const firstWordFilter& places,
                       const Trie& trie, bool names_anywhere) {
  for (unsigned p = 0; p < bits_.size(); ++p) {
    const auto first = static_cast<unsigned char>(p), next = static_cast<unsigned char>(p >> 8);
    if (!isWordByte(first)) {
      // No capital.
      bits_[p] = static_cast<uint8_t>((trie.Root(first) != 0 ? kMayBegin : 0) |
                                      (names_anywhere ? kNames : 0));
      continue;
    }
    const unsigned char second = isWordByte(next) ? next : 0;
    const bool name = names_anywhere || capitalInitial(first, second);
    const bool may = (name ? names : places).mayBeginWith(first, second);
    bits_[p] = static_cast<uint8_t>((may ? kMayBegin : 0) | (name ? kNames : 0));
  }
}

void wordStates::build(const std::vector<std::string_view>& words,
                       const std::vector<uint32_t>& states) {
  std::vector<firstWordKey> keys;
  keys.reserve(words.size());
  for (std::string_view w : words) keys.push_back(firstWordKeyOf(w, 0, w.size()));
  build(words, states, keys);
}

void wordStates::build(const std::vector<std::string_view>& words,
                       const std::vector<uint32_t>& states, const std::vector<firstWordKey>& keys) {
  // At most two slots in three are used.
  slots_.assign(std::bit_ceil(words.size() * 3 / 2 + 1), Slot{});
  mask_ = slots_.size() - 1;
  size_t bytes = 0;
  for (std::string_view w : words) bytes += w.size() > 8 ? w.size() - 7 : 0;
  rest_.clear();
  rest_.reserve(bytes);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const firstWordKey& key = keys[i];
    size_t slot = key.hash & (slots_.size() - 1);
    while (slots_[slot].state != 0) slot = (slot + 1) & (slots_.size() - 1);
    slots_[slot] = {key.head, states[i], 0};
    if (w.size() > 8) {
      slots_[slot].rest = static_cast<uint32_t>(rest_.size() + 1);
      rest_ += w.substr(8);
      rest_.push_back('\0');
    }
  }
}

bool gazGroup::contains(std::string_view nfc_term) const {
  if (slots_.empty()) return false;
  const uint64_t h = tinyHash(nfc_term);
  if (!filter_.empty() && !filter_.mayContain(h)) return false;
  return slots_[slotOf(nfc_term, h)] != 0;
}

void gazGroup::buildFilter() {
  filter_.reset(terms_.size());
  for (std::string_view t : terms_) filter_.add(tinyHash(t));
}

void gazGroup::add(std::string_view term, std::string flags, int64_t rank) {
  // ASCII is NFC: only other terms are normalised into a string first.
  std::string normal;
  if (!isAscii(term)) term = normal = NFC(term);
  if (term.empty()) return;
  filter_.clear();
  if ((terms_.size() + 1) * 8 > slots_.size() * 5) rehash(std::max<size_t>(slots_.size() * 2, 64));
  const uint64_t h = tinyHash(term);
  uint64_t& slot = slots_[slotOf(term, h)];
  if (slot != 0) return;
  slot = (h & ~uint64_t{0xFFFFFFFF}) | (terms_.size() + 1);
  terms_.push_back(keep(term));
  entries_.push_back(GazEntry{rank, std::move(flags)});
}

void Gazetteers::build() {
  std::vector<std::string_view> terms;
  size_t total = 0;
  for (const auto& p : kPackGroups) total += (this->*p.group).terms_.size();
  terms.reserve(total);
  entries_.reserve(total);
  for (size_t i = 0; i < std::size(kPackGroups); ++i) {
    gazGroup& group = this->*kPackGroups[i].group;
    terms.insert(terms.end(), group.terms_.begin(), group.terms_.end());
    for (const GazEntry& e : group.entries_) entries_.push_back(&e);
    group.built_ = !group.terms_.empty();
    // The name model asks the cities for every capitalised word; the other
    // groups are only matched through the trie.
    if (group.built_ && &group == &cities) group.buildFilter();
    group_end_[i] = static_cast<uint32_t>(terms.size());
  }
  // Each term's first word (up to the first byte that is not a word byte)
  // and the state it leads to, found as the trie is built.
  std::vector<uint32_t> word_lens(terms.size()), word_states;
  for (size_t k = 0; k < terms.size(); ++k)
    word_lens[k] = static_cast<uint32_t>(wordEnd(terms[k], 0));
  std::vector<uint32_t> reported;
  trie_ = Trie(terms, &reported, word_lens, word_states);
  // A term in several groups is reported by its first index: chain the others to it.
  same_.assign(terms.size(), Trie::kNone);
  for (uint32_t j = 0; j < reported.size(); ++j) {
    uint32_t k = reported[j];
    if (k == j || k == Trie::kNone) continue;
    while (same_[k] != Trie::kNone) k = same_[k];
    same_[k] = j;
  }
  renumber();
  // The first words of every group, and of the cities and institutions:
  // each once, told apart by their states. Terms that begin with a byte
  // that is no word byte are not filtered.
  constexpr uint8_t kAll = 1, kPlaces = 2;
  std::vector<uint8_t> seen(trie_.StateCount());  // per state: kAll, kPlaces
  std::vector<std::string_view> words;
  std::vector<uint32_t> states;
  std::vector<firstWordKey> keys, place_keys;
  for (size_t k = 0; k < terms.size(); ++k) {
    const uint32_t state = word_states[k];
    if (state == Trie::kNone) continue;
    const uint8_t in = k >= group_end_[kSurname] ? kAll | kPlaces : kAll;
    if ((seen[state] & in) == in) continue;
    // Read from the whole term, eight bytes at a time where it holds them.
    const firstWordKey key = firstWordKeyOf(terms[k], 0, word_lens[k]);
    if ((seen[state] & kAll) == 0) {
      words.push_back(terms[k].substr(0, word_lens[k]));
      states.push_back(state);
      keys.push_back(key);
    }
    if ((in & ~seen[state] & kPlaces) != 0) place_keys.push_back(key);
    seen[state] |= in;
  }
  first_words_.reset(keys.size());
  for (const firstWordKey& key : keys) first_words_.add(key);
  place_first_words_.reset(place_keys.size());
  for (const firstWordKey& key : place_keys) place_first_words_.add(key);
  first_word_states_.build(words, states, keys);
  for (bool anywhere : {false, true})
    start_pairs_[anywhere].build(first_words_, place_first_words_, trie_, anywhere);
  start_floor_ = 0;
  while (start_floor_ <= ' ' && trie_.Root(static_cast<unsigned char>(start_floor_)) == 0)
    ++start_floor_;
}

void Gazetteers::renumber() {
  // Each term's kind, in the order its group numbers them: repeated, both,
  // common word, neither.
  std::vector<uint8_t> kind(entries_.size());
  for (size_t k = 0; k < kind.size(); ++k) {
    const bool repeated = same_[k] != Trie::kNone;
    const bool common = entries_[k]->Flags.find('w') != std::string::npos;
    kind[k] = static_cast<uint8_t>(repeated ? (common ? 1 : 0) : (common ? 2 : 3));
  }
  std::vector<uint32_t> to(kind.size());
  for (uint32_t g = 0, begin = 0; g < std::size(group_end_); begin = group_end_[g++]) {
    uint32_t at[4] = {};
    for (uint32_t k = begin; k < group_end_[g]; ++k) ++at[kind[k]];
    for (uint32_t i = 0, next = begin; i < 4; ++i) next += std::exchange(at[i], next);
    repeated_end_[g] = at[2];
    common_begin_[g] = at[1];
    common_count_[g] = g <= kSurname ? at[3] - at[1] : 0;
    for (uint32_t k = begin; k < group_end_[g]; ++k) to[k] = at[kind[k]]++;
  }
  std::vector<const GazEntry*> entries(entries_.size());
  std::vector<uint32_t> same(same_.size());
  for (size_t k = 0; k < to.size(); ++k) {
    entries[to[k]] = entries_[k];
    same[to[k]] = same_[k] == Trie::kNone ? Trie::kNone : to[same_[k]];
  }
  entries_ = std::move(entries);
  same_ = std::move(same);
  trie_.Renumber(to);
}

base::Status loadGazBytes(std::string_view name, std::string_view bytes, gazGroup& group) {
  if (name.ends_with(".gz")) return AddGzipLines(bytes, group);
  group.reserve(bytes.size() / kLineBytes);
  auto used = AddLines(bytes, true, group);
  if (!used) return base::Fail(used.error());
  return base::Ok();
}

base::Status loadGazFile(const std::string& path, gazGroup& group) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(data.error());
  if (auto st = loadGazBytes(path, *data, group); !st) return base::FailWrap(path, st.error());
  return base::Ok();
}

base::Result<std::unique_ptr<Gazetteers>> loadGazetteers(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return base::Fail(ErrGazetteerPackNotPresent);
  std::sort(names.begin(), names.end());
  auto g = std::make_unique<Gazetteers>();
  const int loaded = loadByGroup(*g, {names.begin(), names.end()}, [&](size_t i, gazGroup& group) {
    return bool(loadGazFile((fs::path(dir) / names[i]).string(), group));
  });
  if (loaded == 0) return base::Fail(ErrGazetteerPackNotPresent);
  g->build();
  return g;
}

base::Result<std::unique_ptr<Gazetteers>> loadGazetteerBlobs(const TinyBlob* blobs) {
  auto g = std::make_unique<Gazetteers>();
  std::vector<std::string_view> names;
  for (const TinyBlob* b = blobs; b->name != nullptr; ++b) names.push_back(b->name);
  const int loaded = loadByGroup(*g, names, [&](size_t i, gazGroup& group) {
    const TinyBlob& b = blobs[i];
    const std::string_view bytes(b.begin, static_cast<size_t>(b.end - b.begin));
    auto st = loadGazBytes(b.name, bytes, group);
    if (!st) {
      base::log::Warn("lite: gazetteer file unreadable",
                      {{"file", b.name}, {"err", st.error().message()}});
    }
    return bool(st);
  });
  if (loaded == 0) return base::Fail(ErrGazetteerPackNotPresent);
  g->build();
  return g;
}

std::shared_future<std::shared_ptr<const Gazetteers>> defaultGazetteersLoading() {
  static const std::shared_future<std::shared_ptr<const Gazetteers>> pack =
      std::async(std::launch::async, []() -> std::shared_ptr<const Gazetteers> {
        auto g = loadGazetteerBlobs(kGazetteerBlobs);
        if (!g) {
          base::log::Debug("lite: no default gazetteer pack", {{"err", g.error().message()}});
          return nullptr;
        }
        // Never freed: taking a million terms apart at exit would cost a
        // tenth of a second after all output is written.
        static const auto* const kept = new std::shared_ptr<const Gazetteers>(std::move(*g));
        return *kept;
      }).share();
  return pack;
}

std::shared_ptr<const Gazetteers> defaultGazetteers() { return defaultGazetteersLoading().get(); }

namespace {

// Titles and greetings before a name that is also a common word; any of them
// inside a word counts too.
constexpr std::string_view kNameCues[] = {"sr",   "sra", "don",  "doña", "dear", "estimado",
                                          "attn", "sig", "herr", "frau", "mr",   "mrs"};

static_assert(std::ranges::all_of(kNameCues, [](std::string_view c) { return c.size() >= 2; }));

#ifndef __SSE2__
// The first two bytes of the cues, one bit per pair.
const std::array<uint64_t, 1024> kNameCuePairs = [] {
  std::array<uint64_t, 1024> pairs{};
  for (std::string_view c : kNameCues) {
    const unsigned pair = static_cast<unsigned char>(c[0]) << 8 | static_cast<unsigned char>(c[1]);
    pairs[pair >> 6] |= uint64_t{1} << (pair & 63);
  }
  return pairs;
}();
#endif

unsigned char asciiLower(unsigned char c) {
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// The cues by their first byte, so that a start is checked against those
// alone: kCuesByFirst[b] is the range of kCuesSorted that begin with b.
constexpr auto kCuesSorted = [] {
  std::array<std::string_view, std::size(kNameCues)> sorted{};
  std::ranges::copy(kNameCues, sorted.begin());
  std::ranges::sort(sorted);
  return sorted;
}();
static_assert(std::size(kNameCues) <= std::numeric_limits<uint8_t>::max());
constexpr auto kCuesByFirst = [] {
  std::array<std::pair<uint8_t, uint8_t>, 256> by{};
  for (size_t k = kCuesSorted.size(); k-- > 0;) {
    auto& r = by[static_cast<unsigned char>(kCuesSorted[k][0])];
    if (r.second == 0) r.second = static_cast<uint8_t>(k + 1);
    r.first = static_cast<uint8_t>(k);
  }
  return by;
}();

// Each of kCuesSorted as eight bytes to compare eight bytes of text with:
// its bytes, the bit 0x20 of its small letters, and its length as a mask.
// A byte b read with that bit set equals a small letter c only when
// asciiLower(b) does; every other byte of a cue is compared as it is.
struct cueWord {
  uint64_t bytes = 0, lower = 0, mask = 0;
};
static_assert(std::ranges::all_of(kNameCues, [](std::string_view c) { return c.size() <= 8; }));
constexpr auto kCueWords = [] {
  std::array<cueWord, kCuesSorted.size()> out{};
  for (size_t k = 0; k < out.size(); ++k) {
    for (size_t b = 0; b < kCuesSorted[k].size(); ++b) {
      const auto c = static_cast<unsigned char>(kCuesSorted[k][b]);
      out[k].bytes |= uint64_t{c} << (8 * b);
      if (c >= 'a' && c <= 'z') out[k].lower |= uint64_t{0x20} << (8 * b);
      out[k].mask |= uint64_t{0xFF} << (8 * b);
    }
  }
  return out;
}();

// Whether a cue starts at ctx[i], ctx[i] read as first, a small letter.
bool cueAt(std::string_view ctx, size_t i, unsigned char first) {
  const auto [from, to] = kCuesByFirst[first];
  if (ctx.size() - i >= 8) {
    // Every cue fits: each is one comparison of eight bytes.
    const uint64_t v = loadBytes64(ctx.data() + i);
    for (const cueWord& c : std::span(kCueWords).subspan(from, to - from))
      if (((v | c.lower) & c.mask) == c.bytes) return true;
    return false;
  }
  for (std::string_view c : std::span(kCuesSorted).subspan(from, to - from)) {
    if (c.size() > ctx.size() - i) continue;
    size_t k = 1;
    while (k < c.size() &&
           static_cast<unsigned char>(c[k]) == asciiLower(static_cast<unsigned char>(ctx[i + k])))
      ++k;
    if (k == c.size()) return true;
  }
  return false;
}

#ifdef __SSE2__
// The cues' distinct first two bytes, small ASCII letters: a byte read with
// bit 0x20 set equals one of them only when its small letter does.
constexpr auto kCueHeads = [] {
  std::array<std::array<char, 2>, std::size(kNameCues)> heads{};
  size_t n = 0;
  for (std::string_view c : kNameCues) {
    const std::array<char, 2> h = {c[0], c[1]};
    if (std::find(heads.begin(), heads.begin() + n, h) == heads.begin() + n) heads[n++] = h;
  }
  return std::pair(heads, n);
}();
static_assert(std::ranges::all_of(kNameCues, [](std::string_view c) {
  return c[0] >= 'a' && c[0] <= 'z' && c[1] >= 'a' && c[1] <= 'z';
}));

// The heads grouped by their second byte: each distinct first byte is
// compared once, and each second byte once against the first bytes it
// follows in some head.
struct cueHeadGroups {
  std::array<char, std::size(kNameCues)> firsts{};
  size_t first_count = 0;
  std::array<char, std::size(kNameCues)> seconds{};
  std::array<uint32_t, std::size(kNameCues)> after{};  // per second: a bit per index of firsts
  size_t second_count = 0;
};
static_assert(std::size(kNameCues) <= 32);
constexpr cueHeadGroups kCueHeadGroups = [] {
  cueHeadGroups g;
  const auto indexIn = [](auto& bytes, size_t& count, char c) {
    size_t i = 0;
    while (i < count && bytes[i] != c) ++i;
    if (i == count) bytes[count++] = c;
    return i;
  };
  for (size_t h = 0; h < kCueHeads.second; ++h) {
    const size_t f = indexIn(g.firsts, g.first_count, kCueHeads.first[h][0]);
    const size_t k = indexIn(g.seconds, g.second_count, kCueHeads.first[h][1]);
    g.after[k] |= uint32_t{1} << f;
  }
  return g;
}();

// The comparisons of sixteen first bytes with each of kCueHeadGroups.firsts.
struct cueFirstHits {
  __m128i at[kCueHeadGroups.first_count];
};

// The starts among sixteen whose first byte (first, bit 0x20 set) and
// second byte (second, the same) are a cue's head, a byte each: written out
// by the index sequences, every comparison unrolled with its byte as a
// constant.
template <size_t K, size_t... F>
[[gnu::always_inline]] inline __m128i cueGroupHits(const cueFirstHits& firsts, __m128i second,
                                                   std::index_sequence<F...>) {
  constexpr uint32_t after = kCueHeadGroups.after[K];
  const __m128i any_first =
      (_mm_setzero_si128() | ... | ((after >> F & 1) != 0 ? firsts.at[F] : _mm_setzero_si128()));
  return _mm_and_si128(any_first, _mm_cmpeq_epi8(second, _mm_set1_epi8(kCueHeadGroups.seconds[K])));
}

template <size_t... F, size_t... K>
[[gnu::always_inline]] inline __m128i cueHeadHits(__m128i first, __m128i second,
                                                  std::index_sequence<F...> fs,
                                                  std::index_sequence<K...>) {
  const cueFirstHits firsts = {{_mm_cmpeq_epi8(first, _mm_set1_epi8(kCueHeadGroups.firsts[F]))...}};
  return (_mm_setzero_si128() | ... | cueGroupHits<K>(firsts, second, fs));
}
#endif

// Whether ctx, its ASCII capitals read as small letters, holds a cue.
bool hasNameCue(std::string_view ctx) {
#ifdef __SSE2__
  // Sixteen starts at a time: those whose two bytes may begin a cue, a bit
  // each, for the 17 bytes from p.
  const auto heads = [](const char* p) {
    const __m128i low = _mm_set1_epi8(0x20);
    const __m128i first = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
    const __m128i second =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), low);
    const __m128i hit =
        cueHeadHits(first, second, std::make_index_sequence<kCueHeadGroups.first_count>{},
                    std::make_index_sequence<kCueHeadGroups.second_count>{});
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  const auto cueFrom = [&] [[gnu::always_inline]] (size_t i, unsigned m) {
    for (; m != 0; m &= m - 1) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(m));
      if (cueAt(ctx, at, asciiLower(static_cast<unsigned char>(ctx[at])))) return true;
    }
    return false;
  };
  if (ctx.size() < 2) return false;
  if (ctx.size() < 17) {
    // A shorter one is read from a copy padded with zero bytes, which read
    // as blanks: no cue begins at them or holds one.
    alignas(16) char padded[32] = {};
    std::memcpy(padded, ctx.data(), ctx.size());
    return cueFrom(0, heads(padded));
  }
  // The last block may overlap the one before it.
  const size_t last = ctx.size() - 17;
  for (size_t i = 0;; i = std::min(i + 16, last)) {
    if (cueFrom(i, heads(ctx.data() + i))) return true;
    if (i == last) return false;
  }
#else
  for (size_t i = 0; i + 1 < ctx.size(); ++i) {
    const unsigned char first = asciiLower(static_cast<unsigned char>(ctx[i]));
    const unsigned pair = first << 8 | asciiLower(static_cast<unsigned char>(ctx[i + 1]));
    if ((kNameCuePairs[pair >> 6] >> (pair & 63) & 1) == 0) continue;
    if (cueAt(ctx, i, first)) return true;
  }
  return false;
#endif
}

// text[from, to), which text holds: taken without a test of bounds.
std::string_view spanOf(std::string_view text, size_t from, size_t to) {
  return {text.data() + from, to - from};
}

// Whether names have a title or greeting in their context window, asked at
// positions that never decrease: each position is answered once, and the
// line start is carried from one position to the next.
class nameCueCheck {
 public:
  explicit nameCueCheck(std::string_view text) : text_(text), lines_(text) {}

  bool at(size_t pos) {
    if (pos != last_pos_) {
      last_pos_ = pos;
      const size_t line = lines_.at(pos);
      if (!inPlace(pos, line, last_answer_)) {
        contextWindowInto(text_, static_cast<int64_t>(pos), line, raw_);
        foldLowerInto(raw_, ctx_);
        last_answer_ = hasNameCue(ctx_);
      }
    }
    return last_answer_;
  }

 private:
  // The character outside ASCII that ends at `at`, read in place: one with
  // an entry in the fold table.
  windowChar before(size_t at) const {
    for (size_t len : {size_t{2}, size_t{3}}) {
      if (const foldedChar* c = at >= len ? foldedAt(text_, at - len, len) : nullptr)
        return {len, c->space};
    }
    return {0, false};
  }

  // Whether text_[from, to) folded holds a cue, into found; false when a
  // character there has no entry or runs past `to`. The blanks between the
  // window's words fold to blanks, and no cue holds one.
  bool cueIn(size_t from, size_t to, bool& found) {
    const std::string_view part = spanOf(text_, from, to);
    if (isAscii(part)) {
      found = hasNameCue(part);
      return true;
    }
    ctx_.clear();
    if (!foldLowerByTable(text_, from, to, ctx_)) return false;
    found = hasNameCue(ctx_);
    return true;
  }

  // Whether foldLower(contextWindow(text_, pos)) holds a cue, into found,
  // when every character the window reads is ASCII or has an entry; false
  // when one has none. The window's two parts, the line's head and the last
  // words, are searched apart (no cue holds a blank); the head's answer is
  // kept while the line and its head stay.
  [[gnu::always_inline]] bool inPlace(size_t pos, size_t line, bool& found) {
    const size_t floor = pos > kWindowLookBack ? pos - kWindowLookBack : 0;
    size_t from = pos, to = pos;
    const auto word = [&](size_t f, size_t t) {
      if (from == pos) to = t;
      from = f;
    };
    bool ascii = false;
    if (const std::optional<windowWords> words = lastWordsByMask(text_, pos, floor, kWindowWords);
        words && tableWordChars(*words)) {
      from = words->from;
      to = words->to;
      ascii = words->wide == 0;
    } else if (!forEachWordBefore(
                   text_, pos, floor, kWindowWords, [&](size_t at) { return before(at); }, word)) {
      return false;
    }
    const size_t head_end = line + std::min(kWindowHeadBytes, pos - line);
    // A head that reaches pos from within the words holds nothing they do
    // not: between them and pos lie only blanks.
    if (head_end == pos && from <= line) return wordsCue(ascii, from, to, pos, found);
    if (line != head_line_ || head_end != head_end_) {
      // A head that grows on its line grows past the name it last ended at:
      // no cue runs across that start, so only the bytes past it are read.
      const bool grown = line == head_line_ && head_end > head_end_ && head_read_ && !head_found_;
      head_read_ = cueIn(grown ? head_end_ : line, head_end, head_found_);
      head_line_ = line;
      head_end_ = head_end;
    }
    if (!head_read_) return false;
    // Words within a head that reaches pos were read with it.
    if (head_found_ || (head_end == pos && from >= line)) {
      found = head_found_;
      if (!found) free_ = {from, pos};
      return true;
    }
    return wordsCue(ascii, from, to, pos, found);
  }

  // Whether the window's words text_[from, to) before pos hold a cue, into
  // found, as cueIn tells; ascii when they are known to be ASCII. Only their
  // bytes from free_.second on are read when free_ holds the rest: no cue
  // holds the byte before a name's start, which is no word byte, so none
  // runs across it.
  bool wordsCue(bool ascii, size_t from, size_t to, size_t pos, bool& found) {
    const size_t begin = from >= free_.first ? std::max(from, free_.second) : from;
    if (begin >= to) {
      found = false;
    } else if (!ascii) {
      if (!cueIn(begin, to, found)) return false;
    } else {
      found = hasNameCue(spanOf(text_, begin, to));
    }
    if (!found) free_ = {from, pos};
    return true;
  }

  // Whether the characters outside ASCII of the words lastWordsByMask found
  // (bit i of wide: text_[from + i]), read as foldLowerByTable reads them,
  // all have an entry in the fold table and none is white space: then they
  // are the words the walk finds, and they fold by table.
  bool tableWordChars(const windowWords& words) const {
    for (uint64_t wide = words.wide; wide != 0;) {
      const auto i = static_cast<size_t>(std::countr_zero(wide));
      const size_t len = static_cast<unsigned char>(text_[words.from + i]) < 0xE0 ? 2 : 3;
      if (words.from + i + len > words.to) return false;
      const foldedChar* c = foldedAt(text_, words.from + i, len);
      if (c == nullptr || c->space) return false;
      wide &= ~(((uint64_t{1} << len) - 1) << i);  // its bytes, all past ASCII
    }
    return true;
  }

  std::string_view text_;
  windowLineStarts lines_;
  size_t last_pos_ = SIZE_MAX;
  bool last_answer_ = false;
  size_t head_line_ = SIZE_MAX, head_end_ = 0;  // the head last read
  bool head_read_ = false, head_found_ = false;
  // Bytes of text_ known to hold no cue, folded, up to a name's start.
  std::pair<size_t, size_t> free_ = {0, 0};
  std::string raw_, ctx_;
};

// The findings' types and sources, made once rather than looked up per finding.
const Label kNameType = "NAME", kOrgType = "ORG", kAddressType = "ADDRESS";
const Label kNameBigram = "gazetteer:name_bigram", kNameSingle = "gazetteer:name",
            kInstitution = "gazetteer:institution", kCity = "gazetteer:city";

// Adds the finding of text[start, end) to out, made in place.
Finding& Add(std::vector<Finding>& out, std::string_view text, size_t start, size_t end, Label type,
             double score, Label source) {
  Finding& f = out.emplace_back();
  f.Type = type;
  f.Start = static_cast<int64_t>(start);
  f.End = static_cast<int64_t>(end);
  f.Text.assign(text.data() + start, end - start);
  f.Score = score;
  f.Source = source;
  return f;
}

// The text equals its own lower-case form. Out of line, as it is asked
// once per text.
[[gnu::noinline]] bool IsAllLower(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Of ASCII, only the capitals have another lower-case form.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      if (isUpper(text[i])) return false;
      ++i;
      continue;
    }
    auto r = base::utf8::Decode(text, i);
    i += r.len;
    if (u_tolower(static_cast<UChar32>(r.cp)) != static_cast<UChar32>(r.cp)) return false;
  }
  return true;
}

struct NameHit {
  size_t start, end;
  char kind;
  bool used = false;
};

void findNamesInto(const std::array<std::vector<gazMatch>, 4>& matches, std::string_view text,
                   std::vector<Finding>& out) {
  // Both lists merged in start order, the given name first at one start.
  const std::vector<gazMatch>& given_matches = matches[kGiven];
  const std::vector<gazMatch>& family_matches = matches[kSurname];
  std::vector<NameHit> hits;
  hits.reserve(given_matches.size() + family_matches.size());
  nameCueCheck cues(text);
  for (size_t g = 0, s = 0; g < given_matches.size() || s < family_matches.size();) {
    const bool given =
        s == family_matches.size() ||
        (g < given_matches.size() && given_matches[g].start <= family_matches[s].start);
    const gazMatch& m = given ? given_matches[g++] : family_matches[s++];
    if (m.common_word && !cues.at(m.start)) continue;
    hits.push_back({m.start, m.end, given ? 'g' : 's'});
  }
  // The family-name hits in start order, and for each the next one not yet
  // paired (links shortened as they are followed), so that each given name
  // finds its candidate without walking the hits in between.
  std::vector<size_t> family;
  family.reserve(family_matches.size());
  for (size_t i = 0; i < hits.size(); ++i) {
    if (hits[i].kind == 's') family.push_back(i);
  }
  std::vector<size_t> free_from(family.size() + 1);
  for (size_t k = 0; k < free_from.size(); ++k) free_from[k] = k;
  auto next_free = [&](size_t k) {
    size_t root = k;
    while (free_from[root] != root) root = free_from[root];
    while (free_from[k] != root) k = std::exchange(free_from[k], root);
    return root;
  };
  // Pairs, then the hits left single: at most one finding per hit. Given
  // names come in start order, so the family names that start before one
  // start before the next too; of the rest, few start within it: those
  // are stepped over one by one, and many by halves.
  size_t before = 0;  // the family names that start before the given name
  for (NameHit& given : hits) {
    if (given.kind != 'g' || given.used) continue;
    while (before < family.size() && hits[family[before]].start < given.start) ++before;
    const auto starts_within = [&](size_t j) { return hits[j].start < given.end; };
    auto first = family.begin() + static_cast<ptrdiff_t>(before);
    for (int step = 0; step < 4 && first != family.end() && starts_within(*first); ++step) ++first;
    if (first != family.end() && starts_within(*first))
      first = std::partition_point(first, family.end(), starts_within);
    size_t k = next_free(static_cast<size_t>(first - family.begin()));
    if (k == family.size()) continue;
    NameHit& surname = hits[family[k]];
    std::string_view gap = Trim(spanOf(text, given.end, surname.start));
    bool joined = gap.empty();
    if (!joined && gap.size() <= 8) {
      std::string low(gap);
      for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      joined = nameParticles().count(low) > 0;
    }
    if (!joined) continue;  // only the first candidate family name is tried
    Add(out, text, given.start, surname.end, kNameType, 0.85, kNameBigram);
    given.used = surname.used = true;
    free_from[k] = k + 1;
  }
  for (const auto& h : hits) {
    if (h.used) continue;
    Add(out, text, h.start, h.end, kNameType, h.kind == 'g' ? 0.3 : 0.25, kNameSingle);
  }
}

// The separators the postcode expressions allow between a postcode and its city.
constexpr std::string_view kPostcodeSeparators[] = {",", "-", "\u2013", "\u00b7"};
// The bytes they end with (kSeparatorEdges[1]) and begin with ([0]): a byte
// that is neither after the blanks is no separator's.
constexpr auto kSeparatorEdges = [] {
  std::array<std::array<bool, 256>, 2> edges{};
  for (std::string_view sep : kPostcodeSeparators) {
    edges[0][static_cast<unsigned char>(sep.front())] = true;
    edges[1][static_cast<unsigned char>(sep.back())] = true;
  }
  return edges;
}();

// Whether text[i] is a byte is() takes.
bool byteIs(std::string_view text, size_t i, bool (*is)(char)) {
  return i < text.size() && is(text[i]);
}
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The blanks, at most one separator and the blanks again that lie after p
// (or before it, backwards) skipped: where they end.
template <bool Backwards>
size_t pastSeparator(std::string_view text, size_t p) {
  const auto skip_blanks = [&] {
    if constexpr (Backwards) {
      while (p > 0 && isBlank(text[p - 1])) --p;
    } else {
      while (p < text.size() && isBlank(text[p])) ++p;
    }
  };
  skip_blanks();
  if (Backwards ? p == 0 || !kSeparatorEdges[1][static_cast<unsigned char>(text[p - 1])]
                : p == text.size() || !kSeparatorEdges[0][static_cast<unsigned char>(text[p])])
    return p;
  for (std::string_view sep : kPostcodeSeparators) {
    if (Backwards ? text.substr(0, p).ends_with(sep) : text.substr(p).starts_with(sep)) {
      p = Backwards ? p - sep.size() : p + sep.size();
      skip_blanks();
      break;
    }
  }
  return p;
}

// Whether a postcode ends where the blanks and the one separator before the
// city begin, as
//   (?:[A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2}|\b\d{4}-\d{3}|\b\d{5}-?\d{3}|\b\d{3} ?\d{2}|\b\d{4,5})
// says over the 10 bytes before that end, cut at a line feed (its "\b" sees
// no further). Its forms, from the end: 4, 5 or 8 digits, 3 digits after 4
// or 5 and a dash, or 2 after 3 and a blank, each after a word boundary; or
// the British form.
bool postcodeBeforeCity(std::string_view text, size_t start) {
  const size_t p = pastSeparator<true>(text, start);
  size_t from = p > 10 ? p - 10 : 0;
  if (size_t nl = spanOf(text, from, p).rfind('\n'); nl != std::string_view::npos) from += nl + 1;
  const std::string_view s = spanOf(text, from, p);
  const size_t n = s.size();
  const auto digitsBefore = [&](size_t to) {
    size_t k = to;
    while (k > 0 && isDigit(s[k - 1])) --k;
    return to - k;
  };
  const auto bounded = [&](size_t at) { return at == 0 || !isReWord(s[at - 1]); };
  switch (const size_t d = digitsBefore(n)) {
    case 2:
      return n >= 6 && s[n - 3] == ' ' && digitsBefore(n - 3) == 3 && bounded(n - 6);
    case 3: {
      if (n < 4 || s[n - 4] != '-') return false;
      const size_t e = digitsBefore(n - 4);
      return (e == 4 || e == 5) && bounded(n - 4 - e);
    }
    case 4:
    case 5:
    case 8:
      return bounded(n - d);
    case 0:
      break;
    default:
      return false;
  }
  // [A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2}, read back from its last digit: a
  // blank maybe, a capital or digit maybe, then a digit after a capital.
  if (n < 3 || !isUpper(s[n - 1]) || !isUpper(s[n - 2]) || !isDigit(s[n - 3])) return false;
  const auto outward = [&](size_t at) {  // a capital and a digit end at `at`
    return at >= 2 && isDigit(s[at - 1]) && isUpper(s[at - 2]);
  };
  const auto outwardOrOneMore = [&](size_t at) {
    return outward(at) ||
           (at >= 1 && (isUpper(s[at - 1]) || isDigit(s[at - 1])) && outward(at - 1));
  };
  const size_t at = n - 3;
  return outwardOrOneMore(at) || (at >= 1 && s[at - 1] == ' ' && outwardOrOneMore(at - 1));
}

// Whether a postcode begins where the blanks and the one separator after the
// city end, maybe after a region ([A-Z]{2}[ \t]+), as
//   (?:[A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2}|\d{4}-\d{3}|\d{5}(?:-\d{3,4})?|\d{3} \d{2}|\d{4})\b
// says. Its forms: 4 or 5 digits (a dash is a word boundary, so the forms
// that go on with one need no test of their own), 3 digits, a blank and 2,
// or the British form.
bool postcodeAfterCity(std::string_view text, size_t end) {
  const auto is = [&](size_t i, bool (*byte)(char)) { return byteIs(text, i, byte); };
  const auto bounded = [&](size_t i) { return i == text.size() || !isReWord(text[i]); };
  const auto digitsFrom = [&](size_t i) {
    size_t k = i;
    while (k < text.size() && isDigit(text[k])) ++k;
    return k - i;
  };
  // [A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2}: from the end of its first digit, a
  // capital or digit maybe, a blank maybe, then a digit and two capitals.
  const auto inward = [&](size_t i) {
    return is(i, isDigit) && is(i + 1, isUpper) && is(i + 2, isUpper) && bounded(i + 3);
  };
  const auto blankThenInward = [&](size_t i) {
    return inward(i) || (i < text.size() && text[i] == ' ' && inward(i + 1));
  };
  const auto fromOutward = [&](size_t i) {
    return blankThenInward(i) || ((is(i, isUpper) || is(i, isDigit)) && blankThenInward(i + 1));
  };
  const auto postcodeAt = [&](size_t r) {
    switch (const size_t d = digitsFrom(r)) {
      case 0:
        if (!is(r, isUpper)) return false;
        if (is(r + 1, isDigit)) return fromOutward(r + 2);
        return is(r + 1, isUpper) && is(r + 2, isDigit) && fromOutward(r + 3);
      case 3:
        return r + 3 < text.size() && text[r + 3] == ' ' && digitsFrom(r + 4) == 2 &&
               bounded(r + 6);
      case 4:
      case 5:
        return bounded(r + d);
      default:
        return false;
    }
  };
  const size_t q = pastSeparator<false>(text, end);
  if (postcodeAt(q)) return true;
  if (!is(q, isUpper) || !is(q + 1, isUpper) || !is(q + 2, isBlank)) return false;
  size_t r = q + 2;
  while (r < text.size() && isBlank(text[r])) ++r;
  return postcodeAt(r);
}

bool besidePostcode(std::string_view text, size_t start, size_t end) {
  return postcodeBeforeCity(text, start) || postcodeAfterCity(text, end);
}

void findInstitutionsInto(const Gazetteers& g, const std::vector<gazMatch>& matches,
                          std::string_view text, std::vector<Finding>& out) {
  for (const auto& m : matches) {
    std::string_view t = Trim(text.substr(m.start, m.end - m.start));
    if (t.find_first_of(" \t") == std::string_view::npos) continue;
    Add(out, text, m.start, m.end, kOrgType, 0.75, kInstitution).Roles["category"] =
        g.entry(m.term).Flags;
  }
}

// Whether next, the 12 bytes after a city, begin with a year as
// ^[ \t,]*(?:19|20)\d{2}(?:[^\d]|$) says: read by hand unless a byte past
// ASCII follows the year, where RE2 tells whether it begins a character.
bool yearFollows(std::string_view next) {
  static const RE2& year = Compiled(R"(^[ \t,]*(?:19|20)\d{2}(?:[^\d]|$))");
  const size_t at = std::min(next.find_first_not_of(" \t,"), next.size());
  const std::string_view y = next.substr(at);
  if (y.size() < 4 || !(y.starts_with("19") || y.starts_with("20")) || !isDigit(y[2]) ||
      !isDigit(y[3]))
    return false;
  if (y.size() == 4) return true;
  if (static_cast<unsigned char>(y[4]) < 0x80) return !isDigit(y[4]);
  return RE2::PartialMatch(next, year);
}

void findCitiesInto(const std::vector<gazMatch>& matches, std::string_view text,
                    std::vector<Finding>& out) {
  for (const auto& m : matches) {
    // The cheapest test first: most cities stand beside no postcode.
    if (!besidePostcode(text, m.start, m.end)) continue;
    if (yearFollows(text.substr(m.end, std::min<size_t>(12, text.size() - m.end)))) continue;
    std::string folded = foldLower(text.substr(m.start, m.end - m.start));
    auto month = monthNumbers().find(folded);
    if (month != monthNumbers().end() && month->second >= 1) continue;
    Add(out, text, m.start, m.end, kAddressType, 0.7, kCity);
  }
}

}  // namespace

// isWordByte by table, for the bytes wordEnd reads one at a time.
static const std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> word{};
  for (size_t c = 0; c < word.size(); ++c) word[c] = isWordByte(static_cast<unsigned char>(c));
  return word;
}();

namespace {

#ifdef __SSE2__
// A bit per word byte of p[0, 16): a word byte is 0x80 or more (negative as
// a signed byte), an ASCII letter or digit, or '_'. A range of ASCII is
// tested by one comparison: shifted to begin at -128, its bytes are the
// only ones below -128 plus its size.
[[gnu::always_inline]] inline unsigned wordByteMask(__m128i v) {
  const auto below = [](__m128i x, char lo, int size) {
    return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo))),
                          _mm_set1_epi8(static_cast<char>(-128 + size)));
  };
  // Letters of either case by setting bit 0x20, which takes no other byte
  // to a small letter.
  const __m128i letter = below(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
  const __m128i digit = below(v, '0', 10);
  const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
  return byteBits(_mm_or_si128(_mm_or_si128(letter, digit),
                               _mm_or_si128(high, _mm_cmpeq_epi8(v, _mm_set1_epi8('_')))));
}
#endif

// wordEnd, inlined into the match loop for the words that run past 64 bytes.
[[gnu::always_inline]] inline size_t wordEndFrom(std::string_view text, size_t start) {
  size_t end = start;
#ifdef __SSE2__
  // Sixteen bytes at a time.
  for (; end + 16 <= text.size(); end += 16) {
    const unsigned other = ~wordByteMask(load16(text.data() + end)) & 0xFFFFu;
    if (other != 0) return end + static_cast<size_t>(std::countr_zero(other));
  }
#endif
  while (end < text.size() && kWordBytes[static_cast<unsigned char>(text[end])]) ++end;
  return end;
}

// Of the 64 bytes at p, a bit per byte: the word bytes, and the bytes
// below floor as signed bytes (those past ASCII among them).
struct blockBits {
  uint64_t words, below;
};
[[gnu::always_inline]] inline blockBits blockBitsAt(const char* p, signed char floor) {
  blockBits bits = {0, 0};
#ifdef __SSE2__
  for (size_t k = 0; k < 4; ++k) {
    const __m128i v = load16(p + 16 * k);
    bits.words |= uint64_t{wordByteMask(v)} << (16 * k);
    bits.below |= uint64_t{byteBits(_mm_cmplt_epi8(v, _mm_set1_epi8(floor)))} << (16 * k);
  }
#else
  for (size_t k = 0; k < 64; ++k) {
    bits.words |= uint64_t{kWordBytes[static_cast<unsigned char>(p[k])]} << k;
    bits.below |= uint64_t{static_cast<signed char>(p[k]) < floor} << k;
  }
#endif
  return bits;
}

}  // namespace

size_t wordEnd(std::string_view text, size_t start) { return wordEndFrom(text, start); }

[[gnu::flatten]] std::array<std::vector<gazMatch>, 4> Gazetteers::match(std::string_view text,
                                                                        bool names_anywhere) const {
  std::array<std::vector<gazMatch>, 4> out;
  if (trie_.empty()) return out;
  // Room for the matches of a dense text, so that the lists do not grow by
  // copies: about one name per 80 bytes, a city per 300, few institutions.
  constexpr size_t kBytesPerMatch[4] = {64, 64, 256, 4096};
  for (size_t group = 0; group < 4; ++group)
    out[group].reserve(text.size() / kBytesPerMatch[group]);
  struct Longest {
    size_t end;
    uint32_t term;
  };
  // Only a term that starts a word can stand alone: walk the trie from word
  // starts only, keeping each group's longest term. A term that stands alone
  // holds the whole word it starts with, so a word that is no term's first
  // word needs no walk.
  const size_t n = text.size();
  // Every start below follows a byte that is no word byte, so a match
  // stands alone when no word byte follows it.
  const auto endsWord = [&](size_t end) {
    return end == n || !kWordBytes[static_cast<unsigned char>(text[end])];
  };
  const startPairs& pairs = start_pairs_[names_anywhere];
  // Walks the trie from start, from state when a word text[start, word_end)
  // led to it.
  const auto walkFrom = [&](size_t start, size_t word_end, uint32_t state, bool names) {
    Longest longest[4];
    unsigned found = 0;  // a bit per group that longest holds a term of
    const auto keep = [&](size_t end, uint32_t term) {
      for (uint32_t k = term;; k = same_[k]) {
        size_t group = 0;
        while (k >= group_end_[group]) ++group;
        longest[group] = {end, k};
        found |= 1u << group;
        if (k >= repeated_end_[group]) break;
      }
    };
    if (state == Trie::kNone) {
      trie_.ForEachPrefix(text, start, keep);
    } else {
      trie_.ForEachPrefixFrom(state, text, word_end, keep);
    }
    // Names only where they may start.
    if (!names) found &= ~(1u << kGiven | 1u << kSurname);
    for (; found != 0; found &= found - 1) {
      const auto group = static_cast<size_t>(std::countr_zero(found));
      const Longest& m = longest[group];
      if (!endsWord(m.end)) continue;
      const bool common_word = m.term - common_begin_[group] < common_count_[group];
      out[group].push_back({start, m.end, m.term, common_word});
    }
  };
  // Terms are walked from the bytes that follow no word byte, 64 bytes at a
  // time: from the words that begin there, and from the other bytes there
  // that begin a term. Their first two bytes turn most away at once. Eight
  // bytes are read from each word start: a block is read from a copy
  // unless the text holds eight bytes past it.
  alignas(16) char padded[80];
  for (size_t base = 0, word_before = 0; base < n; base += 64) {
    const char* p = text.data() + base;
    if (n - base < 72) {
      // Zero bytes are no word bytes, and no byte after the text's end.
      std::memset(padded, 0, sizeof padded);
      std::memcpy(padded, p, n - base);
      p = padded;
    }
    const auto [words, below] = blockBitsAt(p, start_floor_);
    // Blanks and other bytes below the floor begin no term.
    uint64_t starts = ~(words << 1 | word_before | (below & ~words));
    if (n - base < 64) starts &= (uint64_t{1} << (n - base)) - 1;
    word_before = words >> 63;
    for (; starts != 0; starts &= starts - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(starts));
      const unsigned pair = pairs.at(p + bit);
      if ((pair & startPairs::kMayBegin) == 0) continue;
      const size_t start = base + bit;
      const bool names = (pair & startPairs::kNames) != 0;
      if ((words >> bit & 1) == 0) {
        walkFrom(start, start, Trie::kNone, names);
        continue;
      }
      const uint64_t beyond = ~words >> bit;
      const size_t word_end = beyond != 0
                                  ? start + static_cast<size_t>(std::countr_zero(beyond))
                                  : wordEndFrom(text, base + 64);  // the word runs past the block
      const firstWordFilter& filter = names ? first_words_ : place_first_words_;
      const uint64_t head = firstWordHeadAt(p + bit, word_end - start);
      const firstWordKey key = {head, firstWordHashOf(text, start, word_end, head)};
      if (!filter.mayHaveHash(key.hash)) continue;
      // The walk starts past the word: a term that ends inside it fails the
      // word boundary, whether it is its group's longest or not.
      const uint32_t state = first_word_states_.find({text.data() + start, word_end - start}, key);
      if (state != Trie::kNone) walkFrom(start, word_end, state, names);
    }
  }
  return out;
}

std::vector<Finding> Gazetteers::Recognize(std::string_view text) const {
  auto matches = match(text, IsAllLower(text));
  // At most one finding per match, so the list never grows past this.
  std::vector<Finding> out;
  size_t most = 0;
  for (const auto& group : matches) most += group.size();
  out.reserve(most);
  findNamesInto(matches, text, out);
  findInstitutionsInto(*this, matches[kInstitutions], text, out);
  findCitiesInto(matches[kCities], text, out);
  return out;
}

}  // namespace velisk::lite
