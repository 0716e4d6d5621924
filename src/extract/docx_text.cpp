#include "extract/docx_text.h"

#include <algorithm>
#include <vector>

#include <re2/re2.h>

#include "docx/parts.h"
#include "xlsx/xml_scan.h"
#include "zip/archive.h"

namespace velisk::extract {
namespace {

namespace xml = xlsx::xml;

constexpr uint64_t kAppLimit = 1 << 20;

std::string_view trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n\v\f");
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n\v\f") - a + 1);
}

// Characters of the raw text that are left after entity decoding must
// themselves be well-formed: every "&" starts a reference the decoder knows.
base::Status checkReferences(std::string_view raw, size_t at) {
  for (size_t i = raw.find('&'); i != std::string_view::npos; i = raw.find('&', i + 1)) {
    const size_t semi = raw.find(';', i);
    const std::string_view ref =
        semi == std::string_view::npos ? raw.substr(i) : raw.substr(i + 1, semi - i - 1);
    static constexpr std::string_view kNamed[] = {"lt", "gt", "amp", "quot", "apos"};
    bool ok = semi != std::string_view::npos && !ref.empty();
    if (ok && ref[0] != '#')
      ok = std::find(std::begin(kNamed), std::end(kNamed), ref) != std::end(kNamed);
    if (!ok) return base::Failf("undefined entity at {}", at + i);
  }
  return base::Ok();
}

std::string_view localName(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The people a tag names (author, initials, user id), each once, in order.
void notePeople(std::string_view attrs, std::vector<std::string>& people) {
  for (std::string_view local : docx::kPersonAttrs) {
    auto raw = xml::LocalAttr(attrs, local);
    if (!raw || trim(*raw).empty()) continue;
    std::string value = xml::Decode(*raw);
    if (std::find(people.begin(), people.end(), value) == people.end()) people.push_back(value);
  }
}

base::Result<std::string> partText(std::string_view doc, std::vector<std::string>& people) {
  doc = docx::WithoutBOM(doc);
  xml::Scanner sc(doc);
  xml::Token t;
  std::vector<std::string_view> open;
  std::string out;
  bool inText = false;
  bool rooted = false;
  while (sc.Next(t)) {
    switch (t.kind) {
      case xml::Kind::kStart: {
        if (open.empty() && rooted) return base::Failf("second root element at {}", t.start);
        rooted = true;
        const std::string_view raw = doc.substr(t.start + 1);
        open.push_back(raw.substr(0, raw.find_first_of(" \t\r\n/>")));
        notePeople(t.attrs, people);
        if (t.name == "t") inText = true;
        break;
      }
      case xml::Kind::kEmpty:
        if (open.empty() && rooted) return base::Failf("second root element at {}", t.start);
        rooted = true;
        notePeople(t.attrs, people);
        if (t.name == "p" || t.name == "tr") out += '\n';
        if (!open.empty() && localName(open.back()) == "r") {
          // A break or tab inside a run separates the words on either side.
          if (t.name == "br" || t.name == "cr") out += '\n';
          if (t.name == "tab") out += '\t';
        }
        break;
      case xml::Kind::kEnd: {
        const std::string_view raw = doc.substr(t.start + 2);
        const std::string_view qname = raw.substr(0, raw.find_first_of(" \t\r\n>"));
        if (open.empty() || open.back() != qname) {
          return base::Failf("unexpected end tag </{}> at {}", qname, t.start);
        }
        open.pop_back();
        if (t.name == "t") inText = false;
        if (t.name == "p" || t.name == "tr") out += '\n';
        break;
      }
      case xml::Kind::kText:
        if (!t.cdata) {
          if (auto st = checkReferences(t.text, t.start); !st) return base::Fail(st.error());
        }
        if (open.empty() && !trim(t.text).empty()) {
          return base::Failf("text outside the root element at {}", t.start);
        }
        if (!inText) break;
        if (t.cdata) {
          out += t.text;
        } else {
          xml::AppendDecoded(out, t.text);
        }
        break;
    }
  }
  if (!sc.error().empty()) return base::Fail(sc.error());
  if (!rooted) return base::Fail("no root element");
  if (!open.empty()) return base::Failf("element <{}> not closed", open.back());
  return std::string(trim(out));
}

}  // namespace

base::Result<std::string> DocxText(const std::string& path) {
  auto archive = zip::Reader::Open(path);
  if (!archive) return base::FailWrap("open docx", archive.error());
  const std::string body(docx::kBodyPart);
  if (!(*archive)->Has(body)) return base::Fail("docx missing word/document.xml");
  // The body first, then the other text parts in archive order; the people
  // named by comments, revisions and the people part come last.
  std::vector<std::string> names = {body};
  for (const zip::Entry& e : (*archive)->Entries()) {
    if (e.name != body && (docx::IsTextPart(e.name) || e.name == docx::kPeoplePart)) {
      names.push_back(e.name);
    }
  }
  std::string out;
  std::vector<std::string> people;
  for (const std::string& name : names) {
    auto doc = (*archive)->Read(name);
    if (!doc) return base::FailWrap("open docx", doc.error());
    auto text = partText(*doc, people);
    if (!text) {
      if (name == body) return base::FailWrap("parse docx xml", text.error());
      return base::FailWrap("parse docx xml: " + name, text.error());
    }
    if (text->empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += *text;
  }
  for (const std::string& person : people) {
    out += out.empty() ? "" : "\n";
    out += person;
  }
  return out;
}

int DocxPages(const std::string& path) {
  static const RE2 kPages(R"(<Pages>(\d+)</Pages>)");
  auto archive = zip::Reader::Open(path);
  if (!archive) return 0;
  for (const zip::Entry& e : (*archive)->Entries()) {
    if (e.name != "docProps/app.xml" || e.size > kAppLimit) continue;
    auto text = (*archive)->Read(e.name);
    if (!text) return 0;
    int pages = 0;
    if (RE2::PartialMatch(*text, kPages, &pages)) return pages;
  }
  return 0;
}

}  // namespace velisk::extract
