/*
 * Converts a column plan to and from JSON and answers which rule governs which column. Reading is
 * driven by field lists: ParsePlan parses the text, ReadObject pairs each known key with a
 * FieldReader bound to the member it fills, and List, Table and Rule nest further readers in the
 * same way. The first value of the wrong kind stops the read, and its error names the path to it.
 * On the query side, UnruledText builds on TableFor, FreeTextColumn and ActiveRules to gather the
 * free text of a document without the values its rules already cover.
 */
#include "tabular/plan.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "tabular/known_values.h"
#include "tabular/text.h"

namespace velisk::tabular {

namespace {

using base::OrderedJson;

// An empty vector would otherwise be written as []. ReadObject skips null, so the list comes back
// empty.
OrderedJson ListOrNull(const std::vector<std::string>& v) {
  return v.empty() ? OrderedJson(nullptr) : OrderedJson(v);
}

// ---- reading: keys in any letter case, the later of two spellings wins ----

bool SameKey(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so "index" does not match "index2". Folding
  // covers A to Z only, and underscores count: "Header_Row" matches "header_row", "HeaderRow" does
  // not.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::string_view KindOf(const OrderedJson& j) {
  switch (j.type()) {
    case OrderedJson::value_t::string:
      return "string";
    case OrderedJson::value_t::boolean:
      return "boolean";
    case OrderedJson::value_t::array:
      return "array";
    case OrderedJson::value_t::object:
      return "object";
    case OrderedJson::value_t::number_float:
      return "number";
    default:
      // The integer kinds, signed and unsigned, arrive here and share the name "number" with
      // floats.
      return j.is_number() ? "number" : "value";
  }
}

base::Error Mismatch(std::string_view where, std::string_view want, const OrderedJson& got) {
  return base::Error(fmt::format("json: {}: expected {}, got {}", where, want, KindOf(got)));
}

using FieldReader = std::function<base::Status(const OrderedJson&, std::string_view where)>;
// Pairs a JSON key with the reader that stores its value. The reader holds a reference to its
// target, so a Field must not outlive the struct it fills.
struct Field {
  std::string_view key;
  FieldReader read;
};

base::Status ReadObject(const OrderedJson& j, std::string_view where,
                        const std::vector<Field>& fields) {
  // A null document or object counts as one without keys: the target keeps its defaults and no
  // error is raised.
  if (j.is_null()) return base::Ok();
  if (!j.is_object()) return base::Fail(Mismatch(where, "an object", j));
  for (const auto& [key, value] : j.items()) {
    // Skipping also means that null never overwrites: {"seed": 5, "Seed": null} leaves 5.
    if (value.is_null()) continue;  // null leaves the zero value
    const Field* hit = nullptr;
    for (const Field& f : fields) {
      if (f.key == key) {
        hit = &f;
        break;
      }
      // A match in another letter case is a fallback. The search goes on, because an exact key
      // further down the list takes precedence.
      if (hit == nullptr && SameKey(f.key, key)) hit = &f;
    }
    if (hit == nullptr) continue;
    // The path uses the field's own spelling, not the input's, so a text under "SEED" is reported
    // at "plan.seed".
    if (auto st = hit->read(value, fmt::format("{}.{}", where, hit->key)); !st) return st;
  }
  return base::Ok();
}

// Like the other reader factories, this captures its target by reference and writes to it only
// once the kind has been checked, so a mismatch leaves the old value.
FieldReader Text(std::string& out) {
  return [&out](const OrderedJson& v, std::string_view where) -> base::Status {
    if (!v.is_string()) return base::Fail(Mismatch(where, "a string", v));
    out = v.get<std::string>();
    return base::Ok();
  };
}

FieldReader Flag(bool& out) {
  return [&out](const OrderedJson& v, std::string_view where) -> base::Status {
    if (!v.is_boolean()) return base::Fail(Mismatch(where, "a boolean", v));
    out = v.get<bool>();
    return base::Ok();
  };
}

FieldReader Integer(int64_t& out) {
  return [&out](const OrderedJson& v, std::string_view where) -> base::Status {
    // is_number_integer is true for unsigned values as well, so those are sent to the branch that
    // checks the range. 9223372036854775807 is accepted, 9223372036854775808 is refused, and so is
    // 3.0, which is parsed as a float.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      out = v.get<int64_t>();
    } else if (v.is_number_unsigned() &&
               v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(v.get<uint64_t>());
    } else {
      return base::Fail(Mismatch(where, "a 64-bit integer", v));
    }
    return base::Ok();
  };
}

FieldReader Real(double& out) {
  return [&out](const OrderedJson& v, std::string_view where) -> base::Status {
    // Integers pass too, so a confidence written as 1 reads as 1.0.
    if (!v.is_number()) return base::Fail(Mismatch(where, "a number", v));
    out = v.get<double>();
    return base::Ok();
  };
}

template <class T>
FieldReader List(std::vector<T>& out, std::function<FieldReader(T&)> element) {
  // element is captured by copy because the parameter is gone by the time the reader runs.
  return [&out, element](const OrderedJson& v, std::string_view where) -> base::Status {
    if (!v.is_array()) return base::Fail(Mismatch(where, "an array", v));
    // Without this, a second spelling of the same key would append to the first list instead of
    // replacing it.
    out.clear();
    for (size_t i = 0; i < v.size(); ++i) {
      T item{};
      if (!v[i].is_null()) {
        // The element reader is bound to the local item and run at once. Binding it to a slot of
        // the vector would risk a dangling reference when the vector grows.
        if (auto st = element(item)(v[i], fmt::format("{}[{}]", where, i)); !st) return st;
      }
      // A null element still takes its place with default values, so ["a", null, "b"] gives three
      // entries and later column positions do not shift.
      out.push_back(std::move(item));
    }
    return base::Ok();
  };
}

FieldReader Table(TableMeta& t) {
  return [&t](const OrderedJson& v, std::string_view where) {
    return ReadObject(v, where,
                      {{"sheet", Text(t.Sheet)},
                       {"header_row", Integer(t.HeaderRow)},
                       {"first_data_row", Integer(t.FirstDataRow)},
                       {"last_data_row", Integer(t.LastDataRow)},
                       {"col_start", Integer(t.ColStart)},
                       {"row_count", Integer(t.RowCount)},
                       {"columns", List<std::string>(t.Columns, Text)}});
  };
}

FieldReader Rule(ColumnRule& r) {
  return [&r](const OrderedJson& v, std::string_view where) {
    return ReadObject(v, where,
                      {{"sheet", Text(r.Sheet)},
                       {"index", Integer(r.Index)},
                       {"name", Text(r.Name)},
                       {"label", Text(r.Label)},
                       {"is_pii", Flag(r.IsPII)},
                       {"confidence", Real(r.Confidence)},
                       {"source", Text(r.Source)},
                       {"snippet", Text(r.Snippet)},
                       {"locale", Text(r.Locale)},
                       {"locale_fixed", Flag(r.LocaleFixed)},
                       {"memoize", Flag(r.Memoize)},
                       {"enabled", Flag(r.Enabled)},
                       {"method", Text(r.Method)},
                       {"redact_preset", Text(r.RedactPreset)},
                       {"replacement", Text(r.Replacement)},
                       {"out_type", Text(r.OutType)}});
  };
}

}  // namespace

