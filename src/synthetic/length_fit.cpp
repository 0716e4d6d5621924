/*
 * Picks synthetic values whose length and shape resemble the original's. bestDraw renders an
 * entity's parts under several candidate ids, adds up lengthCost and returns the cheapest id, not
 * a value; rendering under that id is left to the caller. partTransform chooses the template of a
 * part and, for the location module, lets addressTransform correct the planned transform from what
 * the text looks like. redrawAddress makes further attempts for one address part when a value
 * cannot be used. Both drawing functions call applyTransform, which takes the generator's lock, so
 * they must not run inside WithLock.
 */
#include "synthetic/length_fit.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/control.h"
#include "synthetic/generator.h"
#include "synthetic/text.h"

namespace velisk::synthetic {

namespace {

// draws caps the ids bestDraw tries. The length difference that costs nothing is the larger of
// minimum, in characters, and share times the original's length.
struct Mode {
  int draws;
  double minimum;
  double share;
};

Mode ModeOf(std::string_view mode) {
  if (mode == "close") return {16, 2, 0.15};
  if (mode == "free") return {1, 1, 0.08};
  // Any other mode, an unknown one included, gets the tight tolerance and the most draws.
  return {32, 1, 0.08};
}

const RE2& PostalAlone() {
  // Matches "28013", "D-10115", "12345-6789" and "SW1A 1AA". Letters must be capitals, so callers
  // pass the text in its original case.
  static const RE2 re(
      R"(^(?:(?:[A-Z]{1,3}[ -]?)?\d{3,5}(?:[ -]\d{2,4})?|[A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2})$)");
  return re;
}
const RE2& PostalCity() {
  // Matches "28013 Madrid" and "1100-148 Lisboa"; a digit after the code rules it out.
  static const RE2 re(R"(^\d{4,5}(?:-\d{3})?\s+[^\d]+$)");
  return re;
}
const RE2& CityPostal() {
  // Matches "Madrid 28013", "Boston 02110-1234" and "London SW1A 1AA"; a digit before the code
  // rules it out.
  static const RE2 re(R"(^[^\d]+\s+(?:\d{4,5}(?:-\d{3,4})?|[A-Z]{1,2}\d[A-Z\d]? ?\d[A-Z]{2})$)");
  return re;
}

using WordSet = std::set<std::string, std::less<>>;

const WordSet& CountryNames() {
  // Compared with lower-cased text whose accents are kept, hence both "méxico" and "mexico". New
  // entries must be lower case.
  static const WordSet s = {"españa",
                            "spain",
                            "espanya",
                            "espainia",
                            "espagne",
                            "spanien",
                            "spagna",
                            "espanha",
                            "france",
                            "francia",
                            "frankreich",
                            "frança",
                            "italia",
                            "italy",
                            "italie",
                            "italien",
                            "itália",
                            "deutschland",
                            "germany",
                            "alemania",
                            "allemagne",
                            "germania",
                            "alemanha",
                            "portugal",
                            "brasil",
                            "brazil",
                            "brésil",
                            "brasilien",
                            "méxico",
                            "mexico",
                            "united kingdom",
                            "uk",
                            "reino unido",
                            "royaume-uni",
                            "england",
                            "scotland",
                            "wales",
                            "united states",
                            "usa",
                            "u.s.a.",
                            "ee.uu.",
                            "estados unidos",
                            "sverige",
                            "sweden",
                            "suecia",
                            "andorra",
                            "argentina",
                            "chile",
                            "colombia",
                            "perú",
                            "peru"};
  return s;
}

const WordSet& StreetWordSet() {
  // Matched against whole lower-cased words with the punctuation at their ends removed, so "St."
  // is found as "st" and an entry ending in a dot would never match.
  static const WordSet s = {
      "calle",    "c",         "avenida",   "av",     "avda",     "paseo",    "plaza",     "pza",
      "carrer",   "camino",    "carretera", "ronda",  "travesía", "travesia", "glorieta",  "via",
      "viale",    "piazza",    "corso",     "largo",  "vicolo",   "strada",   "piazzale",  "rua",
      "r",        "travessa",  "praça",     "praca",  "alameda",  "estrada",  "rodovia",   "rue",
      "avenue",   "boulevard", "bd",        "bld",    "place",    "chemin",   "allée",     "allee",
      "impasse",  "quai",      "route",     "cours",  "street",   "st",       "road",      "rd",
      "lane",     "ln",        "drive",     "dr",     "way",      "close",    "court",     "ct",
      "crescent", "terrace",   "square",    "sq",     "ave",      "blvd",     "highway",   "hwy",
      "row",      "mews",      "gardens",   "grove",  "flat",     "apt",      "apartment", "suite",
      "unit",     "floor",     "piso",      "planta", "postfach", "apartado", "box",       "caixa",
      "casella",  "bp",        "cp",        "s/n",    "straße",   "strasse",  "str",       "weg",
      "gasse",    "platz",     "allé",      "gatan",  "vägen",    "gata",     "väg"};
  return s;
}

// Endings of compound street names such as "Hauptstraße", which the whole-word set cannot catch.
constexpr std::string_view kStreetSuffixes[] = {
    "straße", "strasse", "str.",  "weg",   "gasse",  "platz",  "allee",  "ring", "damm",
    "ufer",   "gatan",   "vägen", "gränd", "torget", "stigen", "backen", "plan", "gata"};

bool FullMatch(const RE2& re, std::string_view s) {
  return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), re);
}

}  // namespace

