// National-identifier look-alikes: a fresh identifier of the same kind as the
// original, with valid check characters, written in the original's layout
// (separators in place, letter case kept), with label words in front kept
// and other words in front scrambled letter by letter.
//
//   auto like = natIDLikeIn(seed, "DNI: 12.345.678-z.", isName, "es");
//   // like.ok, like.text == "DNI: 87.654.321-x." (valid check letter)
//
// Known kinds, tested in this order: Spanish DNI, CIF, social-security
// number (NSS) and NIE, Brazilian CPF, Italian codice fiscale, Portuguese
// NIF, French NIR, German Steuer-ID, Swedish personnummer, UK National
// Insurance number, South African ID number; under en_ZA and af_ZA the South
// African income-tax reference and company registration number come first.
// The result is a pure function of the seed and the identifier's compact
// form (natrand.h); anything else declines (ok false), including a text with
// a digit in front of the identifier or a colon or comma inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velisk::synthetic {

struct LookAlike {
  bool ok = false;
  std::string text;
};

// Whether a word is a person's name (a capitalised label word that is also a
// name, such as Nino, is then scrambled with the words before it).
using NamePredicate = std::function<bool(std::string_view)>;
using FlatLike = std::function<LookAlike(int64_t, std::string_view)>;

// The entry: the South African chain under en_ZA and af_ZA, else
// natIDFlatLike, around the label split of natIDLikeWith.
LookAlike natIDLikeIn(int64_t seed, std::string_view original, const NamePredicate& isName,
                      std::string_view locale);

// flat on the whole text, else on the text after a label (trailing spaces,
// ".", ",", ";" and ":" kept), the label treated by natLabelLike.
LookAlike natIDLikeWith(int64_t seed, std::string_view text, const NamePredicate& isName,
                        const FlatLike& flat);

// Look-alike of a text that is an identifier and nothing else.
LookAlike natIDFlatLike(int64_t seed, std::string_view text);
// South African tax reference or company registration number.
LookAlike zaTaxFlatLike(int64_t seed, std::string_view text);

// The label in front of an identifier with its non-label words scrambled.
std::string natLabelLike(int64_t seed, std::string_view label, const NamePredicate& isName);

// Recognisers on a compact form (separators removed; upper case for all but
// the South African tax kinds).
bool isDNIFlat(std::string_view c);
bool isCIFFlat(std::string_view c);
bool isNSSFlat(std::string_view c);
bool isNIEFlat(std::string_view c);
bool isCPFFlat(std::string_view c);
bool isCodiceFiscaleFlat(std::string_view c);
bool isNIFPTFlat(std::string_view c);
bool isNIRFlat(std::string_view c);
bool isSteuerIDFlat(std::string_view c);
bool isPersonnummerFlat(std::string_view c);
bool isNINOFlat(std::string_view c);
bool isZAIDFlat(std::string_view c);
bool isZATaxFlat(std::string_view c);
bool isZACompanyRegFlat(std::string_view c);

// The flat value written in the original's layout: separators (space, "+",
// "-", ".", "/") copied, every other character replaced in turn, in lower
// case where the original letter was.
std::string reflowLike(std::string_view original, std::string_view flat);

}  // namespace velisk::synthetic
