// Profiles and their replacement rules.
#include <algorithm>
#include <set>

#include "base/random.h"
#include "store/internal.h"
#include "store/store.h"
#include "store/timestamp.h"

namespace velisk::store {

namespace {

// Keeps profiles, their ordered replacement rules and the user's selected profile in the database.
// Queries match the user id, or the profile is first loaded with it, so a profile of another user
// is treated as absent. Full rows are written through WithProfileArgs and read through
// ScanProfile, and both depend on the column order fixed here. Deleting or moving rules rewrites
// ord inside a transaction so that it runs 0, 1, 2 without gaps. The selected profile is a stored
// preference that falls back to the default profile.
constexpr std::string_view kProfileColumns =
    "id, user_id, org_id, name, description, method, is_default, method_settings_json, "
    "use_original_prompt, custom_prompt, pii_field_mode, pii_fields_json, "
    "numeric_amounts_method, system_message_position, system_message_text, "
    "user_prompt_position, user_prompt_text, use_dictionary, dictionary_timing, created_at, "
    "updated_at";

constexpr std::string_view kSelectedProfile = "selected_profile_id";
const base::Error kNameRequired = base::Error::Fixed("profile name required");
// ImportProfileJSON looks for "already exists" in this text to decide on a retry under another
// name.
const base::Error kNameExists = base::Error::Fixed("profile name already exists");

// Built once on first use; the placeholders must stay equal in number to the columns and to the 21
// arguments bound by WithProfileArgs.
const std::string& InsertProfileSQL() {
  static const std::string sql = fmt::format(
      "INSERT INTO profiles ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?)",
      kProfileColumns);
  return sql;
}

// Binds the 21 columns of p in order and runs sql through run(sql, args).
template <class Run>
Result<int64_t> WithProfileArgs(Run&& run, const std::string& sql, const Profile& p) {
  // Named locals keep these texts alive until run returns, so an argument that merely refers to
  // its text would stay valid.
  std::string settings = MarshalMethodSettings(p.MethodSettings);
  std::string fields = MarshalPIIFields(p.PIIFields);
  std::string created = FormatTime(p.CreatedAt), updated = FormatTime(p.UpdatedAt);
  const db::Arg args[] = {p.ID,
                          p.UserID,
                          p.OrgID,
                          p.Name,
                          p.Description,
                          p.Method,
                          p.IsDefault,
                          settings,
                          p.UseOriginalPrompt,
                          p.CustomPrompt,
                          p.PIIFieldMode,
                          fields,
                          p.NumericAmountsMethod,
                          p.SystemMessagePosition,
                          p.SystemMessageText,
                          p.UserPromptPosition,
                          p.UserPromptText,
                          p.UseDictionary,
                          p.DictionaryTiming,
                          created,
                          updated};
  return run(sql, std::span<const db::Arg>(args));
}

ProfileReplacement ScanRule(const db::RowReader& row) {
  ProfileReplacement r;
  std::string created, updated;
  // The order must match the column list in ListProfileReplacements, the query whose rows are read
  // through this function.
  row.Scan(r.ID, r.ProfileID, r.Ord, r.From, r.To, r.Timing, r.Enabled, created, updated);
  r.CreatedAt = ParseTimeOrZero(created);
  r.UpdatedAt = ParseTimeOrZero(updated);
  return r;
}

const base::Error kRuleValues = base::Error::Fixed("replacement rows require from and to values");

// The ids of a profile's rules in their order.
Result<std::vector<int64_t>> RuleIDs(db::Tx& tx, const std::string& profile_id) {
  // id breaks ties, so rules that share an ord still have a fixed order.
  return internal::ListRows<int64_t>(
      tx.Query("SELECT id FROM profile_replacements WHERE profile_id = ? ORDER BY ord, id",
               profile_id),
      [](const db::RowReader& row) { return row.Int(0); });
}

// ord = 0, 1, 2, … for the rules in the order of ids.
Status WriteRuleOrder(db::Tx& tx, const std::vector<int64_t>& ids) {
  // The update matches by id alone, so ids must come from RuleIDs of the profile being edited, in
  // the same transaction.
  auto stmt = tx.Prepare("UPDATE profile_replacements SET ord = ? WHERE id = ?");
  if (!stmt) return base::Fail(stmt.error());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (auto r = stmt->Exec(static_cast<int64_t>(i), ids[i]); !r) return base::Fail(r.error());
  }
  return base::Ok();
}

}  // namespace

