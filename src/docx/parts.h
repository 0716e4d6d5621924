// The parts of a DOCX package that hold the document's words, and the
// attributes that name the people who wrote or changed them.
//
//   if (docx::IsTextPart(entry.name)) ...        // body, notes, comments, headers, footers
//   for (std::string_view local : docx::kPersonAttrs) ...  // w:author, w:initials, w15:userId
//
// Text parts: "word/document.xml", "word/footnotes.xml",
// "word/endnotes.xml", "word/comments.xml" and every "word/headerN.xml" and
// "word/footerN.xml". The people part ("word/people.xml") lists the authors
// of comments and tracked changes. Names compare exactly (case-sensitive).
#pragma once

#include <array>
#include <string_view>

namespace velisk::docx {

inline constexpr std::string_view kBodyPart = "word/document.xml";
inline constexpr std::string_view kPeoplePart = "word/people.xml";

bool IsTextPart(std::string_view name);

// The local names (without prefix) of attributes that carry a person: the
// author and initials of comments and tracked changes, and the people
// part's author and user id (often an e-mail address).
inline constexpr std::array<std::string_view, 3> kPersonAttrs = {"author", "initials", "userId"};

// A UTF-8 byte-order mark at the start of a part, which Word accepts.
std::string_view WithoutBOM(std::string_view xml);

}  // namespace velisk::docx
