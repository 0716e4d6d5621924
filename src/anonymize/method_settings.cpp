/*
 * Rewrites the replacements in a list of mappings according to a profile's settings, either as
 * fill marks or fixed tokens, or as numbered placeholders. The redaction path first settles one
 * fill unit for the whole call, then picks a length for each mapping and repeats the unit to it.
 * The placeholder path keeps a counter per type and remembers the token of each original. The
 * amount step splits the list, runs one of these two paths over the amount-like part and joins the
 * parts again. Input lists are not changed; each call returns a new one.
 */
#include "anonymize/method_settings.h"

#include <algorithm>
#include <random>

#include "anonymize/unicode.h"
#include "base/utf8.h"

namespace velisk::anonymize {
namespace {

constexpr int kMaxFill = 256;
constexpr std::string_view kAmountWords[] = {"AMOUNT", "CURRENCY", "PERCENTAGE", "NUMERIC"};

// The two custom entries have an empty unit because resolveFillUnit takes theirs from the settings
// before it looks at this table.
const std::vector<FillPreset>& presetTable() {
  static const std::vector<FillPreset> table = {
      {"asterisk", "Asterisk *", "*", false},
      {"x", "Letter x", "x", false},
      {"hash", "Hash #", "#", false},
      {"bullet", "Bullet \u2022", "\u2022", false},
      {"black_square", "Black square \u25A0", "\u25A0", false},
      {"full_block", "Black block \u2588", "\u2588", false},
      {"light_shade", "Light shade \u2591", "\u2591", false},
      {"medium_shade", "Medium shade \u2592", "\u2592", false},
      {"dark_shade", "Dark shade \u2593", "\u2593", false},
      {"black_rect", "Black rectangle \u25AC", "\u25AC", false},
      {"blank", "Blank (no marks)", " ", false},
      {"custom_char", "Custom character", "", true},
      {"custom_string", "Custom string", "", true},
  };
  return table;
}

const FillPreset* findPreset(std::string_view id) {
  // The index holds views and pointers into the preset table. They stay valid because that table
  // is a static that is never changed after it is built.
  static const std::unordered_map<std::string_view, const FillPreset*> index = [] {
    std::unordered_map<std::string_view, const FillPreset*> m;
    for (const FillPreset& p : presetTable()) m.emplace(p.ID, &p);
    return m;
  }();
  auto it = index.find(id);
  return it == index.end() ? nullptr : it->second;
}

int64_t codePoints(std::string_view s) { return static_cast<int64_t>(base::utf8::Length(s)); }

// The token format with its four fields filled in one scan.
std::string fillToken(std::string_view format, std::string_view key, int64_t number) {
  const std::string lower = lowerSimple(key);
  const std::string num = std::to_string(number);
  std::string out;
  for (size_t i = 0; i < format.size();) {
    std::string_view rest = format.substr(i);
    // The words are matched anywhere, also inside longer ones: "NUMBER" with number 1 gives
    // "1BER". For "[TYPE_NUM]", key "NAME" and number 2 the scan copies "[", writes "NAME", copies
    // "_", writes "2" and copies "]".
    if (rest.starts_with("TYPE")) {
      out += key, i += 4;
    } else if (rest.starts_with("NUM") || rest.starts_with("num")) {
      out += num, i += 3;
    } else if (rest.starts_with("type")) {
      out += lower, i += 4;
    } else {
      out.push_back(format[i++]);
    }
  }
  return out;
}

}  // namespace

const std::vector<FillPreset>& FillPresets() { return presetTable(); }

base::OrderedJson FillPresetsJson() {
  base::OrderedJson out = base::OrderedJson::array();
  for (const FillPreset& p : presetTable()) {
    out.push_back({{"id", p.ID}, {"label", p.Label}, {"unit", p.Unit}, {"custom", p.Custom}});
  }
  return out;
}

std::string stripZeroWidth(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    // Kept characters are copied as their input bytes and not encoded anew, so invalid bytes come
    // through as they were.
    if (!isFormatChar(r.cp)) out.append(s.substr(i, r.len));
    i += r.len;
  }
  return out;
}

bool isAmountType(std::string_view type) {
  const std::string upper = upperSimple(type);
  // The words may stand anywhere in the type: "total_amount" counts because "TOTAL_AMOUNT"
  // contains AMOUNT.
  return std::any_of(std::begin(kAmountWords), std::end(kAmountWords),
                     [&](std::string_view w) { return upper.find(w) != std::string::npos; });
}

std::string resolveFillUnit(const RedactionSettings& settings) {
  if (settings.FillPreset == "custom_char") {
    if (settings.FillChar.empty()) return "*";
    base::utf8::Rune r = base::utf8::Decode(settings.FillChar, 0);
    // An invalid first byte decodes to the replacement character; falling back to "*" keeps a
    // broken byte out of the fill.
    if (r.cp == base::utf8::kReplacement) return "*";
    return settings.FillChar.substr(0, r.len);
  }
  if (settings.FillPreset == "custom_string") {
    return settings.FillString.empty() ? "*" : settings.FillString;
  }
  const FillPreset* p = findPreset(settings.FillPreset);
  // An unknown or empty preset id finds no entry and ends in "*" as well.
  return p != nullptr && !p->Unit.empty() ? p->Unit : "*";
}