Result<Profile> Store::GetProfile(const Context& ctx, int64_t user_id, const std::string& id) {
  auto row = db_.QueryRow(
      ctx, fmt::format("SELECT {} FROM profiles WHERE user_id = ? AND id = ?", kProfileColumns),
      user_id, id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return ScanProfile(*row);
}

Result<Profile> Store::GetDefaultProfile(const Context& ctx, int64_t user_id) {
  auto row = db_.QueryRow(
      ctx,
      fmt::format("SELECT {} FROM profiles WHERE user_id = ? AND is_default = 1", kProfileColumns),
      user_id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return ScanProfile(*row);
}

Result<Profile> Store::EnsureDefaultProfile(const Context& ctx, int64_t user_id, int64_t org_id) {
  auto existing = GetDefaultProfile(ctx, user_id);
  if (existing) return existing;
  // Just a clear not-found leads on to the insert; after another kind of failure a default may
  // already exist, and a second one could be added.
  if (!base::Is(existing.error(), base::ErrNotFound)) {
    return base::FailWrap("check default profile", existing.error());
  }
  std::string method = "synthetic";
  // The stored preference is optional: a failed read or an empty value keeps "synthetic", and an
  // unknown value is normalised to it as well.
  if (auto pref = GetPreference(ctx, user_id, "default_mode"); pref && !pref->value.empty()) {
    method = NormalizeMethod(pref->value);
  }
  Profile p;
  p.ID = base::NewUUID();
  p.UserID = user_id;
  p.OrgID = org_id;
  p.Name = "Default";
  p.Description = "This is the default profile. You can create new ones.";
  p.Method = method;
  // This row is written without InsertProfile, which would clear the flag; the values set here
  // must therefore already be in normalised form.
  p.IsDefault = true;
  p.MethodSettings = DefaultProfileMethodConfig();
  p.UseOriginalPrompt = true;
  p.PIIFieldMode = "auto";
  p.NumericAmountsMethod = "global";
  p.SystemMessagePosition = "postfix";
  p.UserPromptPosition = "postfix";
  p.DictionaryTiming = "after";
  p.CreatedAt = p.UpdatedAt = base::SystemClock().Now();
  auto r = WithProfileArgs(
      [&](const std::string& sql, std::span<const db::Arg> args) {
        return db_.ExecArgs(ctx, sql, args);
      },
      InsertProfileSQL(),
      p);
  if (!r) return base::FailWrap("insert default profile", r.error());
  return p;
}

// The default profile comes first, then names in byte order, so "Zeta" precedes "alpha".
Result<std::vector<Profile>> Store::ListProfiles(const Context& ctx, int64_t user_id) {
  return internal::ListRows<Profile>(
      db_.Query(ctx,
                fmt::format("SELECT {} FROM profiles WHERE user_id = ? "
                            "ORDER BY is_default DESC, name COLLATE BINARY ASC",
                            kProfileColumns),
                user_id),
      ScanProfile);
}

// Returns the trimmed name if it is free, else adds the first free number from 2 up: with "Work"
// and "Work 2" taken the result is "Work 3". Taking tx lets the importer pick a name and insert
// under it in one transaction.
Result<std::string> internal::UniqueProfileName(db::Tx& tx, int64_t user_id,
                                                std::string_view wanted) {
  std::string name(internal::TrimSpace(wanted));
  if (name.empty()) return base::Fail(kNameRequired);
  auto names = internal::ListRows<std::string>(
      tx.Query("SELECT name FROM profiles WHERE user_id = ?", user_id),
      [](const db::RowReader& row) { return row.Text(0); });
  if (!names) return base::Fail(names.error());
  std::set<std::string> taken(names->begin(), names->end());
  if (!taken.contains(name)) return name;
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format("{} {}", name, n);
    if (!taken.contains(candidate)) return candidate;
  }
}

Result<std::string> Store::UniqueProfileName(const Context& ctx, int64_t user_id,
                                             std::string_view wanted) {
  return internal::InTx(
      db_, ctx, [&](db::Tx& tx) { return internal::UniqueProfileName(tx, user_id, wanted); });
}

// Takes a copy, so the caller's record stays as it was and the returned one carries the id, times
// and normalised values. An id that is already set is kept; an empty one gets a new UUID.
Result<Profile> internal::InsertProfile(db::Tx& tx, Profile p) {
  if (internal::Blank(p.Name)) return base::Fail(kNameRequired);
  if (p.ID.empty()) p.ID = base::NewUUID();
  NormalizeProfile(p);
  // Callers cannot create a second default this way; EnsureDefaultProfile is the method that sets
  // the flag.
  p.IsDefault = false;
  p.CreatedAt = p.UpdatedAt = base::SystemClock().Now();
  auto r = WithProfileArgs(
      [&](const std::string& sql, std::span<const db::Arg> args) { return tx.ExecArgs(sql, args); },
      InsertProfileSQL(), p);
  if (!r) return base::Fail(internal::IsUnique(r.error()) ? kNameExists : r.error());
  return p;
}

Result<Profile> Store::CreateProfile(const Context& ctx, Profile p) {
  return internal::InTx(db_, ctx, [&](db::Tx& tx) { return internal::InsertProfile(tx, p); });
}

// Writes neither is_default, org_id nor created_at, so those members of the returned record are
// the caller's values, not necessarily the stored ones.
Result<Profile> Store::UpdateProfile(const Context& ctx, Profile p) {
  if (internal::Blank(p.Name)) return base::Fail(kNameRequired);
  NormalizeProfile(p);
  p.UpdatedAt = base::SystemClock().Now();
  auto r = db_.Exec(
      ctx,
      "UPDATE profiles SET name=?, description=?, method=?, method_settings_json=?, "
      "use_original_prompt=?, custom_prompt=?, pii_field_mode=?, pii_fields_json=?, "
      "numeric_amounts_method=?, system_message_position=?, system_message_text=?, "
      "user_prompt_position=?, user_prompt_text=?, use_dictionary=?, dictionary_timing=?, "
      "updated_at=? WHERE id=? AND user_id=?",
      p.Name, p.Description, p.Method, MarshalMethodSettings(p.MethodSettings),
      p.UseOriginalPrompt, p.CustomPrompt, p.PIIFieldMode, MarshalPIIFields(p.PIIFields),
      p.NumericAmountsMethod, p.SystemMessagePosition, p.SystemMessageText, p.UserPromptPosition,
      p.UserPromptText, p.UseDictionary, p.DictionaryTiming, FormatTime(p.UpdatedAt), p.ID,
      p.UserID);
  if (!r) return base::Fail(internal::IsUnique(r.error()) ? kNameExists : r.error());
  // The WHERE clause does the ownership check: no row changed means the id is unknown or belongs
  // to another user.
  if (*r == 0) return base::Fail(base::ErrNotFound);
  return p;
}

Status Store::DeleteProfile(const Context& ctx, int64_t user_id, const std::string& id) {
  auto row =
      db_.QueryRow(ctx, "SELECT is_default FROM profiles WHERE id = ? AND user_id = ?", id, user_id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  if (row->Int(0) == 1) return base::Fail("default profile cannot be deleted");
  // The selection moves to the default before the row goes. Failures here are ignored, as
  // GetSelectedProfile falls back to the default when the stored id no longer resolves.
  if (auto sel = GetPreference(ctx, user_id, kSelectedProfile); sel && sel->value == id) {
    if (auto def = GetDefaultProfile(ctx, user_id)) {
      (void)SetPreference(ctx, user_id, kSelectedProfile, def->ID);
    }
  }
  return internal::Done(db_.Exec(ctx, "DELETE FROM profiles WHERE id = ? AND user_id = ?", id,
                                 user_id));
}

// Copies the profile row, its rules and its dictionary links in one transaction, so a failure
// leaves no partial clone. The org comes from the source profile, not from the parameter.
Result<Profile> Store::CloneProfile(const Context& ctx, const std::string& source_id,
                                    int64_t user_id, int64_t /*org_id*/,
                                    std::string_view new_name) {
  std::string name(internal::TrimSpace(new_name));
  if (name.empty()) return base::Fail(kNameRequired);
  auto source = GetProfile(ctx, user_id, source_id);
  if (!source) return base::FailWrap("source profile", source.error());
  Profile copy = *source;
  copy.ID = base::NewUUID();
  copy.Name = name;
  copy.IsDefault = false;
  copy.CreatedAt = copy.UpdatedAt = base::SystemClock().Now();
  auto st = internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    auto ins = WithProfileArgs(
        [&](const std::string& sql, std::span<const db::Arg> args) {
          return tx.ExecArgs(sql, args);
        },
        InsertProfileSQL(),
        copy);
    if (!ins) return base::Fail(internal::IsUnique(ins.error()) ? kNameExists : ins.error());
    // INSERT ... SELECT keeps every statement on the transaction, with no
    // open row set while writing.
    if (auto r = tx.Exec("INSERT INTO profile_replacements (profile_id, ord, from_value, to_value, "
                         "timing, enabled) SELECT ?, ord, from_value, to_value, timing, enabled "
                         "FROM profile_replacements WHERE profile_id = ? ORDER BY ord, id",
                         copy.ID, source->ID);
        !r) {
      return base::Fail(r.error());
    }
    // The links are copied, not the dictionaries, so source and clone share the same ones;
    // is_primary carries over and created_at is the time of cloning.
    return internal::Done(
        tx.Exec("INSERT INTO profile_dictionaries (profile_id, dictionary_id, is_primary, "
                "created_at) SELECT ?, dictionary_id, is_primary, ? FROM profile_dictionaries "
                "WHERE profile_id = ?",
                copy.ID, FormatTime(base::SystemClock().Now()), source->ID));
  });
  if (!st) return base::Fail(st.error());
  return copy;
}

