/*
 * Tokenizes a page's joined content and runs its operators through a text state, so that each Do
 * naming an image resource becomes an occurrence placed by the matrix in force at that point. An
 * occurrence holds a page and a resource name but no stream; callers go back through
 * imageResourceForOccurrence to get the stream for decoding. On top of that, one path makes JPEG
 * bytes per placement, and another groups placements by object number and visits each decoded
 * picture once. A separate recursive walk counts the images this search passes over, with its own
 * work budget for each page.
 */
#include "pdf/images.h"

#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdf/document.h"
#include "pdf/image_decode.h"
#include "pdf/page_text.h"
#include "pdf/stream.h"
#include "pdf/tokenizer.h"
#include "pdf/vision.h"

namespace velisk::pdf {
namespace {

// The page's content streams, decoded and joined by line feeds.
std::string pageContent(QPDFObjectHandle page) {
  std::string out;
  for (const contentStream& cs : pageContentStreams(page)) {
    // The line feed keeps the last token of one stream from running into the first of the next:
    // "q" and "Q" must not be read as "qQ".
    if (!out.empty()) out.push_back('\n');
    out += cs.data;
  }
  return out;
}

// A missing key, a real number or a name gives 0, so a size of 0 means unknown.
int intOrZero(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isInteger() ? static_cast<int>(v.getIntValueAsInt()) : 0;
}

}  // namespace

base::OrderedJson ToJson(const PageRect& r) {
  base::OrderedJson j;
  j["x"] = r.X;
  j["y"] = r.Y;
  j["w"] = r.W;
  j["h"] = r.H;
  return j;
}

base::OrderedJson ToJson(const ImageOccurrence& o) {
  base::OrderedJson j;
  j["id"] = o.ID;
  j["page"] = o.Page;
  j["resource_name"] = o.ResourceName;
  j["object_number"] = o.ObjectNumber;
  j["width"] = o.Width;
  j["height"] = o.Height;
  j["page_rect"] = ToJson(o.Rect);
  if (!o.Filter.empty()) j["filter"] = o.Filter;
  return j;
}

base::OrderedJson ToJson(const ExtractedImage& e) {
  base::OrderedJson j = ToJson(e.Occurrence);
  if (!e.MIMEType.empty()) j["mime_type"] = e.MIMEType;
  return j;
}

// PDF paints an image on the unit square, so its place on the page is that square mapped by the
// matrix. Four corners are mapped because a rotation or a flip can make any of them the lowest:
// {0, 50, -100, 0, 200, 10} sends them to (200,10), (200,60), (100,10) and (100,60), which gives X
// 100, Y 10, W 100, H 50.
PageRect unitSquareBBox(const mat3& m) {
  double xs[4], ys[4];
  const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) std::tie(xs[i], ys[i]) = m.apply(corners[i][0], corners[i][1]);
  // The braces choose the initializer_list form of minmax, which returns values; the two-argument
  // form would return references.
  auto [x0, x1] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
  auto [y0, y1] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
  return {x0, y0, x1 - x0, y1 - y0};
}

std::map<std::string, imageResource> imageXObjects(QPDFObjectHandle resources) {
  std::map<std::string, imageResource> out;
  if (!resources.isDictionary()) return out;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return out;
  for (auto [key, value] : xobjects.ditems()) {
    if (!value.isStream()) continue;
    QPDFObjectHandle subtype = value.getDict().getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Image") continue;
    imageResource r;
    // qpdf keys begin with "/", while the operand names looked up in this map do not.
    r.name = key.substr(1);
    if (value.isIndirect()) r.ref = value.getObjGen();
    r.sd = value;
    out.emplace(r.name, std::move(r));
  }
  return out;
}

ImageOccurrence occurrenceForImage(int page, int index, const imageResource& res, const mat3& ctm) {
  ImageOccurrence o;
  o.ID = fmt::format("p{}_img{}_{}", page, index, res.name);
  o.Page = page;
  o.ResourceName = res.name;
  // 0 marks an image without an object number of its own; EachImage cannot group such an image and
  // passes over it.
  o.ObjectNumber = res.ref ? res.ref->getObj() : 0;
  QPDFObjectHandle sd = res.sd;
  QPDFObjectHandle dict = sd.getDict();
  o.Width = intOrZero(dict, "/Width");
  o.Height = intOrZero(dict, "/Height");
  o.Rect = unitSquareBBox(ctm);
  o.Filter = filterName(sd);
  return o;
}

