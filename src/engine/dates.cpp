/*
 * Re-files dates in two passes over a copy of the entities, then one over the mappings. The first
 * pass corrects the types of date entities and records in owner which entity holds which calendar
 * date. The second moves misplaced parts to that owner, or to a new entity appended at the end.
 * The copy replaces the reply's entities only when notes holds an entry.
 */
#include "engine/dates.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "anonymize/unicode.h"
#include "engine/value_notes.h"
#include "lite/recognizers/dates.h"
#include "synthetic/snippet.h"

namespace velisk::engine {
namespace {

constexpr std::string_view kBirth = "date.birthdate";
constexpr std::string_view kEvent = "date.event";

std::string Generator(const Entity& e) { return std::string(anonymize::trimSpace(e.Generator)); }
std::string UpperTrim(std::string_view s) {
  return anonymize::upperSimple(anonymize::trimSpace(s));
}

// The generator is part of the key, so one day can be held both as a birth date and as an event: 5
// March 2024 gives "date.event 2024-03-05" and "date.birthdate 2024-03-05".
std::optional<std::string> DateKey(std::string_view generator, std::string_view value) {
  auto d = lite::ParseDate(value);
  if (!d) return std::nullopt;
  return fmt::format("{} {:04d}-{:02d}-{:02d}", generator, d->year, d->month, d->day);
}

// Where a date part of an entity with generator g belongs; empty: it stays.
std::string_view Target(std::string_view g, const Part& p, bool isDOB) {
  if (g == kEvent) return {};
  // The first pass has left such an entity typed DOB or OTHER, so only an OTHER one gives up its
  // eventDate parts.
  if (g == kBirth) return p.Transform == "eventDate" && !isDOB ? kEvent : std::string_view();
  return isDOB || p.Transform == "birthdate" ? kBirth : kEvent;
}

}  // namespace

modelResponse datesStayDates(modelResponse reply) {
  std::unordered_set<std::string> used;
  for (const Entity& e : reply.Entities) used.insert(e.ID);
  std::unordered_map<std::string, size_t> owner;  // date key → entity position
  ValueNotes notes;

  std::vector<Entity> work = reply.Entities;
  for (size_t i = 0; i < work.size(); ++i) {
    Entity& e = work[i];
    const std::string g = Generator(e);
    if (g != kEvent && g != kBirth) continue;
    const std::string t = UpperTrim(e.Type);
    if (t != "OTHER" && t != "DOB") {
      std::string to = g == kBirth ? "DOB" : "OTHER";
      notes.AddPlain(fmt::format("{}/{} {} → {}", e.Type, g, synthetic::Quote(e.ID), to));
      e.Type = to;
    }
    for (const Part& p : e.Parts) {
      // try_emplace keeps the first entity that holds a date; later holders do not become its
      // owner.
      if (auto key = DateKey(g, p.Original)) owner.try_emplace(*key, i);
    }
  }

  int counter = 1;
  // Fixed before the loop, so that entities appended below are not visited themselves.
  const size_t original_count = work.size();
  for (size_t i = 0; i < original_count; ++i) {
    const std::string g = Generator(work[i]);
    const bool isDOB = anonymize::upperSimple(anonymize::trimSpace(work[i].Type)) == "DOB";
    std::vector<Part> stay;
    // The parts are taken out first because push_back on work may reallocate it. For the same
    // reason the loop reaches entities by index and holds no reference to them.
    std::vector<Part> parts = std::move(work[i].Parts);
    for (Part& p : parts) {
      if (!lite::ParseDate(p.Original)) {
        stay.push_back(std::move(p));
        continue;
      }
      std::string_view target = Target(g, p, isDOB);
      if (target.empty()) {
        stay.push_back(std::move(p));
        continue;
      }
      notes.Add(fmt::format("{}/{}", work[i].Type, g), p.Original);
      const std::string role = target == kEvent ? "eventDate" : "birthdate";
      Part moved{.ID = "", .Role = role, .Original = p.Original, .Transform = role};
      // DateKey has a value here, since ParseDate accepted the same text above.
      const std::string key = *DateKey(target, p.Original);
      if (auto it = owner.find(key); it != owner.end()) {
        // If the owner comes later in work, the loop meets this part again there and leaves it,
        // because its transform now fits the owner's generator.
        work[it->second].Parts.push_back(std::move(moved));
        continue;
      }
      std::string id;
      do {
        id = fmt::format("date{}", counter++);
      } while (used.count(id) > 0);
      used.insert(id);
      // The size before push_back is the position the new entity will get.
      owner.emplace(key, work.size());
      work.push_back(Entity{.ID = id,
                            .Type = target == kBirth ? "DOB" : "OTHER",
                            .Locale = work[i].Locale,
                            .Generator = std::string(target),
                            .Parts = {std::move(moved)},
                            .Keep = work[i].Keep});
    }
    work[i].Parts = std::move(stay);
  }

  for (anonymize::Mapping& m : reply.Mappings) {
    const std::string t = UpperTrim(m.Type);
    // A mapping already typed DOB or OTHER keeps its type; a date under another type becomes
    // OTHER, as a mapping's type alone does not mark a birth date.
    if (t == "DOB" || t == "OTHER" || !lite::ParseDate(m.Original)) continue;
    notes.Add(m.Type, m.Original);
    m.Type = "OTHER";
  }

  if (notes.size() == 0) return reply;
  reply.Entities.clear();
  for (Entity& e : work) {
    // An entity whose parts have all moved away is dropped, and so is one that arrived without
    // parts.
    if (!e.Parts.empty()) reply.Entities.push_back(std::move(e));
  }
  notes.Log("anonymize.dates_refiled");
  return reply;
}

}  // namespace velisk::engine
