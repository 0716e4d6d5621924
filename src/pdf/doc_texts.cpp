/*
 * Walks texts that a PDF carries outside its page content (form values, annotations, outline
 * titles, the information dictionary and XMP metadata) and offers them to a callback that may
 * return a replacement. The form, annotation and outline steps share editString, while metadata is
 * spliced as raw XML so that the bytes around an edit stay as they were. EditDocumentTexts runs
 * the steps in a fixed order and turns exceptions, such as those qpdf throws, into an error
 * result. DocumentText reuses the same walk with a callback that only collects.
 */
#include "pdf/doc_texts.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFObjGen.hh>

#include <algorithm>
#include <set>
#include <vector>

#include "xlsx/xml_scan.h"

namespace velisk::pdf {
namespace {

namespace xml = xlsx::xml;

constexpr const char* kInfoKeys[] = {"/Title", "/Author", "/Subject", "/Keywords"};

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Offers a string entry of dict; a new text replaces it. True when replaced.
base::Result<bool> editString(QPDFObjectHandle dict, const char* key, DocText kind,
                              const DocTextEdit& edit) {
  if (!dict.hasKey(key)) return false;
  QPDFObjectHandle v = dict.getKey(key);
  if (!v.isString()) return false;
  // An error from edit is passed on, and an empty optional keeps the entry. dict is a handle to a
  // shared object, so replacing the key changes the document itself.
  auto repl = edit(kind, v.getUTF8Value());
  if (!repl) return base::Fail(repl.error());
  if (!*repl) return false;
  dict.replaceKey(key, QPDFObjectHandle::newUnicodeString(**repl));
  return true;
}

// Text for XML content or an attribute value: markup characters as
// references, controls XML cannot hold dropped.
std::string escapeXML(std::string_view s) {
  std::string out;
  // Single quotes are escaped here because the attribute value being replaced may stand between
  // them. The unsigned cast keeps UTF-8 bytes of 0x80 and above, which a signed char would make
  // negative and so drop.
  for (char c : xml::EscapeAttr(s)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'') {
      out += "&apos;";
    } else if (u >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
      out.push_back(c);
    }
  }
  return out;
}

// The attribute values of a tag's raw attribute text, as spans of it;
// namespace declarations and rdf:about are left out.
std::vector<std::string_view> attrValues(std::string_view attrs) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < attrs.size()) {
    const size_t eq = attrs.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string_view name = attrs.substr(i, eq - i);
    const size_t a = name.find_first_not_of(" \t\r\n");
    name = a == std::string_view::npos ? std::string_view() : name.substr(a);
    name = name.substr(0, name.find_last_not_of(" \t\r\n") + 1);
    const size_t q = attrs.find_first_of("\"'", eq);
    if (q == std::string_view::npos) break;
    // The value ends at the same quote mark that opened it, so title="it's" keeps its apostrophe.
    const size_t close = attrs.find(attrs[q], q + 1);
    if (close == std::string_view::npos) break;
    if (!name.starts_with("xmlns") && name != "rdf:about") {
      out.push_back(attrs.substr(q + 1, close - q - 1));
    }
    i = close + 1;
  }
  return out;
}

// The XMP packet with each text and attribute value offered; nothing when
// nothing changed.
base::Result<std::optional<std::string>> editXMP(std::string_view doc, const DocTextEdit& edit,
                                                 int64_t& count) {
  std::string out;
  size_t cursor = 0;
  // Splices one replacement into out. raw must be a view into doc, and calls must come in document
  // order, because the offset is a pointer difference and cursor only moves forward. In a 10-byte
  // document with bytes 3 to 5 replaced, out takes bytes 0 to 2 and the new text, cursor becomes
  // 6, and bytes 6 to 9 are added after the scan.
  auto offer = [&](std::string_view raw, bool decode) -> base::Status {
    if (raw.find_first_not_of(" \t\r\n") == std::string_view::npos) return base::Ok();
    auto repl = edit(DocText::kMetadata, decode ? xml::Decode(raw) : std::string(raw));
    if (!repl) return base::Fail(repl.error());
    if (!*repl) return base::Ok();
    const size_t at = static_cast<size_t>(raw.data() - doc.data());
    out.append(doc.substr(cursor, at - cursor));
    out += escapeXML(**repl);
    cursor = at + raw.size();
    ++count;
    return base::Ok();
  };
  xml::Scanner sc(doc);
  xml::Token t;
  while (sc.Next(t)) {
    if (t.kind == xml::Kind::kText) {
      if (t.cdata) continue;  // left as written: its bytes cannot be spliced as text
      if (auto st = offer(t.text, true); !st) return base::Fail(st.error());
    } else if (t.kind == xml::Kind::kStart || t.kind == xml::Kind::kEmpty) {
      for (std::string_view v : attrValues(t.attrs)) {
        if (auto st = offer(v, true); !st) return base::Fail(st.error());
      }
    }
  }
  if (!sc.error().empty()) return base::Fail(sc.error());
  // A replacement leaves cursor past at least one byte, so 0 means that none was made.
  if (cursor == 0) return std::optional<std::string>();
  out.append(doc.substr(cursor));
  return std::optional<std::string>(std::move(out));
}

