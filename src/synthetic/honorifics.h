// Titles in front of a person's name (Sr., Mme, Dott.ssa, Mr and Mrs) with
// the sex they imply, and suffixes behind it (Jr., PhD, ", QC"). Synthetic
// names keep these words as written and replace only the name between them.
//
//   honorificPrefix("Mr and Mrs Smith", "en")  -> "Mr and Mrs"
//   honorificSex("Dr. Mrs. Jones", "en")        -> "female"
//   splitNameSuffix("John Smith PhD, MBA")     -> {"John Smith", " PhD, MBA"}
//
// Pure functions over tables built once; any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velisk::synthetic {

// foldNameToken of the word with every "." removed ("Sr.ª" -> "sra").
std::string titleKey(std::string_view word);

// The locale's language: trimmed, lower case, cut before "_" or "-".
std::string localeLang(std::string_view locale);

struct TitleSex {
  bool ok = false;  // the word is a title
  std::string sex;  // "male", "female" or "" (no sex implied)
};

// Whether word is a title in language, fieldsAfter being the number of
// fields that follow it (a lone "D." needs two).
TitleSex titleSex(std::string_view word, std::string_view language, size_t fieldsAfter);

// One piece of a text between separators, with byte offsets.
struct span {
  std::string_view text;
  size_t start = 0;
  size_t end = 0;
};

// The pieces of text between runs of separator characters.
std::vector<span> splitSpans(std::string_view text, bool (*separator)(char32_t));
// The fields of text separated by white space.
std::vector<span> fieldSpans(std::string_view text);

// The leading titles of a mention as written, or "" (the last field is never
// a title, so "Mrs" alone has none).
std::string honorificPrefix(std::string_view original, std::string_view locale);

// The sex of the first title of name that implies one; "" when none does or a
// conjunction comes first.
std::string honorificSex(std::string_view name, std::string_view locale);

// Whether the last title of prefix stands before a given name (Don, Sir).
bool beforeGiven(std::string_view prefix);

// The trimmed mention without its leading titles.
std::string stripLeadingHonorificIn(std::string_view mention, std::string_view locale);

// The name without its trailing suffixes, and the suffixes with the separator
// before them; (name, "") when there is none. A one-word name is split only
// at a comma, and an ambiguous suffix (KC, QC, MD, OBE, MBE) written bare
// stays in the name unless it is set off by a comma or by capitals.
std::pair<std::string, std::string> splitNameSuffix(std::string_view name);

}  // namespace velisk::synthetic