std::string repeatFill(std::string_view unit, int n) {
  if (n <= 0) return std::string(unit);
  if (unit.empty()) return std::string(static_cast<size_t>(n), '*');
  std::string out;
  // The outer loop starts the unit again, the inner one walks its characters and stops at n even
  // in the middle of the unit: "abc" with n = 4 gives "abca".
  for (int count = 0; count < n;) {
    for (size_t i = 0; i < unit.size() && count < n; ++count) {
      size_t len = base::utf8::Decode(unit, i).len;
      out.append(unit.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::vector<Mapping> ApplyRedactionSettings(const std::vector<Mapping>& mappings,
                                            const RedactionSettings& s) {
  // One generator serves the whole call and moves on only when a random length is drawn, so a
  // mapping's length depends on its place in the list. The distribution's algorithm is left to the
  // standard library, so lengths may differ between platforms.
  std::mt19937 rng(42);
  const std::string unit = resolveFillUnit(s);
  std::vector<Mapping> out;
  out.reserve(mappings.size());
  for (const Mapping& m : mappings) {
    const int64_t n = codePoints(stripZeroWidth(m.Original));
    if (n == 0) continue;
    Mapping r = m;
    // The cap is applied on 64 bits, which keeps the cast to int in range.
    const int fill = static_cast<int>(std::min<int64_t>(n, kMaxFill));
    // A format for the exact type goes before every length mode; an empty format counts as none.
    if (auto it = s.FormatByType.find(m.Type); it != s.FormatByType.end() && !it->second.empty()) {
      r.Replacement = it->second;
    } else if (s.LengthMode == "fixed_length") {
      r.Replacement = repeatFill(unit, std::clamp(s.FixedLength, 1, kMaxFill));
    } else if (s.LengthMode == "random_length") {
      // The result lies between 4 and the larger of fill and 12: an original of 3 characters gives
      // 4 to 12 marks, one of 40 gives 4 to 40. The floor of 12 also keeps the upper bound of the
      // draw from going below zero.
      std::uniform_int_distribution<int> draw(0, std::max(fill, 12) - 4);
      r.Replacement = repeatFill(unit, 4 + draw(rng));
    } else if (s.LengthMode == "original_length") {
      r.Replacement = repeatFill(unit, fill);
    } else {
      r.Replacement = s.Token.empty() ? "[REDACTED]" : s.Token;
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Mapping> ApplyReplacementSettings(const std::vector<Mapping>& mappings,
                                              const ReplacementSettings& settings) {
  const std::string_view format =
      settings.TokenFormat.empty() ? std::string_view("[TYPE_NUM]") : settings.TokenFormat;
  std::unordered_map<std::string, std::string> tokens;
  std::unordered_map<std::string, int64_t> counters;
  std::vector<Mapping> out = mappings;
  for (Mapping& m : out) {
    // Tokens are looked up by the original alone. An original that comes again under another type
    // takes its first token and uses up no number.
    auto known = tokens.find(m.Original);
    if (known != tokens.end()) {
      m.Replacement = known->second;
      continue;
    }
    // Types that differ only in case or outer white space share one counter, so "name" and " NAME
    // " are numbered in one series.
    std::string key = upperSimple(trimSpace(m.Type));
    if (key.empty()) key = "OTHER";
    const int64_t number = ++counters[key];
    m.Replacement = fillToken(format, key, number);
    tokens.emplace(m.Original, m.Replacement);
  }
  return out;
}

std::vector<Mapping> ApplyNumericAmountSettings(const std::vector<Mapping>& mappings,
                                                std::string_view method,
                                                std::string_view numeric_method,
                                                const ReplacementSettings& replacement,
                                                const RedactionSettings& redaction) {
  if (numeric_method.empty() || numeric_method == "global" || numeric_method == method) {
    return mappings;
  }
  std::vector<Mapping> others, amounts;
  // Both parts keep their input order. Amounts handled by "replacement" are numbered on their own,
  // apart from any numbering already done on the others.
  for (const Mapping& m : mappings) (isAmountType(m.Type) ? amounts : others).push_back(m);
  if (amounts.empty()) return mappings;
  if (numeric_method == "redaction") {
    amounts = ApplyRedactionSettings(amounts, redaction);
  } else if (numeric_method == "replacement") {
    amounts = ApplyReplacementSettings(amounts, replacement);
  }
  // Amounts go last even when their method is neither of the two above and their replacements stay
  // as they are. Order matters to NewReplacer, which keeps the first usable pair of an original.
  others.insert(others.end(), std::make_move_iterator(amounts.begin()),
                std::make_move_iterator(amounts.end()));
  return others;
}

}  // namespace velisk::anonymize