base::Status editFields(QPDF& doc, const DocTextEdit& edit, DocTextCounts& counts) {
  QPDFAcroFormDocumentHelper form(doc);
  if (!form.hasAcroForm()) return base::Ok();
  bool ask_viewers = false;
  for (QPDFFormFieldObjectHelper field : form.getFormFields()) {
    QPDFObjectHandle obj = field.getObjectHandle();
    auto v = editString(obj, "/V", DocText::kFieldValue, edit);
    if (!v) return base::Fail(v.error());
    auto dv = editString(obj, "/DV", DocText::kFieldValue, edit);
    if (!dv) return base::Fail(dv.error());
    counts.fields += (*v ? 1 : 0) + (*dv ? 1 : 0);
    if (!*v) continue;
    const bool drawable =
        (field.isText() || field.isChoice()) && ascii(obj.getKey("/V").getUTF8Value());
    for (QPDFAnnotationObjectHelper widget : form.getAnnotationsForField(field)) {
      QPDFObjectHandle w = widget.getObjectHandle();
      // The old appearance stream still draws the old text, so it goes even when no new one is
      // generated here. Values beyond ASCII, and fields that are neither text nor choice, are left
      // to the viewer through NeedAppearances.
      w.removeKey("/AP");
      if (drawable) {
        field.generateAppearance(widget);
      } else {
        ask_viewers = true;
      }
    }
  }
  if (ask_viewers) form.setNeedAppearances(true);
  return base::Ok();
}

base::Status editAnnotations(QPDF& doc, const DocTextEdit& edit, DocTextCounts& counts) {
  for (QPDFObjectHandle page : doc.getAllPages()) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (QPDFObjectHandle a : annots.aitems()) {
      if (!a.isDictionary()) continue;
      QPDFObjectHandle subtype = a.getKey("/Subtype");
      // A widget's /T is a field name, not an author, and field values belong to editFields.
      if (subtype.isName() && subtype.getName() == "/Widget") continue;
      auto contents = editString(a, "/Contents", DocText::kAnnotation, edit);
      if (!contents) return base::Fail(contents.error());
      auto author = editString(a, "/T", DocText::kAnnotation, edit);
      if (!author) return base::Fail(author.error());
      counts.annotations += (*contents ? 1 : 0) + (*author ? 1 : 0);
      // /AP and /RC hold the drawn and rich-text forms of the old contents, which would otherwise
      // outlive the edit.
      if (*contents) {
        a.removeKey("/AP");
        a.removeKey("/RC");
      }
    }
  }
  return base::Ok();
}

base::Status editOutlines(QPDF& doc, const DocTextEdit& edit, DocTextCounts& counts) {
  QPDFObjectHandle root = doc.getRoot().getKey("/Outlines");
  if (!root.isDictionary()) return base::Ok();
  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> todo = {root.getKey("/First")};
  while (!todo.empty()) {
    QPDFObjectHandle item = todo.back();
    todo.pop_back();
    if (!item.isDictionary()) continue;
    if (item.isIndirect() && !seen.insert(item.getObjGen()).second) continue;  // a loop
    auto title = editString(item, "/Title", DocText::kOutline, edit);
    if (!title) return base::Fail(title.error());
    if (*title) ++counts.outlines;
    // /Next is pushed first so that /First is popped first: for A with child A1 and sibling B, the
    // titles are offered as A, A1, B. A missing key yields a null, which the isDictionary test
    // drops.
    todo.push_back(item.getKey("/Next"));
    todo.push_back(item.getKey("/First"));
  }
  return base::Ok();
}

// These texts are offered for inspection only: a replacement is neither written nor counted, but
// an error ends the step.
base::Status offerInfo(QPDF& doc, const DocTextEdit& edit) {
  QPDFObjectHandle info = doc.getTrailer().getKey("/Info");
  if (!info.isDictionary()) return base::Ok();
  for (const char* key : kInfoKeys) {
    QPDFObjectHandle v = info.getKey(key);
    if (!v.isString()) continue;
    auto repl = edit(DocText::kInfo, v.getUTF8Value());
    if (!repl) return base::Fail(repl.error());
  }
  return base::Ok();
}

base::Status editMetadata(QPDF& doc, const DocTextEdit& edit, DocTextCounts& counts) {
  QPDFObjectHandle meta = doc.getRoot().getKey("/Metadata");
  if (!meta.isStream()) return base::Ok();
  // data must outlive xmp, which is a view into its buffer; the edited packet is a string of its
  // own.
  std::shared_ptr<Buffer> data = meta.getStreamData(qpdf_dl_all);
  const std::string_view xmp(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  auto edited = editXMP(xmp, edit, counts.metadata);
  if (!edited) {
    // A packet that cannot be read cannot be checked either: it goes.
    doc.getRoot().removeKey("/Metadata");
    ++counts.metadata;
    return base::Ok();
  }
  // The null filter and parameters declare the new bytes unencoded; under an old /Filter a reader
  // would try to decompress plain XML.
  if (*edited)
    meta.replaceStreamData(**edited, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  return base::Ok();
}

}  // namespace

// A failure partway leaves the replacements already made in doc, so a caller that gets an error
// cannot count on an unchanged document.
base::Result<DocTextCounts> EditDocumentTexts(QPDF& doc, const DocTextEdit& edit) {
  DocTextCounts counts;
  try {
    for (auto step : {editFields, editAnnotations, editOutlines}) {
      if (auto st = step(doc, edit, counts); !st) return base::Fail(st.error());
    }
    if (auto st = offerInfo(doc, edit); !st) return base::Fail(st.error());
    if (auto st = editMetadata(doc, edit, counts); !st) return base::Fail(st.error());
  } catch (const std::exception& e) {
    return base::Fail(std::string("document texts: ") + e.what());
  }
  return counts;
}

std::string DocumentText(QPDF& doc) {
  std::string out;
  // Returns an empty optional for each text, so the walk replaces none of them; blank texts are
  // left out of the result.
  auto keep = [&](DocText, std::string_view text) -> base::Result<std::optional<std::string>> {
    if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      out.append(text).push_back('\n');
    }
    return std::optional<std::string>();
  };
  if (!EditDocumentTexts(doc, keep)) return "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace velisk::pdf
