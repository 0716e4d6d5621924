// Tests that tell public bodies (ministries, courts, agencies, councils,
// police forces, tax and social-security offices) and their web sites apart
// from private organisations. Public bodies are not personal data, so the
// anonymiser leaves them in place. All three tests are pure functions of
// their arguments and built-in tables, safe to call from any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace velisk::lite {

// Whether an organisation name names a public body: a listed acronym, a
// bare head word ("Tribunal", "Court"), or a name that starts or ends like a
// public body and carries no company form or private-sector word.
bool IsPublicBody(std::string_view name);

// The expression the start of a folded name (foldLower, white space
// collapsed) is read with: "^(?:(?:pieces)(?:[^a-z]|$)|openings)".
std::string PublicNameStartPattern();
// Whether the folded name opens as PublicNameStartPattern() reads it.
bool PublicNameStart(std::string_view folded);

// The acronyms that text introduces in brackets right after a public body's
// full name, each as written ("... de Protección de Datos (AEPD)").
std::set<std::string> PublicAcronymsIn(std::string_view text);

// Whether a URL or a bare host belongs to a public body: a listed public
// domain, or a second-level label that spells a public acronym or one of
// acronyms. E-mail addresses, text with user information and anything that
// does not parse as a URL with a host are not public.
bool IsPublicURL(std::string_view url, const std::set<std::string>& acronyms = {});

}  // namespace velisk::lite