double lengthCost(std::string_view mode, std::string_view original, std::string_view candidate) {
  double n = static_cast<double>(RuneCount(original));
  // An empty original accepts any length; this also avoids dividing by zero below.
  if (n == 0) return 0;
  Mode m = ModeOf(mode);
  double d = std::abs(static_cast<double>(RuneCount(candidate)) - n);
  double s = std::max(m.minimum, m.share * n);
  // In "close" mode an original of 20 characters tolerates max(2, 3) = 3. A candidate of 27
  // differs by 7 and costs (7 - 3) / 20 = 0.2. Dividing by the length makes costs of short and
  // long parts comparable when they are added up.
  return d <= s ? 0 : (d - s) / n;
}

std::string bestDraw(Generator& g, std::string_view module, std::string_view locale,
                     const TransformTable& transforms, const Entity& entity) {
  std::string mode = lengthMode(g.control());
  int draws = ModeOf(mode).draws;
  double bestCost = std::numeric_limits<double>::infinity();
  // If every draw fails, the entity's own id is returned, so the caller always has an id to go on
  // with.
  std::string best = entity.ID;
  for (int i = 0; i < draws; ++i) {
    // The first draw uses the plain id, later ones "ID~1", "ID~2" and so on, which the script sees
    // as different entities. All parts of a draw share one id, so they are judged together.
    std::string id = i == 0 ? entity.ID : fmt::format("{}~{}", entity.ID, i);
    double cost = 0;
    for (const Part& p : entity.Parts) {
      if (p.Original.empty()) continue;
      auto t = partTransform(transforms, module, p);
      if (!t) continue;
      auto v = g.applyTransform(t->tmpl, module, id, locale, p.Original);
      if (!v) {
        // One failed part rules out the whole draw: an infinite cost is never below bestCost.
        cost = std::numeric_limits<double>::infinity();
        break;
      }
      cost += lengthCost(mode, p.Original, *v);
    }
    // The strict comparison keeps the earliest of equally good draws, so the plain id wins ties.
    if (cost < bestCost) {
      bestCost = cost;
      best = id;
    }
    // No later draw can beat a cost of 0, so the remaining script calls are saved.
    if (bestCost == 0) break;
  }
  return best;
}

std::optional<PartTransform> partTransform(const TransformTable& transforms,
                                           std::string_view module, const Part& part) {
  std::string name = part.Transform;
  if (module == "location") name = addressTransform(part.Original, name);
  // The corrected name, not the planned one, is looked up and returned, so the caller learns which
  // transform was used.
  if (auto it = transforms.find(name); it != transforms.end())
    return PartTransform{name, it->second.Template};
  if (transforms.empty()) return std::nullopt;
  // An unknown name falls back on the first transform in alphabetical order, "city" for
  // location.address; nullopt results only from an empty table.
  return PartTransform{transforms.begin()->first, transforms.begin()->second.Template};
}

