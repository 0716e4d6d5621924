/*
 * Walks the XML of selected workbook parts, hands the matching texts to a callback and splices
 * each replacement into an otherwise byte-for-byte copy of the document. A rule table picks, by
 * part name, which elements or attributes count and whether header codes must be kept out of the
 * callback's reach. Replacements go through a splicer that needs them in source order, and a
 * callback or scan error ends the edit with no document. Reading uses the same walk: OtherTexts
 * passes a callback that records text and never replaces it, and OtherText joins the result for
 * one file.
 */
#include "xlsx/part_texts.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "xlsx/xml_scan.h"

namespace velisk::xlsx {
namespace {

enum class What { kElements, kAttrs, kHeaderFooter };

struct PartRule {
  std::string_view prefix;  // the part name starts with it
  std::string_view file;    // and its last element with this ("" : any)
  What what;
  // Slots a rule does not fill are empty views, so code that matches against this list has to skip
  // empty names.
  std::array<std::string_view, 6> names;
};

// Checked in order; the first rule whose prefix and file fit the part is its rule.
constexpr PartRule kRules[] = {
    {"xl/threadedComments/", "", What::kElements, {"text"}},
    {"xl/persons/", "", What::kAttrs, {"displayName", "userId"}},
    {"xl/worksheets/",
     "sheet",
     What::kHeaderFooter,
     {"oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"}},
    {"xl/", "comment", What::kElements, {"t", "author"}},
    {"docProps/core.xml",
     "",
     What::kElements,
     {"creator", "lastModifiedBy", "title", "subject", "description", "keywords"}},
    {"docProps/app.xml", "", What::kElements, {"Company"}},
    {"docProps/custom.xml", "", What::kElements, {"lpwstr", "lpstr", "bstr"}},
};

// Returns a pointer into the static table, or null when the part has no rule. "xl/comments1.xml"
// falls through to the "comment" rule, while "xl/workbook.xml" matches nothing.
const PartRule* ruleFor(std::string_view part) {
  if (!part.ends_with(".xml")) return nullptr;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken as the
  // file.
  const std::string_view file = part.substr(part.rfind('/') + 1);
  for (const PartRule& r : kRules) {
    if (part.starts_with(r.prefix) && file.starts_with(r.file)) return &r;
  }
  return nullptr;
}

// Text for element content or an attribute value in either quotes: markup
// characters as references, and the controls XML cannot hold dropped (in an
// attribute, tab and line ends as references, so they survive).
std::string escape(std::string_view s, bool attr) {
  std::string out;
  for (char c : attr ? xml::EscapeAttr(s) : xml::EscapeText(s)) {
    // The unsigned value matters: with a signed char, the bytes of multi-byte UTF-8 characters
    // would be negative, fail the 0x20 test and be dropped.
    const auto u = static_cast<unsigned char>(c);
    if (attr && (c == '\'' || c == '\t' || c == '\n' || c == '\r')) {
      out += "&#" + std::to_string(u) + ";";
    } else if (u >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
      out.push_back(c);
    }
  }
  return out;
}

// The length of the header code at s[0] == '&': "&&", "&\"font,style\"",
// "&12" (a font size), "&K" with a colour, or "&" and one letter.
size_t codeLength(std::string_view s) {
  // A lone "&" at the end has length 1. The result is never 0 for non-empty input, which keeps the
  // loop in editHeaderFooter moving.
  if (s.size() < 2) return s.size();
  const char c = s[1];
  if (c == '"') {
    const size_t close = s.find('"', 2);
    // With no closing quote the whole rest counts as code, so it is copied and never offered for
    // editing.
    return close == std::string_view::npos ? s.size() : close + 1;
  }
  // The two characters "&" and c are counted already. For "&K" the bound of 8 allows at most six
  // hex digits, so "&KFF0000Hi" gives 8 and leaves "Hi" as text.
  size_t n = 2;
  if (std::isdigit(static_cast<unsigned char>(c))) {
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
  } else if (c == 'K') {
    while (n < s.size() && n < 8 && std::isxdigit(static_cast<unsigned char>(s[n]))) ++n;
  }
  return n;
}

// A header or footer with each stretch of text between codes edited alone.
base::Result<std::optional<std::string>> editHeaderFooter(std::string_view text,
                                                          const TextEdit& edit) {
  // In "&LTotal &P" the codes "&L" and "&P" are copied and only "Total " reaches the callback.
  // "A&&B" is offered as two pieces, "A" and "B", with the "&&" kept between them.
  std::string out;
  bool changed = false;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      const size_t n = codeLength(text.substr(i));
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    const size_t end = std::min(text.find('&', i), text.size());
    const std::string_view piece = text.substr(i, end - i);
    auto repl = edit(piece);
    if (!repl) return base::Fail(repl.error());
    if (*repl) {
      // A literal "&" in the new text is written as the code "&&".
      for (char c : **repl) out += c == '&' ? std::string("&&") : std::string(1, c);
      changed = true;
    } else {
      out.append(piece);
    }
    i = end;
  }
  // No value means no piece was replaced, so the caller leaves the source bytes as they are
  // instead of writing them out again.
  if (!changed) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}

// Builds the edited copy from left to right. Cursor marks the end of the source consumed so far;
// each put copies the untouched stretch before start, then the new text. Calls must come in
// ascending order without overlap, since a start below cursor would wrap the unsigned length and
// copy the rest of the source.
struct Splicer {
  std::string_view src;
  std::string out{};
  size_t cursor = 0;
  void put(size_t start, size_t end, std::string_view text) {
    out.append(src.substr(cursor, start - cursor));
    out += text;
    cursor = end;
  }
  // Appends the tail after the last splice and moves the buffer out, so it is the last call on a
  // splicer. With no put before it, the result equals the source.
  std::string done() {
    out.append(src.substr(cursor));
    return std::move(out);
  }
};

}  // namespace

