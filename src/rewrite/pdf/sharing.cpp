/*
 * Keeps an edit made for one page from showing on the others that use the same content stream or
 * form. The constructor indexes, by object number, which pages use which streams; the copies made
 * for edits are recorded against the original's number, and repointPage makes a page refer to its
 * own versions. retireReplaced belongs after the pages are repointed, because it walks the
 * document as it then stands and overwrites those originals that are no longer drawn.
 */
#include "rewrite/pdf/sharing.h"

#include <cctype>
#include <optional>

#include "pdf/page_text.h"
#include "pdf/stream.h"
#include "pdf/tokenizer.h"

namespace velisk::rewrite {
namespace {

// The form XObjects a resource dictionary names, by name.
std::vector<std::pair<std::string, QPDFObjectHandle>> formsOf(QPDFObjectHandle resources) {
  std::vector<std::pair<std::string, QPDFObjectHandle>> out;
  if (!resources.isDictionary()) return out;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return out;
  for (auto [name, x] : xobjects.ditems()) {
    // Object numbers are the keys of every map and set here, so an entry without one cannot be
    // tracked.
    if (!x.isIndirect() || !x.isStream()) continue;
    QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
    if (subtype.isName() && subtype.getName() == "/Form") out.emplace_back(name, x);
  }
  return out;
}

QPDFObjectHandle ownResourcesOf(QPDFObjectHandle form) {
  QPDFObjectHandle res = form.getDict().getKey("/Resources");
  return res.isDictionary() ? res : QPDFObjectHandle::newNull();
}

// True when a form reachable from resources (through forms' own resources)
// is one of the copied streams.
bool reaches(QPDFObjectHandle resources, const std::map<int, QPDFObjectHandle>& copies, int depth,
             std::set<int>& visiting) {
  for (auto& [name, x] : formsOf(resources)) {
    const int id = x.getObjectID();
    if (copies.contains(id)) return true;
    if (depth + 1 >= pdf::kMaxFormDepth || visiting.contains(id)) continue;
    QPDFObjectHandle own = ownResourcesOf(x);
    if (own.isNull()) continue;
    // visiting holds the forms on the current path, not all those seen: the entry is removed on
    // the way back, so a form can be examined again through another branch while a form that
    // contains itself still ends the descent.
    visiting.insert(id);
    bool found = reaches(own, copies, depth + 1, visiting);
    visiting.erase(id);
    if (found) return true;
  }
  return false;
}

// resources belong to the page already; their XObject entries on the way to
// a copy are made to point at the page's versions.
void rewire(QPDFObjectHandle resources, const std::map<int, QPDFObjectHandle>& copies,
            const streamSharing& sharing, int depth, std::set<int>& visiting) {
  // Changes are collected first, so that the page gets an XObject dictionary of its own just when
  // an entry really changes.
  std::vector<std::pair<std::string, QPDFObjectHandle>> changed;
  for (auto& [name, x] : formsOf(resources)) {
    const int id = x.getObjectID();
    auto copy = copies.find(id);
    QPDFObjectHandle own = ownResourcesOf(x);
    bool deeper = false;
    if (!own.isNull() && depth + 1 < pdf::kMaxFormDepth && !visiting.contains(id)) {
      visiting.insert(id);
      deeper = reaches(own, copies, depth + 1, visiting);
      visiting.erase(id);
    }
    if (copy == copies.end() && !deeper) continue;
    // The page's copy wins. Otherwise the form merely leads to a copy: if other pages use it too,
    // it must be duplicated before its resources change. Say form 10 is shared by pages 1 and 2
    // and draws form 20, which was copied for page 1: page 1 gets a duplicate of 10 that names the
    // copy of 20, and page 2 keeps both originals.
    QPDFObjectHandle target = copy != copies.end() ? copy->second
                              : sharing.shared(id) ? x.copyStream()
                                                   : x;
    if (deeper) {
      visiting.insert(id);
      rewire(pdf::ownSubDictionary(target.getDict(), "/Resources"), copies, sharing, depth + 1,
             visiting);
      visiting.erase(id);
    }
    // A form edited in place keeps its object number, so the entry that names it is still right.
    if (target.getObjGen() != x.getObjGen()) changed.emplace_back(name, target);
  }
  if (changed.empty()) return;
  QPDFObjectHandle xobjects = pdf::ownSubDictionary(resources, "/XObject");
  for (auto& [name, target] : changed) xobjects.replaceKey(name, target);
}

// A name token's text with its #xx escapes decoded, as the library keys it.
std::string decodedName(std::string_view val) {
  std::string out = "/";
  for (size_t i = 0; i < val.size(); ++i) {
    // "Fm#31" becomes "/Fm1". A # without two hex digits after it is kept as it stands.
    if (val[i] == '#' && i + 2 < val.size() &&
        std::isxdigit(static_cast<unsigned char>(val[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(val[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(val.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(val[i]);
    }
  }
  return out;
}

// The object numbers of the content streams and forms the pages draw: the
// forms their content paints with "Do", not every form their resources name.
// A stream that cannot be decoded counts as drawing every form it could.
std::set<int> drawnStreams(QPDF& doc) {
  std::set<int> drawn;
  struct item {
    QPDFObjectHandle stream, resources;
    int depth;
  };
  std::vector<item> todo;
  for (QPDFObjectHandle page : doc.getAllPages()) {
    if (!page.isDictionary()) continue;
    const QPDFObjectHandle resources = pdf::pageWalkResources(page);
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
      for (QPDFObjectHandle c : contents.aitems()) todo.push_back({c, resources, 0});
    } else {
      todo.push_back({contents, resources, 0});
    }
  }
  while (!todo.empty()) {
    item it = todo.back();
    todo.pop_back();
    if (!it.stream.isStream()) continue;
    // A form already walked is skipped, which also ends cycles. Page content at depth 0 is walked
    // again even when seen, because another page may run the same stream with different resources
    // and so draw different forms.
    if (it.stream.isIndirect() && !drawn.insert(it.stream.getObjectID()).second && it.depth > 0)
      continue;
    // The stream is already in drawn at this point; the limit just stops the walk into what it
    // draws.
    if (it.depth >= pdf::kMaxFormDepth) continue;
    const std::vector<std::pair<std::string, QPDFObjectHandle>> forms = formsOf(it.resources);
    std::optional<std::string> data = pdf::decodeStreamContent(it.stream);
    std::set<std::string> used;
    if (data) {
      const std::vector<pdf::token> toks = pdf::tokenize(*data);
      for (size_t i = 1; i < toks.size(); ++i) {
        if (toks[i].kind == pdf::tokenKind::op && toks[i].val == "Do" &&
            toks[i - 1].kind == pdf::tokenKind::name)
          used.insert(decodedName(toks[i - 1].val));
      }
    }
    for (const auto& [name, x] : forms) {
      if (data && !used.contains(name)) continue;
      QPDFObjectHandle own = ownResourcesOf(x);
      // A form without resources of its own looks its names up in those of whatever draws it.
      todo.push_back({x, own.isNull() ? it.resources : own, it.depth + 1});
    }
  }
  return drawn;
}

}  // namespace

streamSharing::streamSharing(QPDF& doc) : doc_(doc) {
  const std::vector<QPDFObjectHandle>& pages = doc.getAllPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    const int page = static_cast<int>(i) + 1;
    QPDFObjectHandle dict = pages[i];
    if (!dict.isDictionary()) continue;
    auto note = [&](QPDFObjectHandle s) {
      if (!s.isIndirect() || !s.isStream()) return;
      streams_.emplace(s.getObjectID(), s);
      // A set of pages, so a stream that one page uses twice still counts as one user and does not
      // become shared.
      users_[s.getObjectID()].insert(page);
    };
    QPDFObjectHandle contents = dict.getKey("/Contents");
    if (contents.isArray()) {
      for (QPDFObjectHandle item : contents.aitems()) note(item);
    } else {
      note(contents);
    }
    // Forms by depth-first walk, each once per page.
    std::set<int> seen;
    // The walk follows every form the resources name, drawn or not, so shared() may report a form
    // that a page names without painting it.
    std::vector<std::pair<QPDFObjectHandle, int>> todo{{pdf::pageWalkResources(dict), 0}};
    while (!todo.empty()) {
      auto [resources, depth] = todo.back();
      todo.pop_back();
      for (auto& [name, x] : formsOf(resources)) {
        const int id = x.getObjectID();
        // seen starts empty for each page: a form met on an earlier page must be noted again here,
        // or it would not count as shared.
        if (!seen.insert(id).second) continue;
        note(x);
        QPDFObjectHandle own = ownResourcesOf(x);
        if (own.isNull()) continue;
        if (!formsOf(own).empty()) drawsForms_.insert(id);
        if (depth + 1 < pdf::kMaxFormDepth) todo.emplace_back(own, depth + 1);
      }
    }
  }
}

QPDFObjectHandle streamSharing::stream(int obj) const {
  auto it = streams_.find(obj);
  if (it != streams_.end()) return it->second;
  // Objects the constructor did not index are looked up in the document with generation 0.
  return doc_.getObjectByID(obj, 0);
}

bool streamSharing::shared(int obj) const {
  auto it = users_.find(obj);
  return it != users_.end() && it->second.size() > 1;
}

bool streamSharing::drawsForms(int obj) const { return drawsForms_.contains(obj); }

QPDFObjectHandle streamSharing::copyFor(int obj, const std::string& key) const {
  auto it = copies_.find({obj, key});
  // An uninitialised handle means no copy has been remembered for this object and key; different
  // keys keep several versions of one stream apart.
  return it != copies_.end() ? it->second : QPDFObjectHandle();
}

void streamSharing::rememberCopy(int obj, const std::string& key, QPDFObjectHandle copy) {
  copies_[{obj, key}] = copy;
}

void streamSharing::noteReplaced(int obj, QPDFObjectHandle copy) {
  // Keyed by the copy's object id, so the same copy noted for several pages counts once;
  // retireReplaced depends on that count.
  replaced_[obj].emplace(copy.getObjGen(), copy);
}

void streamSharing::retireReplaced() {
  if (replaced_.empty()) return;
  const std::set<int> drawn = drawnStreams(doc_);
  for (auto& [obj, made] : replaced_) {
    // An original that some page still draws must keep its content.
    if (drawn.contains(obj)) continue;
    QPDFObjectHandle original = stream(obj);
    if (!original.isStream()) continue;
    if (made.size() == 1) {
      QPDFObjectHandle copy = made.begin()->second;
      // Something other than page content may still refer to the original, and its old bytes would
      // then be written out with it. With a single replacement it takes over that copy's data; the
      // bytes are moved raw, so the filter and its parameters have to come along.
      original.replaceStreamData(copy.getRawStreamData(), copy.getDict().getKey("/Filter"),
                                 copy.getDict().getKey("/DecodeParms"));
    } else {
      // With several differing copies no one version stands for the original, so it is emptied.
      original.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
  }
  replaced_.clear();
}

void repointPage(QPDFObjectHandle page, const std::map<int, QPDFObjectHandle>& copies,
                 const streamSharing& sharing) {
  if (copies.empty()) return;
  auto copyOf = [&](QPDFObjectHandle s) -> QPDFObjectHandle {
    if (!s.isIndirect()) return {};
    auto it = copies.find(s.getObjectID());
    return it != copies.end() ? it->second : QPDFObjectHandle();
  };
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isArray()) {
    // The page gets a new array, since the old one may be an indirect object shared with other
    // pages; items without a copy keep their place, as the order of the streams matters.
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    bool changed = false;
    for (QPDFObjectHandle item : contents.aitems()) {
      QPDFObjectHandle c = copyOf(item);
      changed = changed || c.isInitialized();
      array.appendItem(c.isInitialized() ? c : item);
    }
    if (changed) page.replaceKey("/Contents", array);
  } else if (QPDFObjectHandle c = copyOf(contents); c.isInitialized()) {
    page.replaceKey("/Contents", c);
  }
  std::set<int> visiting;
  // Testing first spares a page that reaches no copy from being given resources of its own.
  // reaches removes whatever it adds to visiting, so rewire starts with an empty set.
  if (reaches(pdf::pageWalkResources(page), copies, 0, visiting)) {
    rewire(pdf::ownPageResources(page), copies, sharing, 0, visiting);
  }
}

}  // namespace velisk::rewrite
