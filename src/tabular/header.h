// The normal form of a column header, shared by the column labels, the
// header language of the table locale and the column templates.
//
//   normalizeHeader(" E-Mail_Adresse ")  -> "e mail adresse"
//   normalizeHeader("Código.Postal")     -> "codigo postal"
#pragma once

#include <string>
#include <string_view>

namespace velisk::tabular {

// Replaces the 24 accented lower-case letters á à ä â ã é è ë ê í ì ï î ó ò
// ö ô õ ú ù ü û ñ ç by their base letter; every other character (ß, ø, æ,
// capitals) stays.
std::string accentFold(std::string_view s);

// Trimmed, lower-cased, accent-folded, every run of ASCII white space, "_",
// ".", "/" and "-" turned into one blank, trimmed again.
std::string normalizeHeader(std::string_view header);

}  // namespace velisk::tabular
