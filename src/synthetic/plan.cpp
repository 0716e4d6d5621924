/*
 * Turns entities into pairs of original and replacement text. ResolvePlan first rewrites the list
 * so that ids are usable and distinct, then refills the generator's hints (sexes, name tokens,
 * e-mail owners, spellings), and only after that draws values, in an order that puts persons first
 * and web and e-mail addresses last. The free functions do the work that needs no generator:
 * splitting shared ids, writing provenance text, ordering pairs and building the spellings record.
 * A mention that gets no pair is reported with a reason instead of being dropped.
 */
#include "synthetic/plan.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "lite/text/runes.h"
#include "synthetic/chars.h"
#include "synthetic/company.h"
#include "synthetic/email_owner.h"
#include "synthetic/generator.h"
#include "synthetic/generators.h"
#include "synthetic/length_fit.h"
#include "synthetic/natid.h"
#include "synthetic/normalize.h"
#include "synthetic/person_shape.h"
#include "synthetic/snippet.h"
#include "synthetic/text.h"

namespace velisk::synthetic {

namespace {

bool Blank(std::string_view s) { return lite::runes::TrimSpace(s).empty(); }
std::string Upper(std::string_view s) { return lite::runes::Upper(s); }

// Works on bytes, so a two-byte letter becomes two underscores, and a leading digit gets one in
// front: "José.1" gives "Jos___1" and "1a" gives "_1a". Different ids can meet ("a-b" and "a_b"),
// so the result must not serve as a key.
std::string JSIdentifier(std::string_view id) {
  std::string out;
  for (char c : id) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
  return out;
}

// Ids may not hold the expression's "." nor the draw separator "~".
std::vector<Entity> SafeIDs(std::vector<Entity> entities) {
  // Two ids can become equal here ("a.b" and "a~b" both give "a_b"), so this has to run before
  // distinctEntityIDs.
  for (Entity& e : entities)
    std::replace_if(
        e.ID.begin(), e.ID.end(), [](char c) { return c == '.' || c == '~'; }, '_');
  return entities;
}

// Lower values resolve first. A generator not named here, the empty one included, gets 5, and
// entities with equal values stay in plan order because the sort is stable.
int resolutionPriority(std::string_view generator) {
  if (generator == "person.name") return 0;
  if (generator == "company.name") return 1;
  if (generator == "internet.url" || generator == "internet.email") return 9;
  return 5;
}

// A person of the plan with the name keys found by the first shaping pass. The entity pointer
// leads into the plan vector, which must not grow, shrink or be reordered while these exist.
struct Person {
  const Entity* entity;
  std::string locale;
  KeySet surnames;
  KeySet given;
};

}  // namespace

// Ids are all collected before the first rename, so a new suffix cannot hit an id further down the
// list: for NAME, NAME, NAME_2 the second NAME becomes NAME_3 if it has mentions of its own.
std::vector<Entity> distinctEntityIDs(const std::vector<Entity>& entities) {
  std::set<std::string> taken;
  for (const Entity& e : entities) taken.insert(e.ID);
  std::map<std::string, std::set<std::string>> seen;
  std::vector<Entity> out;
  for (const Entity& e : entities) {
    auto it = seen.find(e.ID);
    if (it == seen.end()) {
      // The set is filled from the first entity alone and not extended later, so a third entity
      // with this id is compared with the first and not with the second.
      auto& originals = seen[e.ID];
      for (const Part& p : e.Parts) originals.insert(p.Original);
      out.push_back(e);
      continue;
    }
    Entity rest = e;
    rest.Parts.clear();
    for (const Part& p : e.Parts) {
      if (!it->second.contains(p.Original)) rest.Parts.push_back(p);
    }
    if (rest.Parts.empty() || Blank(e.ID)) continue;
    for (int n = 2;; ++n) {
      std::string id = fmt::format("{}_{}", e.ID, n);
      // The insert tests and reserves the id in one step, so the next duplicate moves on to a
      // higher number.
      if (taken.insert(id).second) {
        rest.ID = id;
        break;
      }
    }
    out.push_back(std::move(rest));
  }
  return out;
}

// A field is a pair of braces around letters, digits and underscores; all else is literal text.
// With id NAME_1, "{lastName}, {firstName}" becomes "${NAME_1.lastName}, ${NAME_1.firstName}".
std::string snippetForPlan(std::string_view id, std::string_view generator, std::string_view locale,
                           std::string_view transform, std::string_view tmpl) {
  std::string ident = JSIdentifier(id);
  std::string body;
  for (size_t i = 0; i < tmpl.size();) {
    size_t open = tmpl.find('{', i);
    // Without a further brace close becomes npos too, which keeps the loop below from running and
    // sends the rest of the text to the literal branch.
    size_t close = open == std::string_view::npos ? open : open + 1;
    while (close < tmpl.size() &&
           (std::isalnum(static_cast<unsigned char>(tmpl[close])) || tmpl[close] == '_')) {
      ++close;
    }
    if (open == std::string_view::npos || close >= tmpl.size() || close == open + 1 ||
        tmpl[close] != '}') {
      // The literal piece includes the brace, so a "${" in the text reaches the escaper whole.
      // Scanning goes on right behind the brace, which lets "{{a}" still yield the inner field.
      size_t upto = open == std::string_view::npos ? tmpl.size() : open + 1;
      body += escapeTemplateLiteral(tmpl.substr(i, upto - i));
      i = upto;
      continue;
    }
    body += escapeTemplateLiteral(tmpl.substr(i, open - i));
    body += "${" + ident + "." + std::string(tmpl.substr(open + 1, close - open - 1)) + "}";
    i = close + 1;
  }
  return fmt::format("const {} = veliskFaker.{}({}); `{}` /* transform: {} */", ident, generator,
                     JsonStringLiteral(locale), body, transform);
}

// Inserts each pair before the first one that is a proper prefix of it, or at the end if there is
// none: Anna, Bob, Anna Smith becomes Anna Smith, Anna, Bob. Equal originals are no proper
// prefixes and keep their order.
std::vector<ResolvedMapping> longerFirst(const std::vector<ResolvedMapping>& pairs) {
  std::vector<ResolvedMapping> out;
  for (const ResolvedMapping& m : pairs) {
    auto at = std::find_if(out.begin(), out.end(), [&](const ResolvedMapping& o) {
      return o.Original.size() < m.Original.size() && m.Original.starts_with(o.Original);
    });
    out.insert(at, m);
  }
  return out;
}

std::string spellingsJSON(const std::vector<Entity>& plan) {
  base::Json records = base::Json::object();
  for (const Entity& e : plan) {
    std::string_view g = lite::runes::TrimSpace(e.Generator);
    std::string type = Upper(e.Type);
    // The type decides only when no generator is set; an entity of type IP with some other
    // generator is left out unless it counts as a company.
    bool wanted = g.starts_with("date.") || g == "internet.ip" || g.starts_with("string.") ||
                  (g.empty() && (type == "DOB" || type == "IP" || type == "OTHER")) ||
                  isCompanyEntity(e);
    if (!wanted) continue;
    base::Json& rec = records[e.ID];
    // A null record means the id is new. Later entities with the same id add their mentions to it
    // and leave the first locale in place; an id without any mentions keeps null spellings.
    if (rec.is_null()) rec = {{"locale", e.Locale}, {"spellings", nullptr}};
    for (const Part& p : e.Parts) rec["spellings"].push_back(p.Original);
  }
  return base::DumpJson(records);
}

// The order of steps matters: ids must be final before hints are stored under them, persons must
// be shaped before e-mail addresses look for owners, and hints must be set before values are
// drawn. Call it without the generator's lock, because the shaping helpers take that lock
// themselves. An empty list returns before the old hints are cleared; a null lookup means there is
// no dictionary.
PlanResult Generator::ResolvePlan(const std::vector<Entity>& entities, const DictLookup* lookup) {
  PlanResult result;
  if (entities.empty()) return result;
  std::map<std::string, std::string, std::less<>> reasons;  // original -> why it has no pair
  // The first reason recorded for a mention stays. It is used only if no entity produces a pair
  // for the same text.
  auto skip = [&](const Part& p, const char* why) { reasons.emplace(p.Original, why); };

  // Steps 1 to 4: controls, distinct ids, persons merged, companies merged.
  std::vector<Entity> plan = MergeCompanySpellings(
      normalizePersonEntities(distinctEntityIDs(SafeIDs(controlLocales(*this, entities)))));
  // Holds the plan's ids before the first claim, and each claimed id joins it, so later claims see
  // the earlier results.
  std::set<std::string> taken;
  for (const Entity& e : plan) taken.insert(e.ID);
  for (Entity& e : plan) {
    if (Blank(e.ID)) continue;
    std::vector<std::string> originals;
    for (const Part& p : e.Parts) originals.push_back(p.Original);
    e.ID = claimID(e.ID, originals, taken);
    taken.insert(e.ID);
  }

  // Steps 5 to 9: hints, person shapes in two passes.
  clearHints();
  std::vector<Person> persons;
  // Shapes and hints are stored by id, so a blank id is left out and only the first person of an
  // id is taken.
  std::set<std::string> personIDs;
  for (const Entity& e : plan) {
    if (isPersonEntity(e) && !Blank(e.ID) && personIDs.insert(e.ID).second) {
      persons.push_back({&e, normalizeLocaleGo(e.Locale), {}, {}});
    }
  }
  // Number of persons holding each key. The keys of a person are a set, so several mentions of one
  // name count once, and a count above one means that somebody else has the name too.
  std::map<std::string, int, std::less<>> surnameCount, givenCount;
  // First pass: each person is shaped without knowledge of the others, just to collect the name
  // keys that the second pass needs.
  for (Person& p : persons) {
    personShape s = shapePerson(*this, p.locale, *p.entity);
    for (size_t t = 0; t < s.tokens.size(); ++t) {
      // A lone initial must not be counted as somebody's name.
      if (isInitialKey(s.tokens[t])) continue;
      if (s.roles[t] == "surname" || s.roles[t] == "surname2") p.surnames.insert(s.tokens[t]);
      if (s.roles[t] == "given") p.given.insert(s.tokens[t]);
    }
    p.surnames.insert(s.surnameEv.begin(), s.surnameEv.end());
    for (const auto& k : p.surnames) ++surnameCount[k];
    for (const auto& k : p.given) ++givenCount[k];
  }
  std::vector<Entity> personList;
  for (const Person& p : persons) personList.push_back(*p.entity);
  setAvoidNames(avoidNamesJSON(personList));
  setEmailSegments(emailSegmentsJSON(plan));
  setPublicDomains(publicDomainsJSON(plan));
  setSpellings(spellingsJSON(plan));

  std::map<std::string, personShape, std::less<>> shapes;
  std::vector<const personShape*> shapeList;
  // Names held by anyone else. A person's own key stays in only if another person shares it: with
  // smith counted twice and lee once, a person holding both gets smith but not lee.
  auto others = [](const std::map<std::string, int, std::less<>>& count, const KeySet& mine) {
    KeySet out;
    for (const auto& [k, n] : count) {
      if (n > 1 || !mine.contains(k)) out.insert(k);
    }
    return out;
  };
  // Second pass: shapes each person again, now with the names of the others, and keeps this shape
  // for the e-mail and rendering steps.
  for (const Person& p : persons) {
    personShape s = shapePersonIn(*this, p.locale, others(surnameCount, p.surnames),
                                  others(givenCount, p.given), *p.entity);
    // The sex has to be in the shape before personTokensJSON runs, since its records can carry it.
    s.sex = controlSex(*this, p.entity->ID, voteSex(*this, *p.entity, s));
    setPersonSex(p.entity->ID, p.locale, s.sex);
    setPersonTokens(p.entity->ID, p.locale, personTokensJSON(s));
    shapes[p.entity->ID] = std::move(s);
  }
  // Map nodes do not move, so these pointers stay valid as long as shapes exists.
  for (const Person& p : persons) shapeList.push_back(&shapes[p.entity->ID]);

  // Step 10: e-mail owners.
  for (const Entity& e : plan) {
    if (!isEmailEntity(e) || shapeList.empty()) continue;
    // Tries the local part as it is, then with borrowed tokens, then reduced to its name segments;
    // the last try is skipped when nothing remains. The first mention that finds an owner settles
    // the whole entity.
    for (const Part& part : e.Parts) {
      std::string local = emailLocalOf(part.Original);
      std::string tokens;
      const personShape* owner = emailOwner(local, shapeList);
      if (owner != nullptr) {
        tokens = emailTokensJSON(emailTokens(*owner));
      } else if (auto b = emailOwnerBorrowing(local, shapeList)) {
        owner = b->owner;
        tokens = emailTokensJSON(b->tokens);
      } else if (std::string names =
                     nameSegmentsOnly(local, [&](std::string_view w) { return roleWord(w); });
                 !names.empty() && (owner = emailOwner(names, shapeList)) != nullptr) {
        tokens = emailTokensJSON(emailTokens(*owner));
      }
      if (owner == nullptr) continue;
      setEmailOwner(e.ID, normalizeLocaleGo(e.Locale), owner->id, tokens);
      break;
    }
  }

  // Steps 11 and 12: every entity in resolution order.
  std::vector<const Entity*> order;
  for (const Entity& e : plan) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const Entity* a, const Entity* b) {
    return resolutionPriority(effectiveGenerator(*a)) < resolutionPriority(effectiveGenerator(*b));
  });
  // Maps a replacement to the original it stands for. Dictionary values are entered first, so that
  // a drawn address does not repeat one given to another original.
  UsedReplacements used;
  if (lookup != nullptr) {
    for (const auto& [original, replacement] : *lookup) used.emplace(replacement, original);
  }
  std::vector<ResolvedMapping> pairs;
  std::set<std::string> resolved;
  size_t collisions = 0;
  for (const Entity* ep : order) {
    const Entity& e = *ep;
    if (Blank(e.ID)) {
      for (const Part& p : e.Parts) skip(p, "entity has no id");
      continue;
    }
    // A later entity with a resolved id is passed over; mentions that only it holds are reported
    // below as "not rendered".
    if (!resolved.insert(e.ID).second) continue;
    std::string gen = effectiveGenerator(e);
    if (gen.empty()) {
      for (const Part& p : e.Parts) skip(p, "no generator");
      continue;
    }
    std::string module(generatorModule(gen));
    const TransformTable& transforms = *transformsOf(gen);
    std::string type(generatorType(gen));
    std::string locale = normalizeLocaleGo(e.Locale);
    const personShape* shape = nullptr;
    std::vector<std::string> fakes;
    // Without a shape, or when the fakes cannot be made, shape stays null and the mentions go
    // through the ordinary transforms.
    if (auto it = shapes.find(e.ID); gen == "person.name" && it != shapes.end()) {
      if (auto f = personFakes(*this, it->second)) {
        fakes = std::move(*f);
        shape = &it->second;
      }
    }
    // One draw key serves the whole entity, so its mentions are rendered from the same draw.
    std::string draw = isLengthFitted(gen) ? bestDraw(*this, module, locale, transforms, e) : e.ID;
    auto add = [&](const Part& p, std::string replacement, std::string provenance) {
      pairs.push_back({type, p.Original, std::move(replacement), std::move(provenance), e.Keep});
    };
    auto isKnownName = [&](std::string_view w) {
      return !GivenNameSex(w, locale).empty() || knownSurname(w);
    };
    // The sources are tried in turn: dictionary, person shape, look-alike for ids, then the
    // script's transform. The first that yields text ends the search.
    for (const Part& p : e.Parts) {
      if (p.Original.empty()) continue;
      // A shape can render a mention that names no transform; without a shape nothing could.
      if (p.Transform.empty() && shape == nullptr) {
        skip(p, "no transform");
        continue;
      }
      if (lookup != nullptr) {
        if (auto it = lookup->find(p.Original); it != lookup->end()) {
          add(p, it->second, "dictionary:" + e.ID);
          continue;
        }
      }
      if (shape != nullptr) {
        Rendered r = renderShaped(p.Original, fakes, *shape);
        if (r.ok) {
          add(p, preserveNewlines(p.Original, r.text),
              snippetForPlan(e.ID, gen, locale, "shaped", r.tmpl));
          continue;
        }
        if (p.Transform.empty()) {
          skip(p, "not rendered in shape and no transform");
          continue;
        }
      }
      std::optional<PartTransform> t = partTransform(transforms, module, p);
      if (!t) {
        skip(p, "no transform");
        continue;
      }
      bool idLike = gen == "id.value" || gen == "string.alphanumeric";
      // For these transforms a look-alike of the original is preferred; if none can be made, the
      // mention goes on to the script.
      if (idLike && (p.Transform == "samePattern" || p.Transform == "value" ||
                     p.Transform == "alphanumeric")) {
        if (LookAlike like = natIDLikeIn(seed(), p.Original, isKnownName, locale); like.ok) {
          add(p, like.text, "natid:" + e.ID);
          continue;
        }
      }
      auto v = applyTransform(t->tmpl, module, draw, locale, p.Original);
      if (!v) {
        skip(p, "script error");
        continue;
      }
      std::string replacement = preserveNewlines(p.Original, *v);
      if (module == "location") {
        auto it = used.find(replacement);
        // A clash is a fake that already stands for a different original, or one equal to its own
        // original apart from case. The same original meeting its own earlier fake is no clash.
        bool clash = (it != used.end() && it->second != p.Original) ||
                     lite::runes::Lower(replacement) == lite::runes::Lower(p.Original);
        if (clash) {
          RedrawContext ctx{transforms, module, e.ID, locale, used, *t};
          if (auto r = redrawAddress(*this, p, ctx)) {
            replacement = std::move(r->replacement);
            // The transform is replaced together with the value, so that the provenance below
            // describes the draw really used.
            t = std::move(r->transform);
          } else {
            // No other address was found: the clashing fake is kept and only counted for the
            // warning.
            ++collisions;
          }
        }
      }
      // Must come before add, which moves the replacement away. After an unresolved clash the
      // earlier owner stays on record.
      used.emplace(replacement, p.Original);
      add(p, std::move(replacement), snippetForPlan(e.ID, gen, locale, t->name, t->tmpl));
    }
  }

  // A generated fake equal to its original would leave the original in place.
  std::erase_if(pairs, [&](const ResolvedMapping& m) {
    // A dictionary pair may map a text to itself and is kept.
    bool same = m.Replacement == m.Original && !m.Generator.starts_with("dictionary:");
    if (same) reasons.emplace(m.Original, "fake equals original");
    return same;
  });
  result.Mappings = longerFirst(pairs);

  // Every mention with text either has a pair or is reported.
  std::set<std::string, std::less<>> covered;
  for (const ResolvedMapping& m : result.Mappings) covered.insert(m.Original);
  std::vector<std::string> ids;
  // Walks the caller's entities rather than the plan, so that mentions lost while merging are
  // noticed and reports carry the caller's ids.
  for (const Entity& e : entities) {
    for (const Part& p : e.Parts) {
      if (Blank(p.Original) || covered.contains(p.Original)) continue;
      auto why = reasons.find(p.Original);
      result.Unresolved.push_back(
          {e.ID, e.Type, p.Original, why == reasons.end() ? "not rendered" : why->second});
      // Marks the mention as handled, so a text shared by several entities is reported once, under
      // the first.
      covered.insert(p.Original);
      if (std::find(ids.begin(), ids.end(), e.ID) == ids.end()) ids.push_back(e.ID);
    }
  }
  if (!result.Unresolved.empty()) {
    base::log::Warn("synthetic values: mentions left without a replacement",
                    {{"count", result.Unresolved.size()}, {"entities", ids}});
  }
  if (collisions > 0) {
    base::log::Warn("synthetic values: addresses kept a fake another original has",
                    {{"count", collisions}});
  }
  LogExhausted();
  return result;
}

}  // namespace velisk::synthetic