Result<Profile> Store::GetSelectedProfile(const Context& ctx, int64_t user_id,
                                          int64_t /*org_id*/) {
  if (auto sel = GetPreference(ctx, user_id, kSelectedProfile); sel && !sel->value.empty()) {
    // A stored id that no longer loads is passed over, whatever the read error was, and the
    // default takes its place.
    if (auto p = GetProfile(ctx, user_id, sel->value)) return p;
  }
  auto def = GetDefaultProfile(ctx, user_id);
  if (!def) return def;
  (void)SetPreference(ctx, user_id, kSelectedProfile, def->ID);
  return def;
}

Status Store::SetSelectedProfile(const Context& ctx, int64_t user_id,
                                 const std::string& profile_id) {
  // Loading the profile first keeps a missing id, or one of another user, from being stored.
  auto p = GetProfile(ctx, user_id, profile_id);
  if (!p) return base::Fail(p.error());
  return SetPreference(ctx, user_id, kSelectedProfile, p->ID);
}

// ---- Rules

Result<std::vector<ProfileReplacement>> Store::ListProfileReplacements(
    const Context& ctx, int64_t user_id, const std::string& profile_id) {
  // The join to profiles applies the user check: for another user's profile the result is an empty
  // list, not an error.
  return internal::ListRows<ProfileReplacement>(
      db_.Query(ctx,
                "SELECT r.id, r.profile_id, r.ord, r.from_value, r.to_value, r.timing, r.enabled, "
                "r.created_at, r.updated_at FROM profile_replacements r "
                "JOIN profiles p ON p.id = r.profile_id "
                "WHERE p.user_id = ? AND r.profile_id = ? ORDER BY r.ord, r.id",
                user_id, profile_id),
      ScanRule);
}

