// From glyph records to readable text: the line-break test, a page's plain
// text with spaces and line breaks, and the merging of spacing accents drawn
// as separate glyphs over a letter (e followed by an acute accent becomes é).
//
//   composeAccents(records);               // once per page, in place
//   std::string page = plainText(records);
//   if (LineBreak(records[i - 1], records[i])) ...
//
// The PDF rewriter uses LineBreak to rebuild page text and split hits across
// lines, so the reader and the rewriter agree on where lines break.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pdf/text.h"

namespace velisk::pdf {

// True when cur starts a new line after prev: the baseline direction turned
// (dot product below 0.98), cur lies more than 0.75 font sizes across prev's
// baseline, or it is not past half of prev's advance and more than half a
// font size across. Font sizes that are not positive take the other's, or 12.
bool LineBreak(const Text& prev, const Text& cur);

// The text of one page's records: a space where the pen jumped more than 0.4
// font sizes past the previous glyph's advance, a line break where LineBreak
// says so; merged accents skipped, blank lines dropped, the whole trimmed.
std::string plainText(const std::vector<Text>& records);

// What plainText puts before each record: 0 (nothing), ' ' (a word gap) or
// '\n' (a new line); always 0 for a merged accent. The PDF rewriter builds its
// page text from the same list, so that both find the same words.
std::vector<char> recordSeparators(const std::vector<Text>& records);

// Merges every record whose text is one of the thirteen spacing accents into
// the letter it is drawn over (the next record first, then the previous): the
// letter gets the composed (NFC) text, and the accent record keeps its spans
// but gets empty text, AccentOf +1 / -1 and the letter's position and size.
void composeAccents(std::vector<Text>& records);

// True when accent and letter sit on about the same baseline (within half the
// larger font size) and overlap horizontally by more than half the narrower
// advance.
bool drawnOver(const Text& accent, const Text& letter);

// True when the buffer's last byte is a space or a tab.
bool endsWithSpace(std::string_view buffer);

}  // namespace velisk::pdf
