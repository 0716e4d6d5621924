// The text parts and property parts of a DOCX package, rewritten in place.
//
//   auto body = rewriteDocxTextXML(document_xml, replacer);  // paragraphs, run by run
//   auto core = rewriteDocxMetaXML(core_xml, replacer);      // properties, personal fields emptied
//
// A paragraph's run texts (the content of its <w:t> elements, character
// references decoded) are joined without separator and searched as one text,
// so a value split over formatting runs is still found; where a break, a
// carriage return or a tab element stands between two runs the join counts as
// a word edge. A replacement lands whole in the run where its match begins;
// the runs the match reaches into lose the covered text and may become empty;
// text outside matches stays in its run. Runs no match touches keep their
// bytes exactly. A changed run is written escaped (escapeXMLText: no
// replacement can add markup or a character XML cannot hold) and gets
// xml:space="preserve" when its new text begins or ends with a blank or tab.
//
// Paragraphs are matched from a <w:p> start tag that is not self-closing to
// the first </w:p>: a self-closing empty paragraph is no paragraph, so the
// text of the paragraphs on either side is never joined. A paragraph holding
// a nested one (text-box content) ends at the nested one's end tag, and text
// of the outer paragraph after it stays as it is. Self-closing text
// elements, tabs, deleted text and field instructions are not run texts.
//
// People: the author, initials and user id attributes (docx::kPersonAttrs)
// of every tag of a text part or of "word/people.xml" go through the
// replacer; a changed value is written escaped, within its own quotes.
// Initials the replacer leaves follow their author: when the part renames
// authors whose initials they are, and all of them to names with the same
// initials, they become those ("AR" of "Ana Ruiz" becomes "LV" with "Lena
// Vogt", and back again when restoring).
//
// Property parts: every text between two tags goes through the replacer,
// then the personal elements (kPersonalElements) that are not empty lose
// their content; both count, so a replaced creator that is then emptied
// counts twice.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/replacer.h"
#include "base/error.h"

namespace velisk::rewrite {

struct partEdit {
  std::string xml;
  int64_t count = 0;
};

base::Result<partEdit> rewriteDocxTextXML(std::string_view xml,
                                          const anonymize::Replacer& replacer);
base::Result<partEdit> rewriteDocxMetaXML(std::string_view xml,
                                          const anonymize::Replacer& replacer);
// Fails with the scanner's error on malformed markup.
base::Result<partEdit> rewriteDocxPeople(std::string_view xml, const anonymize::Replacer& replacer);

// "word/document.xml", footnotes, endnotes, comments, word/headerN.xml and
// word/footerN.xml.
bool isDocxTextPart(std::string_view name);
// "docProps/core.xml", "docProps/app.xml", "docProps/custom.xml".
bool isDocxMetaPart(std::string_view name);

// Emptied in this order.
extern const std::vector<std::string_view> kPersonalElements;

// One run text of a paragraph: the element's bytes and the decoded text's
// span in the paragraph text.
struct docxRun {
  size_t tag_start = 0, tag_end = 0;  // the start tag, in the paragraph's bytes
  size_t content_end = 0;             // where "</w:t>" begins
  int64_t text_start = 0, text_end = 0;
  std::string text;  // decoded
};

// The offsets in the paragraph text where a run begins after a break,
// carriage return or tab element.
std::set<int64_t> docxBreaks(std::string_view paragraph, const std::vector<docxRun>& runs);

// The new text of every run for the matches of the paragraph text.
std::vector<std::string> spliceRunTexts(std::string_view text, const std::vector<docxRun>& runs,
                                        const std::vector<anonymize::Match>& matches);

// The start tag with xml:space="preserve" (a different xml:space value is
// changed to preserve; an existing preserve is kept).
std::string ensurePreserve(std::string_view start_tag);

}  // namespace velisk::rewrite
