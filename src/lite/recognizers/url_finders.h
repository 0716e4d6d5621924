// Finders (MatchFinder, pattern.h) for the URL expressions, each finding
// exactly what RE2 finds for
//
//   \bhttps?://[^\s<>"')]+
//   \bwww\.[A-Za-z0-9.\-]+\.[A-Za-z]{2,}[^\s<>"')]*
//   \b(?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?\.)+(?:TOP)
//     /[A-Za-z0-9._~%\-/?=&#+@]*[A-Za-z0-9_~/\-]
//
// where [^\s<>"')] is any well-formed UTF-8 character but those six and the
// blanks \s stands for (tab, line feed, form feed, carriage return, space),
// and TOP is the alternation of bareTopLevels.
#pragma once

#include <string_view>

#include "lite/core/pattern.h"

namespace velisk::lite {

bool findURLScheme(std::string_view text, size_t from, size_t to, TextRange& match);
bool findURLWWW(std::string_view text, size_t from, size_t to, TextRange& match);
bool findURLBarePath(std::string_view text, size_t from, size_t to, TextRange& match);

// The top-level domains that a domain with a path and no scheme ends in.
inline constexpr std::string_view bareTopLevels[] = {
    "com", "net", "org", "io", "me", "app", "dev", "ai", "tv", "info", "biz", "eu", "es",
    "cat", "eus", "gal", "fr", "de", "it",  "pt",  "br", "mx", "se",   "uk",  "us", "ch",
    "at",  "be",  "nl",  "ie", "dk", "no",  "fi",  "pl", "ar", "cl",   "co"};

}  // namespace velisk::lite