bool HasOtherTexts(std::string_view part) { return ruleFor(part) != nullptr; }

// Edits the non-empty values of the named attributes on start and empty tags; an empty tags list
// admits every element. The callback sees the decoded value, which lives only for the call, so it
// must copy what it wants to keep.
base::Result<PartEdit> EditAttrTexts(std::string_view doc, std::span<const std::string_view> names,
                                     const TextEdit& edit, std::span<const std::string_view> tags) {
  PartEdit res;
  Splicer sp{doc};
  xml::Scanner sc(doc);
  xml::Token t;
  while (sc.Next(t)) {
    if (t.kind != xml::Kind::kStart && t.kind != xml::Kind::kEmpty) continue;
    if (!tags.empty() && std::find(tags.begin(), tags.end(), t.name) == tags.end()) continue;
    std::vector<std::string_view> values;  // in the order they stand, so splices run forward
    for (std::string_view name : names) {
      if (name.empty()) continue;
      if (auto v = xml::LocalAttr(t.attrs, name); v && !v->empty()) values.push_back(*v);
    }
    // The values were gathered in the order of names, not of the document. All are views into doc,
    // so comparing their data pointers gives source order.
    std::sort(values.begin(), values.end(),
              [](std::string_view a, std::string_view b) { return a.data() < b.data(); });
    for (std::string_view v : values) {
      auto repl = edit(xml::Decode(v));
      if (!repl) return base::Fail(repl.error());
      if (!*repl) continue;
      // The offset is valid because v points into doc itself; a decoded copy could not be located
      // this way.
      const size_t at = static_cast<size_t>(v.data() - doc.data());
      sp.put(at, at + v.size(), escape(**repl, true));
      ++res.changed;
    }
  }
  if (!sc.error().empty()) return base::Fail(sc.error());
  res.xml = sp.done();
  return res;
}

