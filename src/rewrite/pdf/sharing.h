// Which pages draw each content stream and form XObject of a document. The
// culling of one page must not change what another page shows, so a stream
// drawn by several pages is never rewritten in place: the page that changes
// it gets a copy of its own, and the references on the way to it (its
// contents array, its resources, the forms that draw it) are made its own
// too (copy on write). Pages whose plan for a stream is the same share one
// copy.
//
//   streamSharing sharing(doc);                  // one walk over the page tree
//   if (!sharing.shared(obj)) stream.replaceStreamData(...);   // in place
//   else repointPage(page, {{obj, copy}}, sharing);
//
// Only what pages draw counts: a form that only an annotation's appearance
// draws is not known here. The walk follows forms as the text reader does
// (at most pdf::kMaxFormDepth deep, each form once per page).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace velisk::rewrite {

class streamSharing {
 public:
  explicit streamSharing(QPDF& doc);

  // The content stream or form of that object number that some page draws,
  // else the document's object 0 generation of it (a null handle when none).
  QPDFObjectHandle stream(int obj) const;
  // Drawn by more than one page.
  bool shared(int obj) const;
  // Has forms of its own to draw (its resources name form XObjects).
  bool drawsForms(int obj) const;

  // A copy made earlier of obj for the plan described by key, or a null handle.
  QPDFObjectHandle copyFor(int obj, const std::string& key) const;
  void rememberCopy(int obj, const std::string& key, QPDFObjectHandle copy);

  // copy now stands for obj on some page.
  void noteReplaced(int obj, QPDFObjectHandle copy);
  // The streams replaced by copies that no page draws any more still hold
  // the removed text and may still be named by resources (a page tree's
  // inherited ones, say): each takes the data of its one copy, or none when
  // pages took different copies. Call once all pages are done.
  void retireReplaced();

 private:
  QPDF& doc_;
  std::map<int, QPDFObjectHandle> streams_;
  std::map<int, std::set<int>> users_;  // object number -> pages
  std::set<int> drawsForms_;
  std::map<std::pair<int, std::string>, QPDFObjectHandle> copies_;
  std::map<int, std::map<QPDFObjGen, QPDFObjectHandle>> replaced_;
};

// Points the page at the copies (object number -> new stream) instead of the
// streams they replace: in its "Contents" and, through resources of its
// own, in the forms it draws; a shared form on the way to a copy is copied
// for the page as well.
void repointPage(QPDFObjectHandle page, const std::map<int, QPDFObjectHandle>& copies,
                 const streamSharing& sharing);

}  // namespace velisk::rewrite