// Swaps the whole rule list in one transaction. A blank from or to found part way returns an
// error, which also brings back the rules deleted at the start.
Status Store::ReplaceProfileReplacements(const Context& ctx, int64_t user_id,
                                         const std::string& profile_id,
                                         const std::vector<ProfileReplacement>& rules) {
  if (auto p = GetProfile(ctx, user_id, profile_id); !p) return base::Fail(p.error());
  return internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    if (auto r = tx.Exec("DELETE FROM profile_replacements WHERE profile_id = ?", profile_id); !r) {
      return base::Fail(r.error());
    }
    std::string now = FormatTime(base::SystemClock().Now());
    auto stmt = tx.Prepare(
        "INSERT INTO profile_replacements (profile_id, ord, from_value, to_value, timing, "
        "enabled, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!stmt) return base::Fail(stmt.error());
    for (size_t i = 0; i < rules.size(); ++i) {
      const auto& rule = rules[i];
      if (internal::Blank(rule.From) || internal::Blank(rule.To)) return base::Fail(kRuleValues);
      // The position in the vector becomes ord; the ID, Ord and times in the given rules are not
      // used.
      auto r = stmt->Exec(profile_id, static_cast<int64_t>(i), rule.From, rule.To,
                          NormalizeTiming(rule.Timing), rule.Enabled, now, now);
      if (!r) return base::Fail(r.error());
    }
    return base::Ok();
  });
}

