/*
 * Rewrites the XML of a DOCX package through regular expressions and byte offsets, not a document
 * tree, so what is not replaced can be copied through verbatim. For body text, findRuns locates
 * the text elements of a paragraph, docxBreaks supplies the word edges, the replacer searches the
 * joined text, and spliceRunTexts hands the outcome back to the runs. Person attributes and
 * property parts take separate paths over attribute values and the text between tags. Each path
 * returns the new XML with a count, and an error from the replacer ends it without partial output.
 */
#include "rewrite/docx_text.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "docx/parts.h"
#include "rewrite/char_refs.h"
#include "rewrite/xml_parts.h"
#include "xlsx/part_texts.h"

namespace velisk::rewrite {
namespace {

// The lazy .*? stops at the first end tag; a greedy one would run on to the last paragraph of the
// part. (?s) lets the dot cross line breaks. The local static is compiled once, on first use.
const RE2& paragraphPattern() {
  static const RE2 re("(?s)" + startTagPattern("w:p") + ".*?</w:p>");
  return re;
}

// findRuns reads group 1 as the start tag and group 2 as the raw content, so a capturing group
// added inside startTagPattern would shift them.
const RE2& runTextPattern() {
  static const RE2 re("(?s)(" + startTagPattern("w:t") + ")([^<]*)</w:t>");
  return re;
}

// Group 1 includes the quotes, which ensurePreserve relies on when it strips one character from
// either end.
const RE2& xmlSpacePattern() {
  static const RE2 re(R"(\sxml:space\s*=\s*("[^"]*"|'[^']*'))");
  return re;
}

// Keeps two kinds of offsets apart: tag and content positions count raw bytes of the paragraph,
// text positions count decoded bytes. For "A &amp; B" the content is 9 bytes long, but the text
// span is only 5.
std::vector<docxRun> findRuns(std::string_view p) {
  std::vector<docxRun> runs;
  re2::StringPiece input(p.data(), p.size());
  re2::StringPiece m[3];
  size_t pos = 0;
  int64_t at = 0;
  while (pos < p.size() && runTextPattern().Match(input, pos, p.size(), RE2::UNANCHORED, m, 3)) {
    docxRun r;
    r.tag_start = static_cast<size_t>(m[1].data() - p.data());
    r.tag_end = r.tag_start + m[1].size();
    r.content_end = r.tag_end + m[2].size();
    r.text = decodeCharRefs(std::string_view(m[2].data(), m[2].size()));
    r.text_start = at;
    at += static_cast<int64_t>(r.text.size());
    r.text_end = at;
    runs.push_back(std::move(r));
    pos = static_cast<size_t>(m[0].data() - p.data()) + m[0].size();
  }
  return runs;
}

// The first letter or digit of each word, upper-cased ("Ana Ruiz" → "AR").
std::string initialsOf(std::string_view name) {
  // "Jean-Luc Picard" gives "JLP", because a hyphen opens a new word as a blank does. Other ASCII
  // punctuation is passed over without ending the wait for a letter, so "(Ana" gives "A".
  std::string out;
  bool word_start = true;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == ' ' || c == '\t' || c == '-') {
      word_start = true;
      continue;
    }
    if (!word_start) continue;
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(std::toupper(c)));
      word_start = false;
    } else if (c >= 0x80 && (c & 0xC0) != 0x80) {
      size_t n = 1;  // a whole multi-byte letter
      while (i + n < name.size() && (static_cast<unsigned char>(name[i + n]) & 0xC0) == 0x80) ++n;
      // Copied without upper-casing, since std::toupper handles one byte at a time: "élan" gives
      // "é". The continuation bytes need no skipping here, as word_start is now false.
      out.append(name.substr(i, n));
      word_start = false;
    }
  }
  return out;
}

// The empty check must come first: front() and back() are undefined on an empty view. A run
// emptied by a match therefore keeps its start tag as it was.
bool edgeBlank(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !s.empty() && (blank(s.front()) || blank(s.back()));
}