base::Result<std::vector<ImageOccurrence>> extractPageImageOccurrences(QPDF& doc, int page) {
  auto dict = pageDictionary(doc, page);
  if (!dict) return base::Fail(dict.error());
  std::vector<ImageOccurrence> out;
  try {
    std::map<std::string, imageResource> images = imageXObjects(pageWalkResources(*dict));
    if (images.empty()) return out;
    const std::string content = pageContent(*dict);
    textState state;
    // Only the matrix is read from the state here, so fonts are not loaded and Tf finds none.
    const fontMap noFonts;
    // These point into tokens, which must stay unchanged while the loop runs.
    std::vector<const token*> operands;
    std::vector<token> tokens = tokenize(content);
    for (const token& t : tokens) {
      if (t.kind != tokenKind::op) {
        operands.push_back(&t);
        continue;
      }
      if (t.val == "Do" && !operands.empty() && operands.back()->kind == tokenKind::name) {
        if (auto it = images.find(operands.back()->val); it != images.end()) {
          // The number comes from the placements found so far, so a Do that draws a form or an
          // unknown name does not use one up: Im0, a form, then Im0 again gives img1 and img2.
          out.push_back(
              occurrenceForImage(page, static_cast<int>(out.size()) + 1, it->second, state.ctm));
        }
      }
      // Each operator goes through the state, even those without any bearing on images, so that
      // the matrix is current at the next Do.
      state.applyOp(t.val, operands, noFonts);
      operands.clear();
    }
  } catch (const std::exception& e) {
    return base::Fail(e.what());
  }
  return out;
}

base::Result<std::vector<ImageOccurrence>> ExtractImageOccurrencesFromContext(QPDF& doc) {
  size_t count = 0;
  try {
    count = doc.getAllPages().size();
  } catch (const std::exception& e) {
    return base::Fail(std::string("read pdf: ") + e.what());
  }
  std::vector<ImageOccurrence> out;
  for (size_t n = 1; n <= count; ++n) {
    auto page = extractPageImageOccurrences(doc, static_cast<int>(n));
    // One bad page fails the whole call, so a caller does not take a partial list for a complete
    // one.
    if (!page) return base::Fail(base::Wrap(fmt::format("page {} images", n), page.error()));
    out.insert(out.end(), page->begin(), page->end());
  }
  return out;
}

base::Result<std::optional<imageResource>> imageResourceForOccurrence(QPDF& doc,
                                                                      const ImageOccurrence& occ) {
  auto dict = pageDictionary(doc, occ.Page);
  if (!dict) return base::Fail(dict.error());
  std::map<std::string, imageResource> images = imageXObjects(pageWalkResources(*dict));
  // The lookup is by name in the page's present resources and does not compare object numbers. If
  // the name has been pointed at another image since the occurrence was made, that other image is
  // returned.
  auto it = images.find(occ.ResourceName);
  if (it == images.end()) return std::optional<imageResource>();
  return std::optional<imageResource>(std::move(it->second));
}

base::Result<encodedImage> encodedImageBytes(QPDFObjectHandle sd, int maxEdge) {
  std::string stored;
  // From here on, an empty stored means that there is no JPEG to fall back on, so a failed decode
  // or reduction becomes an error instead of returning the original bytes.
  if (hasFilter(sd, "DCTDecode")) stored = storedBytes(sd);
  auto decoded = decodeImageStream(sd);
  if (!decoded) {
    if (stored.empty()) return base::Fail(decoded.error());
    return encodedImage{std::move(stored), "image/jpeg"};
  }
  auto reduced = ReduceForVision(decoded->picture, maxEdge, 82);
  if (!reduced) {
    if (stored.empty()) return base::Fail(reduced.error());
    return encodedImage{std::move(stored), "image/jpeg"};
  }
  // The shorter JPEG wins, and a tie keeps the stored one. With 40000 bytes stored and 55000 after
  // reduction, the stored picture goes out at its full size, so the result can be larger than
  // maxEdge.
  if (stored.empty() || reduced->size() < stored.size())
    return encodedImage{std::move(*reduced), "image/jpeg"};
  return encodedImage{std::move(stored), "image/jpeg"};
}

base::Result<std::vector<ExtractedImage>> extractImagesFromContext(QPDF& doc, int maxEdge) {
  auto occs = ExtractImageOccurrencesFromContext(doc);
  if (!occs) return base::Fail(occs.error());
  std::vector<ExtractedImage> out;
  // Failed placements are skipped without an error, so match results to occurrences by ID, not by
  // position. An image drawn twice is decoded and encoded twice.
  for (const ImageOccurrence& occ : *occs) {
    auto res = imageResourceForOccurrence(doc, occ);
    if (!res || !*res) continue;
    auto bytes = encodedImageBytes((*res)->sd, maxEdge);
    if (!bytes) continue;
    out.push_back({occ, std::move(bytes->bytes), std::move(bytes->mime)});
  }
  return out;
}

base::Result<std::vector<ExtractedImage>> ExtractImagesMaxEdge(const std::string& path,
                                                               int maxEdge) {
  auto doc = readContext(path);
  if (!doc) return base::Fail(doc.error());
  return extractImagesFromContext(**doc, maxEdge);
}