OrderedJson ToJson(const ColumnRule& r) {
  OrderedJson j = {{"sheet", r.Sheet},   {"index", r.Index},     {"name", r.Name},
                   {"label", r.Label},   {"is_pii", r.IsPII},    {"confidence", r.Confidence},
                   {"source", r.Source}, {"snippet", r.Snippet}, {"locale", r.Locale}};
  // The optional keys are written only when they differ from the default. A missing key reads back
  // as that default, so a round trip loses nothing.
  if (r.LocaleFixed) j["locale_fixed"] = true;
  j["memoize"] = r.Memoize;
  j["enabled"] = r.Enabled;
  j["method"] = r.Method;
  if (!r.RedactPreset.empty()) j["redact_preset"] = r.RedactPreset;
  if (!r.Replacement.empty()) j["replacement"] = r.Replacement;
  if (!r.OutType.empty()) j["out_type"] = r.OutType;
  return j;
}

std::string Plan::JSON() const {
  // A null value turns into an array at the first push_back, so a plan without tables keeps null
  // here. The columns below work the same way.
  OrderedJson tables = nullptr;
  for (const TableMeta& t : Tables) {
    OrderedJson jt = ToJson(t);
    jt["columns"] = ListOrNull(t.Columns);
    tables.push_back(std::move(jt));
  }
  OrderedJson columns = nullptr;
  for (const ColumnRule& r : Columns) columns.push_back(ToJson(r));
  OrderedJson j = {{"seed", Seed}, {"tables", std::move(tables)}, {"columns", std::move(columns)}};
  return base::DumpHTMLSafe(j);
}

const TableMeta* Plan::TableFor(std::string_view sheet) const {
  for (const TableMeta& t : Tables) {
    if (t.Sheet == sheet) return &t;
  }
  return nullptr;
}

