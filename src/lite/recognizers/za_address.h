// South-African address parts that have no street or close an address with
// places instead of a postcode-and-town line: post boxes, private bags,
// farms, suburb/city/province runs and their four-digit postcodes. Also the
// street-name filter, which drops NAME findings that are part of a street,
// province or farm name ("Jan Smuts" in "Jan Smuts Avenue").
#pragma once

#include <optional>
#include <string_view>

#include "lite/recognizers/addr_tokens.h"

namespace velisk::lite {

struct addrRange {
  int first;
  int last;
};

// A box, bag or farm starting at token n (PO Box 1234, Private Bag X1,
// Posbus 55, Privaatsak X5, Plaas Rietfontein 123); each starts with a
// capitalised word.
std::optional<addrRange> addrBoxOrFarmAt(const addrToks& t, int n);
// The keys addrBoxOrFarmAt opens a box, bag or farm at.
inline constexpr std::string_view kAddrBoxOrFarmWords[] = {"po",         "p.o",     "posbus",
                                                           "privaatsak", "private", "plaas"};
// A farm for the token "Plaas" at n, with its number and district.
std::optional<addrRange> addrFarmAt(const addrToks& t, int n);
// addrNameRun cut after a sentence-ending word (a dotted word of more than
// three characters).
addrRun addrPlaceRun(const addrToks& t, int first);

struct addrPlaces {
  int last;
  bool hasPostcode;
};
// Comma-separated places after a street, from the comma at i, with an
// optional closing postcode.
std::optional<addrPlaces> addrPlacesAfter(std::string_view text, const addrToks& t, int i);
// The postcode ending at p closes the address.
bool addrPostcodeEnds(const addrToks& t, int p);

// Whether text[start, end) lies in a street, province or farm name.
bool streetName(std::string_view text, size_t start, size_t end);
// The run of letters, dots and hyphens after the blank at pos.
std::string_view nextWord(std::string_view text, size_t pos);
// The run of letters before the space in front of pos.
std::string_view prevWord(std::string_view text, size_t pos);
// A house number (12, 12a) stands right before the space in front of pos.
bool houseNumberBefore(std::string_view text, size_t pos);
bool startsUpperLetter(std::string_view text);

}  // namespace velisk::lite