base::Result<std::vector<ExtractedImage>> ExtractImages(const std::string& path) {
  return ExtractImagesMaxEdge(path, 896);
}

void ExternalizeInlineImages(QPDF& doc) {
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(doc).getAllPages()) {
    try {
      // A minimum size of 0 takes inline images of every size; true keeps qpdf from going down
      // into form XObjects.
      page.externalizeInlineImages(0, true);
    } catch (const std::exception&) {
      // Damaged content: its inline images stay unseen, as UnseenImages counts them.
    }
  }
}

base::Status EachImage(const std::string& path, const imageVisitor& visit,
                       const undecodedVisitor& undecoded) {
  auto doc = readContext(path);
  if (!doc) return base::Fail(doc.error());
  // This must come before the placements are collected, since an inline image has no Do to be
  // found by.
  ExternalizeInlineImages(**doc);
  auto occs = ExtractImageOccurrencesFromContext(**doc);
  if (!occs) return base::Fail(occs.error());
  // The map sorts by object number, so the order of first placement is kept apart. Draws of
  // objects 12, 7, 12 give order {12, 7}, with two placements under 12.
  std::vector<int> order;
  std::map<int, std::vector<ImageOccurrence>> byObject;
  for (const ImageOccurrence& occ : *occs) {
    if (occ.ObjectNumber == 0) continue;
    auto [it, added] = byObject.try_emplace(occ.ObjectNumber);
    if (added) order.push_back(occ.ObjectNumber);
    it->second.push_back(occ);
  }
  // Objects that fail to resolve or decode are included, so visit may be called fewer times than
  // total.
  const int total = static_cast<int>(order.size());
  for (int obj : order) {
    const std::vector<ImageOccurrence>& placements = byObject[obj];
    // The placements share one object number, so the first can stand for them all.
    auto res = imageResourceForOccurrence(**doc, placements.front());
    if (!res || !*res) continue;
    auto decoded = decodeImageStream((*res)->sd);
    if (!decoded) {
      if (undecoded) undecoded(placements);
      continue;
    }
    if (auto st = visit(placements, decoded->picture, total); !st) return st;
  }
  return base::Ok();
}

namespace {

// Counts what UnseenImages reports within one content stream, following
// forms below it.
class unseenWalk {
 public:
  void run(std::string_view data, QPDFObjectHandle resources, bool inForm, int depth) {
    std::map<std::string, imageResource> images;
    // At page level the map stays empty, because images drawn there already have placements; only
    // draws inside forms add to inForms.
    if (inForm) images = imageXObjects(resources);
    std::vector<token> tokens = tokenize(data);
    const token* last = nullptr;
    for (const token& t : tokens) {
      // The budget covers the page and its nested forms together. Once it is passed, the callers
      // up the recursion return at their next token too, and the counts so far stand.
      if (++work_ > kPageWorkBudget) return;
      if (t.kind != tokenKind::op) {
        last = &t;
        continue;
      }
      if (t.val == "BI") ++found.inlineImages;
      if (t.val == "Do" && last != nullptr && last->kind == tokenKind::name) {
        if (images.contains(last->val)) ++found.inForms;
        drawForm(last->val, resources, depth);
      }
      last = nullptr;
    }
  }

  unseenImages found;

 private:
  void drawForm(const std::string& name, QPDFObjectHandle resources, int depth) {
    if (depth >= kMaxFormDepth) return;
    auto form = resolveFormXObject(resources, name);
    // Only forms now being drawn are barred, which ends a cycle but lets a form be drawn again
    // later: a form with 2 images drawn 3 times adds 6.
    if (!form || running_.contains(form->obj)) return;
    auto data = decodeStreamContent(form->stream);
    if (!data) return;
    running_.insert(form->obj);
    run(*data, xobjectResources(form->stream, resources), true, depth + 1);
    running_.erase(form->obj);
  }

  std::set<int> running_;
  uint64_t work_ = 0;
};

}  // namespace

base::Result<unseenImages> UnseenImages(QPDF& doc) {
  unseenImages total;
  try {
    const std::vector<QPDFObjectHandle>& pages = doc.getAllPages();
    for (const QPDFObjectHandle& page : pages) {
      // A new walk for each page gives each its own budget, so one heavy page does not cut short
      // the count of the next.
      unseenWalk walk;
      walk.run(pageContent(page), pageWalkResources(page), false, 0);
      total.inForms += walk.found.inForms;
      total.inlineImages += walk.found.inlineImages;
    }
  } catch (const std::exception& e) {
    return base::Fail(std::string("read pdf: ") + e.what());
  }
  return total;
}

}  // namespace velisk::pdf