Result<ProfileReplacement> Store::AddProfileReplacement(const Context& ctx, int64_t user_id,
                                                        const std::string& profile_id,
                                                        ProfileReplacement rule) {
  if (internal::Blank(rule.From) || internal::Blank(rule.To)) return base::Fail(kRuleValues);
  if (auto p = GetProfile(ctx, user_id, profile_id); !p) return base::Fail(p.error());
  auto max = db_.QueryRow(ctx, "SELECT MAX(ord) FROM profile_replacements WHERE profile_id = ?",
                          profile_id);
  if (!max) return base::Fail(max.error());
  // MAX over no rows still gives one row, holding NULL, so a first rule gets 0; after 0, 1 and 2
  // the next gets 3.
  rule.Ord = max->IsNull(0) ? 0 : max->Int(0) + 1;
  rule.ProfileID = profile_id;
  rule.Timing = NormalizeTiming(rule.Timing);
  rule.CreatedAt = rule.UpdatedAt = base::SystemClock().Now();
  std::string now = FormatTime(rule.CreatedAt);
  auto id = db_.QueryRow(ctx,
                         "INSERT INTO profile_replacements (profile_id, ord, from_value, to_value, "
                         "timing, enabled, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                         "RETURNING id",
                         profile_id, rule.Ord, rule.From, rule.To, rule.Timing, rule.Enabled, now,
                         now);
  if (!id) return base::Fail(id.error());
  rule.ID = id->Int(0);
  return rule;
}

Status Store::DeleteProfileReplacements(const Context& ctx, int64_t user_id,
                                        const std::string& profile_id,
                                        const std::vector<int64_t>& ids) {
  if (auto p = GetProfile(ctx, user_id, profile_id); !p) return base::Fail(p.error());
  return internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    // Matching profile_id as well leaves rules of other profiles alone when their ids are passed;
    // unknown ids delete nothing and cause no error.
    auto stmt = tx.Prepare("DELETE FROM profile_replacements WHERE id = ? AND profile_id = ?");
    if (!stmt) return base::Fail(stmt.error());
    for (int64_t id : ids) {
      if (auto r = stmt->Exec(id, profile_id); !r) return base::Fail(r.error());
    }
    stmt->Close();
    // The rest is renumbered in its old order: after deleting the rule at 1, those at 0, 2 and 3
    // become 0, 1 and 2.
    auto order = RuleIDs(tx, profile_id);
    if (!order) return base::Fail(order.error());
    return WriteRuleOrder(tx, *order);
  });
}

// Moves the selected rules by one place, keeping their order among themselves. A direction other
// than "up" moves them down, and ids that are not in this profile have no effect.
Result<std::vector<ProfileReplacement>> Store::MoveProfileReplacements(
    const Context& ctx, int64_t user_id, const std::string& profile_id,
    const std::vector<int64_t>& ids, std::string_view direction) {
  if (auto p = GetProfile(ctx, user_id, profile_id); !p) return base::Fail(p.error());
  auto st = internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    auto order = RuleIDs(tx, profile_id);
    if (!order) return base::Fail(order.error());
    std::set<int64_t> selected(ids.begin(), ids.end());
    auto& list = *order;
    auto sel = [&](size_t i) { return selected.contains(list[i]); };
    const size_t n = list.size();
    if (direction == "up") {
      // Walking from the top lets neighbouring selected rules move as a block: with C and D
      // selected, A B C D becomes A C B D and then A C D B. The !sel(i - 1) test keeps a block
      // already at the top in place.
      for (size_t i = 1; i < n; ++i) {
        if (sel(i) && !sel(i - 1)) std::swap(list[i], list[i - 1]);
      }
    } else if (n >= 2) {
      // The mirror image, from the bottom: the decrement in the condition starts the body at n - 2
      // so that i + 1 stays in range, and the n >= 2 test keeps n - 1 from wrapping for an empty
      // list. With A and B selected, A B C D becomes A C B D, then C A B D.
      for (size_t i = n - 1; i-- > 0;) {
        if (sel(i) && !sel(i + 1)) std::swap(list[i], list[i + 1]);
      }
    }
    return WriteRuleOrder(tx, list);
  });
  if (!st) return base::Fail(st.error());
  return ListProfileReplacements(ctx, user_id, profile_id);
}

}  // namespace velisk::store