std::string addressTransform(std::string_view original, std::string_view transform) {
  std::string_view s = lite::runes::TrimSpace(original);
  bool digits = AnyRune(s, IsDigit);
  size_t words = lite::runes::Fields(s).size();
  bool lineBreak = s.find('\n') != std::string_view::npos;
  if (transform == "fullAddress" && !s.empty()) {
    // A short text without digits is a street or a place: "Calle Mayor" gives streetAddress,
    // "Madrid" gives city.
    if (!digits && words <= 3 && !lineBreak) return streetWords(s) ? "streetAddress" : "city";
    if (FullMatch(PostalAlone(), s)) return "postalCode";
    if (FullMatch(PostalCity(), s)) return "postalCodeCity";
    if (FullMatch(CityPostal(), s)) return "cityPostalCode";
    // "12 Main St, London, UK" keeps its country through fullAddress, while "12 Main St, London"
    // gets localAddress.
    return namesCountry(s) ? "fullAddress" : "localAddress";
  }
  // A text that is empty, spans lines or names a street gives no ground for correction, so the
  // planned transform stays.
  if (s.empty() || lineBreak || streetWords(s)) return std::string(transform);
  // These must be settled before the patterns below: "Texas" would turn into a city, and "Austin,
  // TX 78701" would match CityPostal and lose its state.
  if (transform == "state" || transform == "country" || transform == "cityStatePostalCode") {
    return std::string(transform);
  }
  if (FullMatch(PostalAlone(), s)) return "postalCode";
  if (FullMatch(PostalCity(), s)) return "postalCodeCity";
  if (FullMatch(CityPostal(), s)) return "cityPostalCode";
  // A streetAddress whose text is just "New York" becomes a city.
  if (!digits && words <= 4) return "city";
  return std::string(transform);
}

bool namesCountry(std::string_view text) {
  // Only the part after the last comma or line break counts, so "Calle Mayor 5, Madrid, España" is
  // tested as "españa". Without either, the whole text must be a country name.
  size_t cut = text.find_last_of(",\n");
  std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  last = lite::runes::TrimSpace(last);
  while (last.starts_with('.')) last.remove_prefix(1);
  while (last.ends_with('.')) last.remove_suffix(1);
  return CountryNames().contains(lite::runes::Lower(last));
}

bool streetWords(std::string_view text) {
  std::string lower = lite::runes::Lower(text);
  for (std::string_view w : lite::runes::Fields(lower)) {
    size_t b = w.find_first_not_of(",.;:()");
    // A word made only of punctuation has nothing to test, and taking substr at npos would throw.
    if (b == std::string_view::npos) continue;
    w = w.substr(b, w.find_last_not_of(",.;:()") - b + 1);
    if (StreetWordSet().contains(w)) return true;
    for (std::string_view end : kStreetSuffixes) {
      std::string_view stem = end.ends_with('.') ? end.substr(0, end.size() - 1) : end;
      // Sizes are in bytes, and the extra length keeps short words that merely end alike from
      // matching: "bering" has 6 bytes, not more than 4 + 2, so its "ring" is ignored, while
      // "hauptstraße" passes.
      if (w.size() > end.size() + 2 && w.ends_with(stem)) return true;
    }
  }
  return false;
}

std::optional<Redrawn> redrawAddress(Generator& g, const Part& part, const RedrawContext& ctx) {
  auto attempt = [&](const PartTransform& t, const std::string& id) -> std::optional<Redrawn> {
    auto v = g.applyTransform(t.tmpl, ctx.module, id, ctx.locale, part.Original);
    if (!v || v->empty()) return std::nullopt;
    // Line breaks are restored before the checks, so the value compared with ctx.used is the one
    // that is returned.
    std::string value = preserveNewlines(part.Original, *v);
    // A value may be shared by mentions of the same original but not by two different ones.
    // Nothing is added to ctx.used here; recording the accepted value is up to the caller.
    if (auto it = ctx.used.find(value); it != ctx.used.end() && it->second != part.Original)
      return std::nullopt;
    // A fake that differs from the original only in case would still reveal it.
    if (lite::runes::Lower(value) == lite::runes::Lower(part.Original)) return std::nullopt;
    return Redrawn{value, t};
  };
  // If the shape was corrected, the planned transform is tried first under the plain entity id,
  // which keeps the part with the entity's other values.
  if (auto it = ctx.transforms.find(part.Transform);
      it != ctx.transforms.end() && part.Transform != ctx.current.name) {
    if (auto r = attempt({part.Transform, it->second.Template}, std::string(ctx.entityID)))
      return r;
  }
  // Up to 16 more attempts keep the current transform and vary the id, "ID~r1" to "ID~r8" and then
  // "ID~free1" to "ID~free8"; these never coincide with bestDraw's "ID~1". If all are refused, the
  // caller gets nullopt and must deal with the part itself.
  for (const char* kind : {"~r", "~free"}) {
    for (int i = 1; i <= 8; ++i) {
      if (auto r = attempt(ctx.current, fmt::format("{}{}{}", ctx.entityID, kind, i))) return r;
    }
  }
  return std::nullopt;
}

}  // namespace velisk::synthetic
