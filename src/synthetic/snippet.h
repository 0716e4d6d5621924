// Value templates: text with placeholders in double braces, and the
// JavaScript expression that reproduces a template's value (the provenance
// stored with a synthetic value).
//
//   FindPlaceholders("Hi {{ person.NAME_1.firstName }}!")  -> one, "person.NAME_1.firstName"
//   SnippetForTemplate("{{person.NAME_1.fullName}}", "NAME", "Ana")
//     -> veliskFaker.generate("person.NAME_1.fullName", "NAME", "Ana")
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velisk::synthetic {

struct Placeholder {
  size_t begin = 0;        // offset of the opening "{{"
  size_t end = 0;          // offset just past the closing "}}"
  std::string expression;  // the enclosed text without surrounding white space
};

// Placeholders "{{ ... }}" whose inside holds no brace, left to right,
// non-overlapping.
std::vector<Placeholder> FindPlaceholders(std::string_view tmpl);

// The JavaScript expression that makes the template's value; empty when the
// template has no placeholder.
std::string SnippetForTemplate(std::string_view tmpl, std::string_view type,
                               std::string_view original);

// veliskFaker.generate("expr", "type", "original") with HTML-safe JSON strings.
std::string fakerGenerateCall(std::string_view expression, std::string_view type,
                              std::string_view original);

// Escapes text for a JavaScript template literal: \ ` and ${.
std::string escapeTemplateLiteral(std::string_view text);

// text as a JSON string literal, with <, >, &, U+2028 and U+2029 escaped and
// invalid UTF-8 written as U+FFFD.
std::string JsonStringLiteral(std::string_view text);

// text double-quoted with backslash escapes, for error messages.
std::string Quote(std::string_view text);

}  // namespace velisk::synthetic
