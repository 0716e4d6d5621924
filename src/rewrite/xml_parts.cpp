/*
 * Finds text spans in raw XML without building a tree and copies everything around the replaced
 * spans byte for byte. Both functions keep a cursor at the first source byte not yet copied; a
 * declined span does not move it, so its text goes out with the next copied run or the tail.
 */
#include "rewrite/xml_parts.h"

#include <re2/re2.h>

#include <memory>

namespace velisk::rewrite {

// For the name "a" this matches <a> and <a x="1">, but not <a/>, <a x="1"/> or <ab>.
std::string startTagPattern(std::string_view name) {
  // A blank and attributes whose last byte is not "/", or nothing at all.
  return "<" + RE2::QuoteMeta(name) + R"((?:\s(?:[^>]*[^/>])?)?>)";
}

xmlEdit replaceElementTexts(
    std::string_view xml, std::string_view name,
    const std::function<std::optional<std::string>(std::string_view raw)>& edit) {
  const RE2 re("(?s)(" + startTagPattern(name) + ")([^<]*)</" + RE2::QuoteMeta(name) + ">");
  xmlEdit out;
  re2::StringPiece input(xml.data(), xml.size());
  re2::StringPiece m[3];
  size_t cursor = 0, pos = 0;
  while (pos <= xml.size() && re.Match(input, pos, xml.size(), RE2::UNANCHORED, m, 3)) {
    // The match points into xml itself, so subtracting the pointers gives the offset.
    size_t content = static_cast<size_t>(m[2].data() - xml.data());
    auto repl = edit(std::string_view(m[2].data(), m[2].size()));
    if (repl) {
      out.xml.append(xml.substr(cursor, content - cursor));
      out.xml += *repl;
      cursor = content + m[2].size();
      ++out.count;
    }
    pos = static_cast<size_t>(m[0].data() - xml.data()) + m[0].size();
  }
  out.xml.append(xml.substr(cursor));
  return out;
}

base::Result<xmlEdit> replaceTextNodes(
    std::string_view xml,
    const std::function<base::Result<std::optional<std::string>>(std::string_view raw)>& edit) {
  xmlEdit out;
  size_t cursor = 0;
  for (size_t gt = xml.find('>'); gt != std::string_view::npos; gt = xml.find('>', gt + 1)) {
    size_t lt = xml.find('<', gt + 1);
    // Text after the last tag is not offered; the final append copies it.
    if (lt == std::string_view::npos) break;
    if (lt == gt + 1) continue;
    auto repl = edit(xml.substr(gt + 1, lt - gt - 1));
    if (!repl) return base::Fail(repl.error());
    if (*repl) {
      out.xml.append(xml.substr(cursor, gt + 1 - cursor));
      out.xml += **repl;
      cursor = lt;
      ++out.count;
    }
    // The next search then starts at the "<" just found. In <a>hi</a>, gt goes from 2 to 4 and the
    // search resumes at 5.
    gt = lt - 1;
  }
  out.xml.append(xml.substr(cursor));
  return out;
}

}  // namespace velisk::rewrite
