#include "rewrite/pdf/verify.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "anonymize/unicode.h"
#include "base/log.h"
#include "pdf/document.h"
#include "pdf/extract.h"
#include "pdf/page_text.h"
#include "rewrite/pdf/cull.h"
#include "rewrite/pdf/page.h"
#include "rewrite/pdf/sharing.h"
#include "rewrite/pdf/winansi.h"

namespace velisk::rewrite {
namespace {

bool foundAnywhere(const std::string& text, const std::string& pattern) {
  return findFlexible(text, pattern, 0, false).has_value();
}

}  // namespace

int64_t countCollisions(const std::vector<pdf::Text>& glyphs) {
  std::map<double, std::vector<const pdf::Text*>> lines;
  for (const pdf::Text& g : glyphs) {
    if (anonymize::trimSpace(g.S).empty()) continue;
    lines[std::round(g.Baseline)].push_back(&g);
  }
  int64_t n = 0;
  for (auto& [baseline, items] : lines) {
    std::sort(items.begin(), items.end(),
              [](const pdf::Text* a, const pdf::Text* b) { return a->X < b->X; });
    for (size_t i = 1; i < items.size(); ++i) {
      if (items[i - 1]->X + items[i - 1]->W > items[i]->X + 1) ++n;
    }
  }
  return n;
}

outputCheck verifyPDFOutput(const std::string& path, const anonymize::Replacer& replacer) {
  outputCheck check;
  Verification& v = check.v;
  struct kept {
    std::string text;
    bool glued;
  };
  std::vector<kept> texts;
  std::string document;
  auto doc = pdf::readContext(path);
  if (!doc) return check;
  auto st = pdf::EachPageText(**doc, [&](int, std::vector<pdf::Text>& glyphs) {
    ++v.Pages;
    if (glyphs.empty()) return base::Ok();
    pageText pt = buildPageText(glyphs);
    document += pt.text;
    document += '\n';
    const bool glued = gluedText(pt.text);
    texts.push_back({std::move(pt.text), glued});
    v.Collisions += countCollisions(glyphs);
    return base::Ok();
  });
  if (!st) return outputCheck{};
  check.readable = true;
  for (const anonymize::Mapping& pair : replacer.Pairs()) {
    for (const kept& page : texts) {
      size_t pos = 0;
      while (auto m = findFlexible(page.text, pair.Original, pos, !page.glued)) {
        ++v.Leaks;
        pos = m->end;
      }
    }
    if (pair.Replacement.empty() || foundAnywhere(document, pair.Replacement)) continue;
    const std::string folded = foldToWinAnsi(pair.Replacement);
    if (!folded.empty() && !foundAnywhere(document, folded)) ++v.MissingRepl;
  }
  return check;
}

std::string buildCoverOnly(const std::vector<piiHit>& hits, const std::vector<bgFill>& fills) {
  std::string out = "q\n";
  std::string last;
  for (const piiHit& h : hits) {
    std::string line = colorLine(bgColorFor(fills, h));
    if (line != last) out += line;
    last = std::move(line);
    writeCoverRect(out, h);
  }
  out += "Q\n";
  return out;
}

base::Status healLeaks(const std::string& path, const anonymize::Replacer& replacer) {
  auto doc = pdf::readContext(path);
  if (!doc) return base::Fail(doc.error());
  QPDF& d = **doc;
  try {
    streamSharing sharing(d);
    auto st = pdf::EachPageText(d, [&](int n, std::vector<pdf::Text>& glyphs) -> base::Status {
      const std::vector<piiHit> hits = findPageHits(glyphs, replacer);
      if (hits.empty()) return base::Ok();
      auto dict = pdf::pageDictionary(d, n);
      if (!dict || !dict->isDictionary()) return base::Ok();
      const std::map<size_t, cullStatus> culled = cullPagePII(*dict, hits, sharing);
      std::vector<piiHit> uncovered;
      for (size_t i = 0; i < hits.size(); ++i) {
        if (culled.at(i) != cullStatus::full) uncovered.push_back(hits[i]);
      }
      if (uncovered.empty()) return base::Ok();
      std::string cover = buildCoverOnly(uncovered, collectBackgroundFills(*dict));
      return appendOverlayInPageSpace(d, *dict, std::move(cover));
    });
    if (!st) return st;
    sharing.retireReplaced();
  } catch (const std::exception& e) {
    return base::Fail(e.what());
  }
  return pdf::WriteDocument(d, path);
}

Verification verifyAndHeal(const std::string& path, const anonymize::Replacer& replacer) {
  outputCheck first = verifyPDFOutput(path, replacer);
  if (!first.readable) {
    base::log::Warn("rewrite.verify_unreadable", {{"output", path}});
    return first.v;
  }
  if (first.v.Leaks == 0) {
    first.v.Healed = true;
    return first.v;
  }
  if (auto st = healLeaks(path, replacer); !st) {
    base::log::Warn("rewrite.heal_failed",
                    {{"output", path}, {"leaks", first.v.Leaks}, {"err", st.error().message()}});
  }
  outputCheck second = verifyPDFOutput(path, replacer);
  if (!second.readable) base::log::Warn("rewrite.verify_unreadable", {{"output", path}});
  second.v.FallbackRan = true;
  second.v.Healed = second.readable && second.v.Leaks == 0;
  return second.v;
}

int64_t countAnnotationAPs(QPDF& doc) {
  int64_t n = 0;
  try {
    for (QPDFObjectHandle page : doc.getAllPages()) {
      if (!page.isDictionary()) continue;
      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) continue;
      for (QPDFObjectHandle a : annots.aitems()) {
        if (a.isDictionary() && a.hasKey("/AP")) ++n;
      }
    }
  } catch (const std::exception&) {
  }
  return n;
}

}  // namespace velisk::rewrite