base::Result<partEdit> rewriteParagraph(std::string_view p, const anonymize::Replacer& replacer) {
  std::vector<docxRun> runs = findRuns(p);
  std::string text;
  for (const docxRun& r : runs) text += r.text;
  // With no run text or no match, the paragraph goes back byte for byte.
  if (text.empty()) return partEdit{std::string(p), 0};
  auto matches = replacer.MatchesBetween(text, docxBreaks(p, runs));
  if (!matches) return base::Fail(matches.error());
  if (matches->empty()) return partEdit{std::string(p), 0};
  std::vector<std::string> texts = spliceRunTexts(text, runs, *matches);
  partEdit out;
  // Counts matches, not changed runs: one value split over three runs adds 1.
  out.count = static_cast<int64_t>(matches->size());
  // Marks how much of p has been copied or replaced. After a changed run it stands at that run's
  // end tag, which the next append carries over.
  size_t cursor = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const docxRun& r = runs[i];
    // Compares decoded text, so an untouched run is never re-escaped and keeps the character
    // references it was written with.
    if (texts[i] == r.text) continue;
    std::string_view tag = p.substr(r.tag_start, r.tag_end - r.tag_start);
    out.xml.append(p.substr(cursor, r.tag_start - cursor));
    out.xml += edgeBlank(texts[i]) ? ensurePreserve(tag) : std::string(tag);
    out.xml += escapeXMLText(texts[i]);
    cursor = r.content_end;
  }
  out.xml.append(p.substr(cursor));
  return out;
}

}  // namespace

const std::vector<std::string_view> kPersonalElements = {
    "dc:creator",   "cp:lastModifiedBy", "cp:lastPrinted", "dc:contributor",
    "dc:publisher", "dc:rights",         "cp:keywords",    "dc:subject",
    "Company",      "Manager",           "HyperlinkBase"};

bool isDocxTextPart(std::string_view name) { return docx::IsTextPart(name); }

// An exact, case-sensitive comparison with the whole part name, without a leading slash.
bool isDocxMetaPart(std::string_view name) {
  return name == "docProps/core.xml" || name == "docProps/app.xml" || name == "docProps/custom.xml";
}

// With "Ana" and "Ruiz" on either side of a <w:br/>, the result is {3}. A break before the first
// run adds nothing, as the text starts there anyway.
std::set<int64_t> docxBreaks(std::string_view paragraph, const std::vector<docxRun>& runs) {
  std::set<int64_t> out;
  for (size_t i = 1; i < runs.size(); ++i) {
    size_t from = runs[i - 1].content_end, to = runs[i].tag_start;
    std::string_view between = paragraph.substr(from, to - from);
    // The marks are prefixes, so elements with attributes match as well as bare ones. One hit is
    // enough for a gap.
    for (std::string_view mark : {"<w:br", "<w:cr", "<w:tab"}) {
      if (between.find(mark) != std::string_view::npos) {
        out.insert(runs[i].text_start);
        break;
      }
    }
  }
  return out;
}