namespace {

// The test for an empty name stops it from matching the unfilled slots of a rule.
bool among(std::span<const std::string_view> names, std::string_view name) {
  return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
}

// Offers an element's content only when it is a single text token directly between its start and
// end tags. Content split over several tokens or mixed with child elements is left untouched,
// because one replacement could not be mapped back to it.
base::Result<PartEdit> editElements(std::string_view doc, std::span<const std::string_view> names,
                                    const TextEdit& edit, bool header_footer) {
  PartEdit res;
  Splicer sp{doc};
  xml::Scanner sc(doc);
  xml::Token t;
  std::string_view open;  // the element whose content is awaited
  xml::Token text;        // its text, when texts is 1
  int texts = 0;
  while (sc.Next(t)) {
    switch (t.kind) {
      case xml::Kind::kStart:
        // A child's start tag replaces or clears the awaited element, so a parent with children
        // never reaches the edit, while a listed child is handled by itself.
        open = among(names, t.name) ? t.name : std::string_view();
        texts = 0;
        break;
      case xml::Kind::kEmpty:
        open = {};
        break;
      case xml::Kind::kText:
        if (open.empty()) break;
        ++texts;
        text = t;
        break;
      case xml::Kind::kEnd: {
        if (open.empty() || t.name != open || texts != 1) {
          open = {};
          break;
        }
        open = {};
        // CDATA content is literal, so decoding it would turn a written "&amp;" into "&". The
        // replacement is escaped in either case.
        const std::string value = text.cdata ? std::string(text.text) : xml::Decode(text.text);
        auto repl = header_footer ? editHeaderFooter(value, edit) : edit(value);
        if (!repl) return base::Fail(repl.error());
        if (!*repl) break;
        sp.put(text.start, text.end, escape(**repl, false));
        ++res.changed;
        break;
      }
    }
  }
  if (!sc.error().empty()) return base::Fail(sc.error());
  res.xml = sp.done();
  return res;
}

}  // namespace

base::Result<PartEdit> EditElementTexts(std::string_view doc,
                                        std::span<const std::string_view> names,
                                        const TextEdit& edit) {
  return editElements(doc, names, edit, false);
}

base::Result<PartEdit> EditPartTexts(std::string_view part, std::string_view doc,
                                     const TextEdit& edit) {
  const PartRule* rule = ruleFor(part);
  // A part without a rule comes back as an unchanged copy with a count of 0, not as an error.
  if (rule == nullptr) return PartEdit{std::string(doc), 0};
  if (rule->what == What::kAttrs) return EditAttrTexts(doc, rule->names, edit);
  return editElements(doc, rule->names, edit, rule->what == What::kHeaderFooter);
}

base::Result<std::vector<std::string>> OtherTexts(zip::Reader& archive) {
  std::vector<std::string> out;
  // Returning no replacement makes the editing walk a pure read. The text is copied because the
  // view ends with the call, and blank texts are skipped. Header and footer pieces arrive one by
  // one, so each becomes its own entry.
  auto keep = [&](std::string_view text) -> base::Result<std::optional<std::string>> {
    if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) out.emplace_back(text);
    return std::optional<std::string>();
  };
  for (const zip::Entry& e : archive.Entries()) {
    // Sheet names are read here because the workbook part has no rule; EditPartTexts therefore
    // never changes them.
    const bool workbook = e.name == "xl/workbook.xml";
    if (!workbook && !HasOtherTexts(e.name)) continue;
    auto doc = archive.Read(e.name);
    if (!doc) return base::FailWrap(e.name, doc.error());
    if (workbook) {
      xml::Scanner sc(*doc);
      xml::Token t;
      while (sc.Next(t)) {
        if (t.name != "sheet" || (t.kind != xml::Kind::kStart && t.kind != xml::Kind::kEmpty))
          continue;
        if (auto name = xml::RawAttr(t.attrs, "name")) out.push_back(xml::Decode(*name));
      }
      continue;
    }
    auto walked = EditPartTexts(e.name, *doc, keep);
    if (!walked) return base::FailWrap(e.name, walked.error());
  }
  return out;
}

base::Result<std::string> OtherText(const std::string& path) {
  // Takes the last five characters, or the whole path if it is shorter, so that "Report.XLSX"
  // passes the test. Any other ending yields an empty string without opening the file.
  std::string lower = path.substr(path.size() < 5 ? 0 : path.size() - 5);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != ".xlsx") return std::string();
  auto archive = zip::Reader::Open(path);
  if (!archive) return base::FailWrap("open xlsx", archive.error());
  auto texts = OtherTexts(**archive);
  if (!texts) return base::FailWrap("read xlsx", texts.error());
  std::string out;
  for (const std::string& t : *texts) {
    out += out.empty() ? "" : "\n";
    out += t;
  }
  return out;
}

}  // namespace velisk::xlsx