const ColumnRule* Plan::RuleFor(std::string_view sheet, int64_t index) const {
  for (const ColumnRule& r : Columns) {
    if (r.Sheet == sheet && r.Index == index) return &r;
  }
  return nullptr;
}

ColumnRule* Plan::RuleFor(std::string_view sheet, int64_t index) {
  // as_const selects the const overload; without it this method would call itself forever. Casting
  // const away is sound because *this is not const here.
  return const_cast<ColumnRule*>(std::as_const(*this).RuleFor(sheet, index));
}

std::vector<ColumnRule> Plan::ActiveRules(std::string_view sheet) const {
  std::vector<ColumnRule> out;
  for (const ColumnRule& r : Columns) {
    if (r.Sheet == sheet && r.Enabled && r.IsPII) out.push_back(r);
  }
  // Rules that share an index keep their order in the plan, so the first of them stays the one
  // that RuleFor would return.
  std::stable_sort(out.begin(), out.end(),
                   [](const ColumnRule& a, const ColumnRule& b) { return a.Index < b.Index; });
  return out;
}

bool Plan::FreeTextColumn(std::string_view sheet, int64_t index) const {
  const ColumnRule* r = RuleFor(sheet, index);
  return r == nullptr || !r->IsPII;
}

std::string Plan::UnruledText(const Doc& doc) const {
  std::string out;
  for (const Sheet& sheet : doc.Sheets) {
    const TableMeta* table = TableFor(sheet.Name);
    if (table == nullptr) continue;
    // Worked out once per table, since FreeTextColumn searches the whole rule list on each call.
    std::vector<bool> ruled(table->Columns.size(), false);
    for (size_t j = 0; j < ruled.size(); ++j) {
      ruled[j] = !FreeTextColumn(sheet.Name, static_cast<int64_t>(j));
    }
    const std::vector<ColumnRule> rules = ActiveRules(sheet.Name);
    KnownValues known;  // forms only: every fake is empty
    // LastDataRow is inclusive and may lie beyond the sheet: with 5 rows present and LastDataRow
    // 9, the loop ends at row 4.
    const int64_t last = std::min<int64_t>(table->LastDataRow, std::ssize(sheet.Rows) - 1);
    for (int64_t i = table->FirstDataRow; i <= last; ++i) {
      const Row& row = sheet.Rows[static_cast<size_t>(i)];
      // Rows may be shorter than the table is wide; a column past the end reads as empty. The view
      // points into the row and is not kept beyond this pass.
      auto cell = [&](int64_t j) {
        const int64_t c = table->ColStart + j;
        return c >= 0 && c < std::ssize(row) ? std::string_view(row[static_cast<size_t>(c)])
                                             : std::string_view();
      };
      // All ruled cells of the row are learned before its free text is searched, because a note
      // may stand to the left of the column whose value it repeats.
      for (const ColumnRule& r : rules) {
        known.Learn(i, {sheet.Name, r.Name, r.Label, std::string(cell(r.Index)), ""});
      }
      for (size_t j = 0; j < ruled.size(); ++j) {
        const std::string_view v = TrimSpace(cell(static_cast<int64_t>(j)));
        if (ruled[j] || v.empty() || !HasLetter(v)) continue;
        size_t at = 0;
        // Copies the stretches between mentions. For "call Ann now" with a mention from 5 to 8,
        // "call " and " now" are kept. This relies on mentions that are in ascending order and do
        // not overlap.
        for (const Mention& m : known.Find(sheet.Name, i, v)) {
          out.append(v.substr(at, m.Start - at));
          at = m.End;
        }
        out.append(v.substr(at)).push_back('\n');
      }
    }
  }
  // Lines are separated by a newline, not ended by one.
  if (!out.empty()) out.pop_back();
  return out;
}

base::Result<std::optional<Plan>> ParsePlan(std::string_view text) {
  // Success with an empty optional, which callers must tell apart from an error.
  if (text.empty()) return std::optional<Plan>();
  auto j = base::ParseOrderedJson(text);
  if (!j) return base::Fail(j.error());
  Plan p;
  auto st = ReadObject(*j, "plan",
                       {{"seed", Integer(p.Seed)},
                        {"tables", List<TableMeta>(p.Tables, Table)},
                        {"columns", List<ColumnRule>(p.Columns, Rule)}});
  if (!st) return base::Fail(st.error());
  return std::optional<Plan>(std::move(p));
}

}  // namespace velisk::tabular