// Expects matches in order of start and without overlap. With runs "An" and "a Ruiz" and "Ana"
// replaced by "Lena", the first run takes "Lena" and moves its cursor to 3; the second finds a
// match begun before it, skips to 3 and keeps " Ruiz".
std::vector<std::string> spliceRunTexts(std::string_view text, const std::vector<docxRun>& runs,
                                        const std::vector<anonymize::Match>& matches) {
  std::vector<std::string> out;
  out.reserve(runs.size());
  size_t first = 0;  // the first match that may still reach into a run
  for (const docxRun& r : runs) {
    while (first < matches.size() && matches[first].End <= r.text_start) ++first;
    std::string t;
    int64_t cursor = r.text_start;
    // Scans from first without advancing it, because a match reaching past this run must be seen
    // again by the next one.
    for (size_t k = first; k < matches.size() && matches[k].Start < r.text_end; ++k) {
      const anonymize::Match& m = matches[k];
      if (m.Start >= cursor) {
        t.append(text.substr(static_cast<size_t>(cursor), static_cast<size_t>(m.Start - cursor)));
        t += m.Replacement;
        cursor = m.End;
      } else {
        // The match began in an earlier run, which already holds the replacement; here its
        // remaining text is only skipped.
        cursor = std::max(cursor, m.End);
      }
    }
    // The cursor can lie beyond the run's end after a long match, and the unsigned length below
    // would then wrap around.
    if (cursor < r.text_end) {
      t.append(text.substr(static_cast<size_t>(cursor), static_cast<size_t>(r.text_end - cursor)));
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Needs a complete start tag ending in ">", as the last character is cut off unseen when the
// attribute is absent: <w:t> becomes <w:t xml:space="preserve">.
std::string ensurePreserve(std::string_view tag) {
  re2::StringPiece input(tag.data(), tag.size());
  re2::StringPiece m[2];
  if (xmlSpacePattern().Match(input, 0, tag.size(), RE2::UNANCHORED, m, 2)) {
    std::string_view value(m[1].data() + 1, m[1].size() - 2);
    if (value == "preserve") return std::string(tag);
    size_t at = static_cast<size_t>(m[1].data() - tag.data());
    // Replaces the old quotes along with the value, so a single-quoted attribute does not end up
    // with mixed quotes.
    return std::string(tag.substr(0, at)) + "\"preserve\"" +
           std::string(tag.substr(at + m[1].size()));
  }
  std::string_view head = tag.substr(0, tag.size() - 1);  // without ">"
  std::string out(head);
  if (!head.ends_with(' ')) out.push_back(' ');
  out += "xml:space=\"preserve\">";
  return out;
}

base::Result<partEdit> rewriteDocxTextXML(std::string_view xml,
                                          const anonymize::Replacer& replacer) {
  partEdit out;
  // Headroom for replacements longer than the originals; the string still grows if that is too
  // little.
  out.xml.reserve(xml.size() + xml.size() / 64);
  re2::StringPiece input(xml.data(), xml.size());
  re2::StringPiece m;
  size_t cursor = 0;
  while (cursor < xml.size() &&
         paragraphPattern().Match(input, cursor, xml.size(), RE2::UNANCHORED, &m, 1)) {
    // The match points into xml itself, so the pointer difference is its offset. Everything
    // between paragraphs, such as table markup, is copied from cursor up to it.
    size_t start = static_cast<size_t>(m.data() - xml.data());
    out.xml.append(xml.substr(cursor, start - cursor));
    auto p = rewriteParagraph(std::string_view(m.data(), m.size()), replacer);
    if (!p) return base::Fail(p.error());
    out.xml += p->xml;
    out.count += p->count;
    cursor = start + m.size();
  }
  out.xml.append(xml.substr(cursor));
  return out;
}

// Takes two passes whose order matters: the first renames authors and user ids and fills renamed,
// which the second consults for initials.
base::Result<partEdit> rewriteDocxPeople(std::string_view xml,
                                         const anonymize::Replacer& replacer) {
  int64_t count = 0;
  std::map<std::string, std::string> renamed;  // author → new author
  auto apply = [&](std::string_view value) -> base::Result<std::optional<std::string>> {
    auto applied = replacer.Apply(value);
    if (!applied) return base::Fail(applied.error());
    // An empty optional tells the editor to leave the attribute alone.
    if (applied->Count == 0 || applied->Text == value) return std::optional<std::string>();
    count += applied->Count;
    // Must precede the return, which moves the text out of applied.
    renamed[std::string(value)] = applied->Text;
    return std::optional<std::string>(std::move(applied->Text));
  };
  static constexpr std::string_view kNames[] = {"author", "userId"}, kInitials[] = {"initials"};
  auto names = xlsx::EditAttrTexts(xml, kNames, apply);
  if (!names) return base::Fail(names.error());
  // Initials the replacer does not know follow their author: when every
  // renamed author with those initials now has the same new initials.
  auto initials = xlsx::EditAttrTexts(
      names->xml, kInitials,
      [&](std::string_view value) -> base::Result<std::optional<std::string>> {
        // A failure or a direct replacement wins; only initials the replacer left alone go on to
        // the author lookup.
        auto direct = apply(value);
        if (!direct || *direct) return direct;
        std::optional<std::string> follow;
        for (const auto& [from, to] : renamed) {
          if (initialsOf(from) != value) continue;
          // If "Ana Ruiz" became "Lena Vogt" and "Alan Reed" became "Mia Kern", "AR" could mean LV
          // or MK, so it stays unchanged.
          if (follow && *follow != initialsOf(to)) return std::optional<std::string>();
          follow = initialsOf(to);
        }
        if (follow && *follow != value) ++count;
        return follow && *follow != value ? follow : std::optional<std::string>();
      });
  if (!initials) return base::Fail(initials.error());
  return partEdit{std::move(initials->xml), count};
}

base::Result<partEdit> rewriteDocxMetaXML(std::string_view xml,
                                          const anonymize::Replacer& replacer) {
  int64_t count = 0;
  auto texts =
      replaceTextNodes(xml, [&](std::string_view raw) -> base::Result<std::optional<std::string>> {
        // Searches the decoded text, so a name containing an ampersand is matched as a reader sees
        // it, and escapes again on the way out.
        auto applied = replacer.Apply(decodeCharRefs(raw));
        if (!applied) return base::Fail(applied.error());
        if (applied->Count == 0) return std::optional<std::string>();
        count += applied->Count;
        return escapeXMLText(applied->Text);
      });
  if (!texts) return base::Fail(texts.error());
  std::string out = std::move(texts->xml);
  // Runs on the output of the first pass, each element on the result of the one before. Returning
  // an empty string clears the content, while an empty optional leaves an already empty element
  // uncounted.
  for (std::string_view name : kPersonalElements) {
    xmlEdit e = replaceElementTexts(out, name, [](std::string_view raw) {
      return raw.empty() ? std::optional<std::string>() : std::optional<std::string>("");
    });
    out = std::move(e.xml);
    count += e.count;
  }
  return partEdit{std::move(out), count};
}

}  // namespace velisk::rewrite
